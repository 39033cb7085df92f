#include "app/UserAccounts.h"

#include "app/PasswordHash.h"
#include "app/UserRoles.h"
#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

namespace UserAccounts {

namespace {
const QString UpdateSql = QStringLiteral("update UserInfo set userpassword = :psd where UserId = :id");
}

bool LookUp(const QString& id, User* user)
{
    OpenSQL(QStringLiteral("select UserName, UserPassword from UserInfo where UserId = :id"), qrySelect, false,
            {{QStringLiteral(":id"), id}});
    if (qrySelect->eof())
        return false;
    user->name = qrySelect->fieldAsString(QStringLiteral("UserName"));
    user->storedPassword = qrySelect->fieldAsString(QStringLiteral("UserPassword"));
    qrySelect->close();
    return true;
}

bool SetPassword(const QString& id, const QString& newPassword, QString* stored)
{
    const QString hashed = PasswordHash::hash(newPassword);
    if (!RunSQL(UpdateSql, qryExec, {{QStringLiteral(":psd"), hashed}, {QStringLiteral(":id"), id}}))
        return false;
    *stored = hashed;
    if (CommDBConn && UserRoles::EnsureRoleTable(*CommDBConn).ready) {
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
        return query.execSql() != 0;
    } catch (const AppError&) {
        return false;
    }
}

}  // namespace UserAccounts
