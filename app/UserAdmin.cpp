/*
 * Carries out the settings window's user administration on UserInfo, UserRole and the
 * administration record. Each of AddUser, ModifyUser, ResetPassword and DeleteUser builds one
 * Change, which reads the role table's state before it opens its transaction. refusedAtStart can
 * then stop the change early; otherwise it runs guarded statements whose affected-row count shows
 * whether the acting user was an administrator and the target allowed. A count of zero is rolled
 * back and explained by follow-up queries, and any statement failure rolls back with its reason in
 * *error. The overloads without a database use CurrentDatabase() and throw DbError when none is
 * open.
 */
#include "app/UserAdmin.h"

#include <memory>

#include "app/PasswordHash.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/StatusHistory.h"
#include "common/UserAdminLog.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

namespace UserAdmin {

using UserRoles::Role;

namespace {

// The drivers bind a null QString as NULL; an empty box stores an empty text.
QString text(const QString& s)
{
    // The typed texts and ids are bound through this, so an untouched, null QString reaches the
    // database as empty text rather than as NULL.
    return s.isNull() ? QStringLiteral("") : s;
}

InvoiceDatabase& current()
{
    // Every overload without a database argument passes through here, so no open database gives a
    // thrown DbError instead of a null dereference.
    if (!CurrentDatabase())
        throw DbError(QStringLiteral("没有打开的数据库连接。"));
    return *CurrentDatabase();
}

DbConnection& connection()
{
    return current().connection();
}

// One change: its statements run in one transaction on the database's
// connection, which is undone unless the change ends Done. A failing
// statement ends it with Failed and the statement's text in *error.
class Change {
public:
    Change(InvoiceDatabase& db, QString* error) : m_error(error), m_db(db), m_conn(db.connection())
    {
        // Found out before the transaction: creating the tables cannot
        // happen inside one.
        const UserRoles::TableState roles = m_db.roles();
        m_rolesReady = roles.ready;
        m_keepsRecord = m_db.userAdminLog().writable;
        // A passing failure only marks the change. The transaction is still opened, so
        // refusedAtStart can roll it back through refuse like any other refusal.
        if (roles.passing) {
            fail(roles.why);
            m_passing = true;
        }
        m_transaction = std::make_unique<DbTransaction>(m_conn);
        // The one query that run and record reuse. scalar and lockAdministrators open their own
        // queries on the same connection.
        m_query = std::make_unique<DbQuery>(&m_conn);
    }

    bool rolesReady() const { return m_rolesReady; }
    // The role table could not be asked for a passing reason (in *error).
    bool passing() const { return m_passing; }
    InvoiceDatabase& database() { return m_db; }

    // Holds the administrators' role rows until the change ends: the
    // check "another administrator remains" and the change of a row are
    // then one step for every seat, so two administrators who remove each
    // other at the same moment cannot both succeed. A SQLite writer has the
    // database to itself and needs nothing.
    bool lockAdministrators()
    {
        const QString driver = m_conn.driverName();
        if (driver == u"QSQLITE")
            return true;
        const QString admin = UserRoles::RoleSql(Role::Administrator);
        // Drivers other than PostgreSQL get a no-op update of the administrators' rows, which
        // takes the row locks an update takes. A failure goes through run and sets *error.
        if (driver != u"QPSQL")
            return run(QStringLiteral("update UserRole set FRole = FRole where FRole = %1").arg(admin), {}) >= 0;
        // PostgreSQL reads the rows with for update instead. The rows themselves are thrown away;
        // only the lock taken by the open is wanted.
        const QString sql = QStringLiteral("select FUserId from UserRole where FRole = %1 for update").arg(admin);
        try {
            DbQuery q(&m_conn);
            q.setSql(sql);
            q.open();
            q.close();
            return true;
        } catch (const DbError& e) {
            fail(SqlFailureText(sql, e.message()));
            return false;
        }
    }

