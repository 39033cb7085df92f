#include "app/UserAdmin.h"

#include "app/UserAccounts.h"
#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

namespace UserAdmin {

namespace {
// The drivers bind a null QString as NULL; an empty box stores an empty text.
QString text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}
}  // namespace

QVector<UserRow> ListUsers()
{
    if (!CommDBConn)
        throw DbError(QStringLiteral("没有打开的数据库连接。"));
    // The grid shows three columns; the stored passwords are not read.
    DbQuery query(CommDBConn);
    query.setSql(QStringLiteral("select userid, username, description from UserInfo"));
    query.open();
    QVector<UserRow> rows;
    for (; !query.eof(); query.next())
        rows.append({query.fieldAsString(0), query.fieldAsString(1), query.fieldAsString(2)});
    return rows;
}

AddResult AddUser(const QString& id, const QString& name, const QString& description)
{
    OpenSQL(QStringLiteral("select * from UserInfo where userid = :id"), qryExec, false,
            {{QStringLiteral(":id"), text(id)}});
    const bool exists = !qryExec->eof();
    qryExec->close();
    if (exists)
        return AddResult::Exists;
    if (!RunSQL(
            QStringLiteral("insert into UserInfo (userid, username, description) values (:id, :name, :description)"),
            qryExec,
            {{QStringLiteral(":id"), text(id)},
             {QStringLiteral(":name"), text(name)},
             {QStringLiteral(":description"), text(description)}}))
        return AddResult::Failed;
    return AddResult::Added;
}

bool ModifyUser(const QString& oldId, const QString& id, const QString& name, const QString& description)
{
    return RunSQL(QStringLiteral("update UserInfo set userid = :id, username = :name, description = :description "
                                 "where userid = :oldId"),
                  qryExec,
                  {{QStringLiteral(":id"), text(id)},
                   {QStringLiteral(":name"), text(name)},
                   {QStringLiteral(":description"), text(description)},
                   {QStringLiteral(":oldId"), text(oldId)}});
}

bool ResetPassword(const QString& id)
{
    QString stored;
    return UserAccounts::SetPassword(text(id), QString(), &stored);
}

bool OtherUsersExist(const QString& id)
{
    OpenSQL(QStringLiteral("select count(*) from UserInfo where not userid = :id"), qrySelect, false,
            {{QStringLiteral(":id"), text(id)}});
    const bool others = !qrySelect->eof() && qrySelect->fieldAsString(0).toLongLong() > 0;
    qrySelect->close();
    return others;
}

DeleteResult DeleteUser(const QString& id)
{
    if (RunSQL(QStringLiteral("delete from UserInfo where userid = :id "
                              "and exists (select userid from UserInfo where not userid = :other)"),
               qryExec, {{QStringLiteral(":id"), text(id)}, {QStringLiteral(":other"), text(id)}}))
        return DeleteResult::Deleted;
    return OtherUsersExist(id) ? DeleteResult::Failed : DeleteResult::LastUser;
}

}  // namespace UserAdmin
