/*
 * Stores each user's role in the table UserRole and answers role questions from it.
 * EnsureRoleTable probes the table with a read that returns no rows. If the table is missing, it
 * builds it with its first administrators through create() and sums up the outcome in a
 * TableState, turning LastingDbError into passing. create() works in one transaction and, when
 * EnsureUserAdminLog reports the record as writable, logs the creation inside that same
 * transaction. IsAdministrator, RoleOf and MustSetNewPassword check db.roles().ready first, then
 * join UserRole with UserInfo, so a role row counts only for a user still present in UserInfo.
 */
#include "common/UserRoles.h"

#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/SqlHelpers.h"
#include "common/UserAdminLog.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/sql/DbFailure.h"

namespace UserRoles {

const char* const RoleTable = "UserRole";
const char* const AdministratorText = "管理员";
const char* const ClerkText = "操作员";

namespace {

// Stored codes: RoleFromCode treats any value other than kAdminCode as a clerk.
const char* const kAdminCode = "admin";
const char* const kClerkCode = "clerk";

// The table readable, or the database's reason why not; a passing failure
// throws.
bool tableReadable(DbConnection& conn, QString* why)
{
    try {
        DbQuery q(&conn);
        // The probe names all three columns, so a table lacking one of them counts as not
        // readable, with the database's message in *why.
        q.setSql(QStringLiteral("select FUserId, FRole, FMustChange from UserRole where 1 = 0"));
        q.open();
        q.close();
        return true;
    } catch (const LastingDbError&) {
        throw;
    } catch (const DbError& e) {
        if (why)
            *why = e.message();
        return false;
    }
}

int execute(DbConnection& conn, const QString& sql)
{
    DbQuery q(&conn);
    q.setSql(sql);
    // The count returned by execSql is what create() compares with zero to tell whether its insert
    // added rows.
    return q.execSql();
}

// The table and its first administrators, all or nothing; recorded when
// the record can be written.
FirstAdministrators create(DbConnection& conn, bool record)
{
    // Every statement below shares this transaction and it is committed only at the end, so the
    // table and its first rows appear together.
    DbTransaction transaction(conn);
    // Ids are copied from UserInfo as they are stored, and compared with
    // them exactly.
    execute(conn, QStringLiteral("CREATE TABLE UserRole (FUserId text NOT NULL PRIMARY KEY, FRole varchar(10) NOT "
                                 "NULL, FMustChange integer NOT NULL DEFAULT 0)"));
    FirstAdministrators first = FirstAdministrators::UserAdmin;
    // DISTINCT keeps duplicate userids in UserInfo from clashing on the primary key; NULL ids are
    // skipped because FUserId is NOT NULL.
    const QString copy = QStringLiteral("INSERT INTO UserRole (FUserId, FRole, FMustChange) SELECT DISTINCT userid, "
                                        "%1, 0 FROM UserInfo WHERE userid IS NOT NULL")
                             .arg(RoleSql(Role::Administrator));
    // The user admin is tried alone first. With UserInfo holding admin, u1 and u2, one row is
    // added and first stays UserAdmin. With only u1 and u2, the count is 0, so every user is
    // copied and first becomes EveryUser; an empty UserInfo also gives EveryUser, with no rows.
    if (execute(conn, copy + QStringLiteral(" AND userid = 'admin'")) <= 0) {
        first = FirstAdministrators::EveryUser;
        execute(conn, copy);
    }
    if (!record) {
        transaction.commit();
        return first;
    }
    // The log row goes through a second query on the same connection, so it joins this
    // transaction; a failed insert is thrown, and commit is never reached.
    DbQuery log(&conn);
    QString error;
    const QString detail = first == FirstAdministrators::UserAdmin ? QStringLiteral("admin 成为管理员")
                                                                   : QStringLiteral("全部用户成为管理员");
    if (!RecordUserAdmin(log, QString(), UserAdminAction::RolesCreated, QString(), detail, &error))
        throw DbError(error);
    transaction.commit();
    return first;
}

}  // namespace

QString RoleText(Role role)
{
    // Any role other than Administrator gets the clerk text.
    return QString::fromUtf8(role == Role::Administrator ? AdministratorText : ClerkText);
}

QString RoleCode(Role role)
{
    return QString::fromLatin1(role == Role::Administrator ? kAdminCode : kClerkCode);
}

Role RoleFromText(const QString& text)
{
    return text == QString::fromUtf8(AdministratorText) ? Role::Administrator : Role::Clerk;
}

Role RoleFromCode(const QString& code)
{
    return code == QLatin1String(kAdminCode) ? Role::Administrator : Role::Clerk;
}

TableState EnsureRoleTable(DbConnection& conn)
{
    TableState state;
    try {
        // The open and transaction checks sit inside the try, so their LastingDbError ends as a
        // passing state instead of escaping.
        if (!conn.isOpen() && !conn.open())
            throw LastingDbError(conn.lastError());
        if (conn.inTransaction())
            throw LastingDbError(QStringLiteral("角色表尚未检查。"));
        state.ready = tableReadable(conn, &state.why);
        if (!state.ready) {
            // The creation's own row goes into the record when there is one.
            const bool record = EnsureUserAdminLog(conn).writable;
            QString createError;
            try {
                state.created = create(conn, record);
            } catch (const LastingDbError&) {
                throw;
            } catch (const DbError& e) {
                // Another seat may have made it at the same moment.
                state.created = FirstAdministrators::NotCreatedHere;
                createError = e.message();
            }
            // The second probe decides whether the table exists, whoever made it.
            state.ready = tableReadable(conn, &state.why);
            // When the table is still unreadable after a failed create, the create's message is
            // reported instead of the probe's.
            if (!state.ready && !createError.isEmpty())
                state.why = createError;
        }
    } catch (const LastingDbError& e) {
        // The state is reset so nothing found before the failure remains: a table created here
        // followed by a lost connection in the second probe reports only passing and its message.
        state = TableState();
        state.passing = true;
        state.why = e.message();
        return state;
    }
    // On success, any message left by the first probe is cleared.
    if (state.ready)
        state.why.clear();
    return state;
}

QString RoleSql(Role role)
{
    // Administrator gives 'admin' with its quotes, ready to splice into SQL.
    return u'\'' + RoleCode(role) + u'\'';
}

QString AdministratorCondition(const QString& actorParam)
{
    // actorParam is given without its colon: "actor" yields ra.userid = :actor and rr.FRole =
    // 'admin'. The caller binds that parameter in its own statement.
    return QStringLiteral("exists (select 1 from UserInfo ra, UserRole rr where ra.userid = :%1 and rr.FUserId = "
                          "ra.userid and rr.FRole = %2)")
        .arg(actorParam, RoleSql(Role::Administrator));
}

bool IsAdministrator(InvoiceDatabase& db, const QString& userId, QString* why)
{
    // db.roles() is the state the database keeps; without a readable table the answer is false,
    // with its reason.
    const TableState state = db.roles();
    if (!state.ready) {
        if (why)
            *why = state.why;
        return false;
    }
    try {
        DbQuery q(&db.connection());
        q.setSql(QStringLiteral("select count(*) from UserInfo ra, UserRole rr where ra.userid = :actor and "
                                "rr.FUserId = ra.userid and rr.FRole = %1")
                     .arg(RoleSql(Role::Administrator)));
        q.bindValue(QStringLiteral(":actor"), userId);
        q.open();
        // A count above zero means an admin row for a user present in UserInfo; the count is read
        // as text and converted.
        const bool admin = !q.eof() && q.fieldAsString(0).toLongLong() > 0;
        q.close();
        return admin;
    } catch (const DbError& e) {
        if (why)
            *why = e.message();
        return false;
    }
}

bool IsAdministrator(const QString& userId, QString* why)
{
    if (InvoiceDatabase* db = CurrentDatabase())
        return IsAdministrator(*db, userId, why);
    if (why)
        *why = QStringLiteral("没有打开的数据库连接。");
    return false;
}

Role RoleOf(InvoiceDatabase& db, const QString& userId)
{
    // Without a ready table every user is a clerk; unlike IsAdministrator, query errors propagate
    // to the caller.
    if (!db.roles().ready)
        return Role::Clerk;
    DbQuery q(&db.connection());
    q.setSql(
        QStringLiteral("select r.FRole from UserRole r, UserInfo u where u.userid = :id and r.FUserId = u.userid"));
    q.bindValue(QStringLiteral(":id"), userId);
    q.open();
    // No joined row, meaning no role row or no such user in UserInfo, gives a clerk.
    const Role role = q.eof() ? Role::Clerk : RoleFromCode(q.fieldAsString(0));
    q.close();
    return role;
}

bool MustSetNewPassword(InvoiceDatabase& db, const QString& userId)
{
    if (!db.roles().ready)
        return false;
    DbQuery q(&db.connection());
    q.setSql(QStringLiteral("select r.FMustChange from UserRole r, UserInfo u where u.userid = :id and r.FUserId = "
                            "u.userid"));
    q.bindValue(QStringLiteral(":id"), userId);
    q.open();
    // Any nonzero FMustChange counts as set.
    const bool must = !q.eof() && q.fieldAsString(0).toInt() != 0;
    q.close();
    return must;
}

}  // namespace UserRoles