    // The rows changed, or -1 after a failure.
    int run(const QString& sql, const SqlParams& params)
    {
        int affected = 0;
        QString reason;
        // TryRunSQL's false result and reason become the SqlFailureText in *error and the -1 that
        // callers test with < 0.
        if (TryRunSQL(sql, m_query.get(), params, &affected, &reason))
            return affected;
        fail(SqlFailureText(sql, reason));
        return -1;
    }
    bool record(const QString& actor, UserAdminAction action, const QString& target, const QString& detail)
    {
        // With no writable record table the change goes ahead unrecorded and counts as recorded.
        if (!m_keepsRecord)
            return true;
        QString reason;
        // Written through m_query, the same query the change's statements use.
        if (RecordUserAdmin(*m_query, actor, action, target, detail, &reason))
            return true;
        fail(SqlFailureText(QStringLiteral("insert into UserAdminLog"), reason));
        return false;
    }
    QString scalar(const QString& sql, const SqlParams& params)
    {
        DbQuery q(&m_conn);
        q.setSql(sql);
        for (const auto& p : params)
            q.bindValue(p.first, p.second);
        q.open();
        // No row gives a null QString, which toLongLong turns into 0. A failing open is not caught
        // here; it propagates to the caller.
        const QString value = q.eof() ? QString() : q.fieldAsString(0);
        q.close();
        return value;
    }
    Outcome commit()
    {
        try {
            m_transaction->commit();
            return Outcome::Done;
        } catch (const DbError& e) {
            // Only the database's message is stored here, not a statement text as run stores.
            fail(e.message());
            return Outcome::Failed;
        }
    }
    // Undone: the outcome of a statement that changed nothing.
    Outcome refuse(Outcome outcome)
    {
        // Rolls back whatever outcome is passed in, Failed included, and only returns it.
        m_transaction->rollback();
        return outcome;
    }

private:
    void fail(const QString& why)
    {
        // Does nothing when the caller gave no error pointer. A later failure overwrites an
        // earlier reason.
        if (m_error)
            *m_error = why;
    }

    QString* m_error;
    InvoiceDatabase& m_db;
    DbConnection& m_conn;
    bool m_rolesReady = false;
    bool m_keepsRecord = false;
    bool m_passing = false;
    std::unique_ptr<DbTransaction> m_transaction;
    std::unique_ptr<DbQuery> m_query;
};

// True unless :tid is an administrator and no other user in UserInfo is one. The join with
// UserInfo keeps a role row left by a deleted user from counting. With administrators A and B and
// target A, the second test passes. With A alone, both tests fail and the guarded statement
// changes no row. The id is bound as :tid and :tid2, one name for each use.
const QString kNotLastAdministrator =
    QStringLiteral("(not exists (select 1 from UserRole t where t.FUserId = :tid and t.FRole = %1) "
                   "or exists (select 1 from UserRole o, UserInfo ou where o.FRole = %1 and o.FUserId = ou.userid "
                   "and not ou.userid = :tid2))")
        .arg(UserRoles::RoleSql(Role::Administrator));

// Why a statement guarded by the administrator's condition changed nothing.
Outcome whyUnchanged(InvoiceDatabase& db, const QString& actor, Outcome otherwise)
{
    // Called as the argument of the caller's refuse, so it runs before the rollback.
    return UserRoles::IsAdministrator(db, actor) ? otherwise : Outcome::NotAdministrator;
}

// A change refused before its statements: the roles unknown for now (a
// passing failure, in *error) or kept nowhere.
bool refusedAtStart(Change& change, Outcome* outcome)
{
    // Checked in this order. A passing failure keeps the reason the constructor put in *error; a
    // role table that is not ready means nobody counts as an administrator.
    if (change.passing())
        *outcome = change.refuse(Outcome::Failed);
    else if (!change.rolesReady())
        *outcome = change.refuse(Outcome::NotAdministrator);
    else
        return false;
    return true;
}

}  // namespace

QVector<UserRow> ListUsers()
{
    DbConnection& conn = connection();
    // Whether the role table is ready decides the query's shape and how many columns it has.
    const bool roles = current().roles().ready;
    // The grid shows the ids, names, remarks and roles; the stored
    // passwords are not read.
    DbQuery query(&conn);
    query.setSql(roles ? QStringLiteral("select u.userid, u.username, u.description, r.FRole from UserInfo u "
                                        "left join UserRole r on r.FUserId = u.userid")
                       : QStringLiteral("select userid, username, description from UserInfo"));
    query.open();
    QVector<UserRow> rows;
    for (; !query.eof(); query.next()) {
        // Without the role table, every user is shown as a clerk.
        const Role role = roles ? UserRoles::RoleFromCode(query.fieldAsString(3)) : Role::Clerk;
        rows.append({query.fieldAsString(0), query.fieldAsString(1), query.fieldAsString(2), role});
    }
    return rows;
}

QString OutcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotAdministrator:
        return QStringLiteral("只有管理员可以管理用户！");
    case Outcome::Exists:
        return QStringLiteral("该用户已存在!");
    case Outcome::NoSuchUser:
        return QStringLiteral("该用户已不存在，可能已被其他人删除或修改。");
    case Outcome::LastUser:
        return QStringLiteral("不能删除最后一个用户！删除后将没有任何用户能够登录本系统。");
    case Outcome::LastAdministrator:
        return QStringLiteral("不能删除最后一个管理员，也不能把他改为操作员！否则将没有人能够管理用户。");
    case Outcome::Done:
    case Outcome::Failed:
        break;
    }
    // Done, Failed and any other value give an empty string here; for Failed the window shows
    // *error instead.
    return {};
}

