/*
 * Reads and writes user passwords in UserInfo by user id. LookUp fills a User with the name and
 * stored password through the shared select query. SetPassword stores a hash of a non-empty
 * password through the shared exec query, and when the role table is ready it clears the
 * must-change flag. Rehash writes a fresh hash through its own query and turns any AppError into
 * false.
 */
#include "app/UserAccounts.h"

#include "app/PasswordHash.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/UserRoles.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

namespace UserAccounts {

namespace {
// Used by both SetPassword and Rehash with the same :psd and :id parameters.
const QString UpdateSql = QStringLiteral("update UserInfo set userpassword = :psd where UserId = :id");
}

bool LookUp(const QString& id, User* user)
{
    OpenSQL(QStringLiteral("select UserName, UserPassword from UserInfo where UserId = :id"), qrySelect, false,
            {{QStringLiteral(":id"), id}});
    // An unknown id returns false and leaves user unchanged.
    if (qrySelect->eof())
        return false;
    user->name = qrySelect->fieldAsString(QStringLiteral("UserName"));
    user->storedPassword = qrySelect->fieldAsString(QStringLiteral("UserPassword"));
    qrySelect->close();
    return true;
}

bool SetPassword(const QString& id, const QString& newPassword, QString* stored)
{
    // Every password a user sets is one: an empty one would let anybody in
    // and, after a reset, dodge the demand for a new one.
    if (newPassword.isEmpty())
        return false;
    const QString hashed = PasswordHash::hash(newPassword);
    // If the update fails, stored is left untouched.
    if (!RunSQL(UpdateSql, qryExec, {{QStringLiteral(":psd"), hashed}, {QStringLiteral(":id"), id}}))
        return false;
    *stored = hashed;
    // Errors here are swallowed: the new hash is already written, so true is still returned.
    if (CurrentDatabase() && CurrentDatabase()->roles().ready) {
        try {
            DbQuery query(CommDBConn);
            query.setSql(QStringLiteral("update UserRole set FMustChange = 0 where FMustChange <> 0 and FUserId in "
                                        "(select userid from UserInfo where userid = :id)"));
            query.bindValue(QStringLiteral(":id"), id);
            query.execSql();
        } catch (const AppError&) {
        }
    }
    return true;
}

bool Rehash(const QString& id, const QString& password)
{
    if (!CommDBConn)
        return false;
    try {
        const QString hashed = PasswordHash::hash(password);
        DbQuery query(CommDBConn);
        query.setSql(UpdateSql);
        query.bindValue(QStringLiteral(":psd"), hashed);
        query.bindValue(QStringLiteral(":id"), id);
        // Returns true only when execSql reports a nonzero result.
        return query.execSql() != 0;
    } catch (const AppError&) {
        return false;
    }
}

}  // namespace UserAccounts
