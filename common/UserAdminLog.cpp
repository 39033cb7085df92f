/*
 * Keeps a per-database record of user administration in the table UserAdminLog. EnsureUserAdminLog
 * opens the connection and probes the table with a read. If that fails, it tries to create the
 * table and probes again. It then tests a write whose row is rolled back, and reports the results
 * as readable and writable. RecordUserAdmin reuses the caller's query, and so its transaction, to
 * insert one row, storing the action as its short code from kActions. ReadUserAdminLog reads every
 * row back newest first, turning the codes into display text through the same table.
 */
#include "common/UserAdminLog.h"

#include "common/SqlHelpers.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/sql/DbFailure.h"

const char* const UserAdminLogTable = "UserAdminLog";
const char* const NoUserAdminLogText = "此数据库不保存用户管理记录。";

namespace {

// One entry of the mapping between an action, the ASCII code stored in FAction (a varchar(20)
// column) and the UTF-16 text shown for it.
struct ActionName {
    UserAdminAction action;
    const char* code;
    const char16_t* text;
};

// clang-format off
constexpr ActionName kActions[] = {
    {UserAdminAction::Add,            "add",      u"添加用户"},
    {UserAdminAction::Modify,         "modify",   u"修改用户"},
    {UserAdminAction::Delete,         "delete",   u"删除用户"},
    {UserAdminAction::ResetPassword,  "reset",    u"重置密码"},
    {UserAdminAction::RoleChange,     "role",     u"修改角色"},
    {UserAdminAction::DataLinkChange, "datalink", u"修改数据库连接"},
    {UserAdminAction::RolesCreated,   "roles",    u"建立角色表"},
    {UserAdminAction::Restore,        "restore",  u"恢复数据库"},
};
// clang-format on

// The table readable; a refusal is false, a passing failure throws.
bool tableReadable(DbConnection& conn)
{
    try {
        DbQuery q(&conn);
        // where 1 = 0 returns no rows, so the select only proves that the table and its FLogId
        // column exist and can be read.
        q.setSql(QStringLiteral("select FLogId from UserAdminLog where 1 = 0"));
        q.open();
        q.close();
        return true;
    } catch (const LastingDbError&) {
        throw;
    } catch (const DbError&) {
        return false;
    }
}

// The row's time from the server's clock where there is one (see
// HistoryTimeSql).
QString insertSql(const DbConnection& conn)
{
    // %1 takes the time expression from HistoryTimeSql. Each caller binds :u, :a, :g and :d, and
    // also :t when HistoryTimeNeedsParameter holds.
    return QStringLiteral("insert into UserAdminLog (FTime, FUserId, FAction, FTarget, FDetail) values (%1, :u, :a, "
                          ":g, :d)")
        .arg(HistoryTimeSql(conn));
}

}  // namespace

QString UserAdminActionCode(UserAdminAction action)
{
    // Every enumerator has an entry, so the null result comes only from a value outside the enum.
    for (const ActionName& a : kActions)
        if (a.action == action)
            return QString::fromLatin1(a.code);
    return QString();
}

QString UserAdminActionText(const QString& code)
{
    // Exact, case-sensitive match: "role" gives its text, while "Role" or any unknown code comes
    // back unchanged.
    for (const ActionName& a : kActions)
        if (code == QLatin1String(a.code))
            return QString::fromUtf16(a.text);
    return code;
}

UserAdminLogState EnsureUserAdminLog(DbConnection& conn)
{
    // Failing to open counts as a passing failure, so a later call looks again.
    if (!conn.isOpen() && !conn.open())
        throw LastingDbError(conn.lastError());
    // The probes below start their own DbTransaction objects and end them with a commit or
    // rollback.
    if (conn.inTransaction())
        throw LastingDbError(QStringLiteral("用户管理记录不能在事务中检查。"));

    UserAdminLogState state;
    state.readable = tableReadable(conn);
    if (!state.readable) {
        const bool pg = conn.driverName() == u"QPSQL";
        // FLogId is bigserial on the PostgreSQL driver and INTEGER PRIMARY KEY on any other.
        const QString id = pg ? QStringLiteral("bigserial PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
        // Another seat may create it at the same moment: what counts is
        // that it is there afterwards.
        try {
            DbTransaction transaction(conn);
            DbQuery q(&conn);
            q.setSql(QStringLiteral("CREATE TABLE UserAdminLog (FLogId %1, FTime varchar(19) NOT NULL, FUserId text, "
                                    "FAction varchar(20) NOT NULL, FTarget text, FDetail text)")
                         .arg(id));
            q.execSql();
            transaction.commit();
        } catch (const LastingDbError&) {
            throw;
        } catch (const DbError&) {
        }
        state.readable = tableReadable(conn);
    }
    if (state.readable) {
        // Readable is not writable (a login with the right to read only).
        try {
            // The probe row is inserted and then rolled back, so it never stays in the log; only
            // whether execSql succeeds matters.
            DbTransaction transaction(conn);
            DbQuery q(&conn);
            q.setSql(insertSql(conn));
            if (HistoryTimeNeedsParameter(conn))
                q.bindValue(QStringLiteral(":t"), HistoryTimeText());
            q.bindValue(QStringLiteral(":u"), QStringLiteral("-"));
            q.bindValue(QStringLiteral(":a"), QStringLiteral("probe"));
            q.bindValue(QStringLiteral(":g"), QStringLiteral("-"));
            q.bindValue(QStringLiteral(":d"), QString());
            q.execSql();
            transaction.rollback();
            state.writable = true;
        } catch (const LastingDbError&) {
            throw;
        } catch (const DbError&) {
            state.writable = false;
        }
    }
    return state;
}

bool RecordUserAdmin(DbQuery& query, const QString& actor, UserAdminAction action, const QString& target,
                     const QString& detail, QString* error)
{
    DbConnection* conn = query.connection();
    if (!conn) {
        if (error)
            *error = QStringLiteral("没有打开的数据库连接。");
        return false;
    }
    try {
        // The query may still hold an earlier statement of the caller's change, so it is closed
        // before being reused.
        query.close();
        query.setSql(insertSql(*conn));
        if (HistoryTimeNeedsParameter(*conn))
            query.bindValue(QStringLiteral(":t"), HistoryTimeText());
        // Null strings are stored as empty ones; the role-table creation, for example, passes
        // QString() as actor and target.
        query.bindValue(QStringLiteral(":u"), actor.isNull() ? QStringLiteral("") : actor);
        query.bindValue(QStringLiteral(":a"), UserAdminActionCode(action));
        query.bindValue(QStringLiteral(":g"), target.isNull() ? QStringLiteral("") : target);
        query.bindValue(QStringLiteral(":d"), detail.isNull() ? QStringLiteral("") : detail);
        query.execSql();
        return true;
    } catch (const DbError& e) {
        if (error)
            *error = e.message();
        return false;
    }
}

QVector<UserAdminEntry> ReadUserAdminLog(DbConnection& conn)
{
    QVector<UserAdminEntry> entries;
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select FTime, FUserId, FAction, FTarget, FDetail from UserAdminLog "
                            "order by FTime desc, FLogId desc"));
    q.open();
    for (; !q.eof(); q.next())
        entries.append({q.fieldAsString(0), q.fieldAsString(1), UserAdminActionText(q.fieldAsString(2)),
                        q.fieldAsString(3), q.fieldAsString(4)});
    q.close();
    return entries;
}