Outcome AddUser(const QString& actor, const QString& id, const QString& name, const QString& description, Role role,
                QString* error)
{
    return AddUser(current(), actor, id, name, description, role, error);
}

Outcome AddUser(InvoiceDatabase& db, const QString& actor, const QString& id, const QString& name,
                const QString& description, Role role, QString* error)
{
    Change change(db, error);
    if (Outcome refused; refusedAtStart(change, &refused))
        return refused;
    // Inserts only when the actor is an administrator and the id is free, so one statement decides
    // both. :id2 repeats :id under its own name.
    const int added = change.run(
        QStringLiteral("insert into UserInfo (userid, username, description) select :id, :name, :description where ")
            + UserRoles::AdministratorCondition(QStringLiteral("actor"))
            + QStringLiteral(" and not exists (select 1 from UserInfo where userid = :id2)"),
        {{QStringLiteral(":id"), text(id)},
         {QStringLiteral(":name"), text(name)},
         {QStringLiteral(":description"), text(description)},
         {QStringLiteral(":actor"), text(actor)},
         {QStringLiteral(":id2"), text(id)}});
    if (added < 0)
        return change.refuse(Outcome::Failed);
    // No row inserted: whyUnchanged tells a non-administrator apart from an id that is already
    // taken.
    if (added == 0)
        return change.refuse(whyUnchanged(change.database(), actor, Outcome::Exists));
    // A row left by a user another program deleted is not inherited.
    if (change.run(QStringLiteral("delete from UserRole where FUserId = :id"), {{QStringLiteral(":id"), text(id)}}) < 0
        // Added with the empty password: the first login asks for one.
        || change.run(QStringLiteral("insert into UserRole (FUserId, FRole, FMustChange) values (:id, :role, 1)"),
                      {{QStringLiteral(":id"), text(id)}, {QStringLiteral(":role"), UserRoles::RoleCode(role)}})
               < 0
        || !change.record(actor, UserAdminAction::Add, text(id), UserRoles::RoleText(role)))
        return change.refuse(Outcome::Failed);
    // Commit is the only way to reach Done. A failing commit gives Failed with the database's
    // message.
    return change.commit();
}

Outcome ModifyUser(const QString& actor, const QString& oldId, const QString& id, const QString& name,
                   const QString& description, Role role, QString* error)
{
    return ModifyUser(current(), actor, oldId, id, name, description, role, error);
}

Outcome ModifyUser(InvoiceDatabase& db, const QString& actor, const QString& oldId, const QString& id,
                   const QString& name, const QString& description, Role role, QString* error)
{
    Change change(db, error);
    if (Outcome refused; refusedAtStart(change, &refused))
        return refused;
    // Only a change to a role other than administrator can remove an administrator, so only then
    // are the administrators' rows held.
    if (role != Role::Administrator && !change.lockAdministrators())
        return change.refuse(Outcome::Failed);
    // Read before the update moves anything, so oldRole is the role kept under oldId.
    const Role oldRole = UserRoles::RoleFromCode(change.scalar(
        QStringLiteral("select FRole from UserRole where FUserId = :id"), {{QStringLiteral(":id"), text(oldId)}}));
    // Never onto another user's id: that user's role row would go with it
    // (UserInfo need not have a unique key).
    const int changed = change.run(
        QStringLiteral("update UserInfo set userid = :id, username = :name, description = :description where userid = "
                       ":oldId and ")
            + UserRoles::AdministratorCondition(QStringLiteral("actor"))
            + QStringLiteral(" and not exists (select 1 from UserInfo o where o.userid = :id2 and not o.userid = "
                             ":oldId2)"),
        {{QStringLiteral(":id"), text(id)},
         {QStringLiteral(":name"), text(name)},
         {QStringLiteral(":description"), text(description)},
         {QStringLiteral(":oldId"), text(oldId)},
         {QStringLiteral(":actor"), text(actor)},
         {QStringLiteral(":id2"), text(id)},
         {QStringLiteral(":oldId2"), text(oldId)}});
    if (changed < 0)
        return change.refuse(Outcome::Failed);
    // No row changed. Unless the actor is no administrator, the count tells an id taken by another
    // user (Exists) from an oldId that no longer exists (NoSuchUser).
    if (changed == 0) {
        const bool taken = change
                               .scalar(QStringLiteral("select count(*) from UserInfo where userid = :id and not "
                                                      "userid = :oldId"),
                                       {{QStringLiteral(":id"), text(id)}, {QStringLiteral(":oldId"), text(oldId)}})
                               .toLongLong()
                           > 0;
        return change.refuse(whyUnchanged(change.database(), actor, taken ? Outcome::Exists : Outcome::NoSuchUser));
    }
    // The role row follows the id; a row a deleted user left under the
    // new id goes first.
    if (change.run(QStringLiteral("delete from UserRole where FUserId = :id and not FUserId = :oldId"),
                   {{QStringLiteral(":id"), text(id)}, {QStringLiteral(":oldId"), text(oldId)}})
            < 0
        || change.run(QStringLiteral("update UserRole set FUserId = :id where FUserId = :oldId"),
                      {{QStringLiteral(":id"), text(id)}, {QStringLiteral(":oldId"), text(oldId)}})
               < 0)
        return change.refuse(Outcome::Failed);
    // One row of the record: a change of role names the roles.
    QString detail;
    // The ids are compared after text(), so a null id and an empty id count as the same.
    if (text(id) != text(oldId))
        detail = QStringLiteral("用户编号改为 ") + text(id);
    if (role != oldRole) {
        int set = 0;
        // Promoting: the role row is updated, or, when the user had none, inserted without the
        // must-change mark.
        if (role == Role::Administrator) {
            set = change.run(QStringLiteral("update UserRole set FRole = %1 where FUserId = :id")
                                 .arg(UserRoles::RoleSql(Role::Administrator)),
                             {{QStringLiteral(":id"), text(id)}});
            if (set == 0)
                set =
                    change.run(QStringLiteral("insert into UserRole (FUserId, FRole, FMustChange) values (:id, %1, 0)")
                                   .arg(UserRoles::RoleSql(Role::Administrator)),
                               {{QStringLiteral(":id"), text(id)}});
        } else {
            // The last administrator stays one, checked in the statement
            // while the administrators' rows are held.
            set = change.run(QStringLiteral("update UserRole set FRole = %1 where FUserId = :tid and ")
                                     .arg(UserRoles::RoleSql(Role::Clerk))
                                 + kNotLastAdministrator,
                             {{QStringLiteral(":tid"), text(id)}, {QStringLiteral(":tid2"), text(id)}});
            // The demotion binds the new id, because the role row has already moved to it. No row
            // changed means the last administrator, and the rollback also undoes the id and name
            // change.
            if (set == 0)
                return change.refuse(Outcome::LastAdministrator);
        }
        if (set < 0)
            return change.refuse(Outcome::Failed);
        // The detail puts the role change first (old → new), followed by the id change when there
        // was one.
        const QString roles = UserRoles::RoleText(oldRole) + QStringLiteral(" → ") + UserRoles::RoleText(role);
        detail = detail.isEmpty() ? roles : roles + QStringLiteral("，") + detail;
    }
    // Recorded under oldId, the id the user had when the change began.
    if (!change.record(actor, role != oldRole ? UserAdminAction::RoleChange : UserAdminAction::Modify, text(oldId),
                       detail))
        return change.refuse(Outcome::Failed);
    return change.commit();
}

Outcome ResetPassword(const QString& actor, const QString& id, QString* error)
{
    return ResetPassword(current(), actor, id, error);
}

Outcome ResetPassword(InvoiceDatabase& db, const QString& actor, const QString& id, QString* error)
{
    Change change(db, error);
    if (Outcome refused; refusedAtStart(change, &refused))
        return refused;
    // The stored value is PasswordHash's hash of the empty text. The statement is guarded by the
    // administrator's condition like the other changes.
    const int reset = change.run(QStringLiteral("update UserInfo set userpassword = :psd where userid = :id and ")
                                     + UserRoles::AdministratorCondition(QStringLiteral("actor")),
                                 {{QStringLiteral(":psd"), PasswordHash::hash(QString())},
                                  {QStringLiteral(":id"), text(id)},
                                  {QStringLiteral(":actor"), text(actor)}});
    if (reset < 0)
        return change.refuse(Outcome::Failed);
    if (reset == 0)
        return change.refuse(whyUnchanged(change.database(), actor, Outcome::NoSuchUser));
    // A user another program added has no row yet: a clerk.
    int flagged = change.run(QStringLiteral("update UserRole set FMustChange = 1 where FUserId = :id"),
                             {{QStringLiteral(":id"), text(id)}});
    // No role row to mark, so one is inserted as a clerk with the mark set.
    if (flagged == 0)
        flagged = change.run(QStringLiteral("insert into UserRole (FUserId, FRole, FMustChange) values (:id, %1, 1)")
                                 .arg(UserRoles::RoleSql(Role::Clerk)),
                             {{QStringLiteral(":id"), text(id)}});
    if (flagged < 0 || !change.record(actor, UserAdminAction::ResetPassword, text(id), QString()))
        return change.refuse(Outcome::Failed);
    return change.commit();
}

Outcome DeleteUser(const QString& actor, const QString& id, QString* error)
{
    return DeleteUser(current(), actor, id, error);
}

Outcome DeleteUser(InvoiceDatabase& db, const QString& actor, const QString& id, QString* error)
{
    Change change(db, error);
    if (Outcome refused; refusedAtStart(change, &refused))
        return refused;
    // The rows are held for every delete, since the target may be an administrator.
    if (!change.lockAdministrators())
        return change.refuse(Outcome::Failed);
    // One statement checks the id, that some other user exists, the actor's role and the
    // last-administrator rule. :other, :tid and :tid2 all carry the same id.
    const int deleted =
        change.run(QStringLiteral("delete from UserInfo where userid = :id "
                                  "and exists (select userid from UserInfo where not userid = :other) and ")
                       + UserRoles::AdministratorCondition(QStringLiteral("actor")) + QStringLiteral(" and ")
                       + kNotLastAdministrator,
                   {{QStringLiteral(":id"), text(id)},
                    {QStringLiteral(":other"), text(id)},
                    {QStringLiteral(":actor"), text(actor)},
                    {QStringLiteral(":tid"), text(id)},
                    {QStringLiteral(":tid2"), text(id)}});
    if (deleted < 0)
        return change.refuse(Outcome::Failed);
    if (deleted == 0) {
        // Rolled back first. The checks below then run on db outside this change, in this order:
        // not an administrator, last user, last administrator, and otherwise no such user.
        change.refuse(Outcome::Failed);
        if (!UserRoles::IsAdministrator(db, actor))
            return Outcome::NotAdministrator;
        if (!OtherUsersExist(db, id))
            return Outcome::LastUser;
        return IsLastAdministrator(db, id) ? Outcome::LastAdministrator : Outcome::NoSuchUser;
    }
    // The role row goes after the user row, in the same transaction, followed by the record.
    if (change.run(QStringLiteral("delete from UserRole where FUserId = :id"), {{QStringLiteral(":id"), text(id)}}) < 0
        || !change.record(actor, UserAdminAction::Delete, text(id), QString()))
        return change.refuse(Outcome::Failed);
    return change.commit();
}

bool OtherUsersExist(const QString& id)
{
    return OtherUsersExist(current(), id);
}

bool OtherUsersExist(InvoiceDatabase& db, const QString& id)
{
    DbQuery q(&db.connection());
    q.setSql(QStringLiteral("select count(*) from UserInfo where not userid = :id"));
    q.bindValue(QStringLiteral(":id"), text(id));
    q.open();
    // No row, or a count of 0, gives false. An id that matches no user still counts every row.
    const bool others = !q.eof() && q.fieldAsString(0).toLongLong() > 0;
    q.close();
    return others;
}

bool IsLastAdministrator(const QString& id)
{
    return IsLastAdministrator(current(), id);
}

bool IsLastAdministrator(InvoiceDatabase& db, const QString& id)
{
    // Without a ready role table nobody is an administrator, so nobody is the last one.
    if (!db.roles().ready)
        return false;
    DbQuery q(&db.connection());
    // The condition names no UserInfo column, so the count is either every row or none. With A the
    // only administrator among three users, id A gives 3 and true. An empty UserInfo always gives
    // false.
    q.setSql(QStringLiteral("select count(*) from UserInfo where not ") + kNotLastAdministrator);
    q.bindValue(QStringLiteral(":tid"), text(id));
    q.bindValue(QStringLiteral(":tid2"), text(id));
    q.open();
    const bool last = !q.eof() && q.fieldAsString(0).toLongLong() > 0;
    q.close();
    return last;
}

bool MayAdminister(const QString& actor, QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    QString reason;
    // A non-empty reason means the role table itself could not be set up or read, rather than the
    // actor simply being a clerk.
    if (!UserRoles::IsAdministrator(actor, &reason)) {
        if (!reason.isEmpty())
            return refuse(QStringLiteral("角色表无法建立或读取，没有人能在本程序中管理用户，使用者信息只能查看：")
                          + reason);
        return refuse(
            QStringLiteral("只有管理员可以添加、修改、删除用户和重置密码；当前用户“%1”是%2，使用者信息只能查看。")
                .arg(actor, UserRoles::RoleText(Role::Clerk)));
    }
    // A database login of the clerks (the administrators of the database
    // keep the users to the administrators' login): the rights are tried
    // on statements that change no row, each taken back.
    const QString probes[] = {
        QStringLiteral("update UserInfo set username = username where 1 = 0"),
        QStringLiteral("insert into UserInfo (userid) select userid from UserInfo where 1 = 0"),
        QStringLiteral("delete from UserInfo where 1 = 0"),
        QStringLiteral("update UserRole set FRole = FRole where 1 = 0"),
        QStringLiteral("insert into UserRole (FUserId, FRole) select FUserId, FRole from UserRole where 1 = 0"),
        QStringLiteral("delete from UserRole where 1 = 0"),
    };
    DbConnection& conn = connection();
    // Each probe runs in its own transaction, which is then rolled back. The where 1 = 0 leaves
    // every row untouched while the database still checks the right to change the table. The first
    // probe that throws decides the refusal.
    for (const QString& sql : probes) {
        try {
            DbTransaction transaction(conn);
            DbQuery q(&conn);
            q.setSql(sql);
            q.execSql();
            transaction.rollback();
        } catch (const DbError& e) {
            return refuse(QStringLiteral("本程序所用的数据库登录没有修改用户表或角色表的权限，使用者信息只能查看：")
                          + e.message());
        }
    }
    return true;
}

bool RecordDataLinkChange(const QString& actor, const QString& oldConnectionString, const QString& newDatabase)
{
    // A separate connection to the database being left, opened from its old connection string; the
    // current database is not touched.
    DbConnection old;
    old.setConnectionString(oldConnectionString);
    if (!old.open())
        return false;
    try {
        // The record table is ensured on that database. If it is not writable, or any DbError is
        // thrown, no row is written and the result is false.
        if (!EnsureUserAdminLog(old).writable)
            return false;
    } catch (const DbError&) {
        return false;
    }
    // Written only while the actor is an administrator of that database.
    const QString sql = QStringLiteral("insert into UserAdminLog (FTime, FUserId, FAction, FTarget, FDetail) select "
                                       "%1, :u, :a, :g, :d where ")
                            .arg(HistoryTimeSql(old))
                        + UserRoles::AdministratorCondition(QStringLiteral("actor"));
    try {
        DbQuery q(&old);
        q.setSql(sql);
        // Some databases take the time as a bound :t rather than inside the SQL text.
        if (HistoryTimeNeedsParameter(old))
            q.bindValue(QStringLiteral(":t"), HistoryTimeText());
        q.bindValue(QStringLiteral(":u"), text(actor));
        q.bindValue(QStringLiteral(":a"), UserAdminActionCode(UserAdminAction::DataLinkChange));
        q.bindValue(QStringLiteral(":g"), QStringLiteral(""));
        q.bindValue(QStringLiteral(":d"), text(newDatabase));
        q.bindValue(QStringLiteral(":actor"), text(actor));
        // True only when a row was inserted.
        return q.execSql() > 0;
    } catch (const DbError&) {
        return false;
    }
}

}  // namespace UserAdmin
