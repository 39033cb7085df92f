/*
 * Tests user administration on both backends: renaming onto an existing id, two administrators
 * removing each other at once, and the user-admin log when the database is locked at the first
 * question. The UserAdminDb fixture writes users and role rows straight through the test
 * connection. Each test builds its state with addUser and setRole, calls UserAdmin, and then
 * checks row counts and administrators(). The concurrency test gives each thread its own
 * connection and lets both go only after each has asked for roles and the log, so that only the
 * two changes race.
 */
#include <QSqlQuery>

#include <atomic>
#include <functional>
#include <thread>

#include "app/UserAdmin.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/UserAdminLog.h"
#include "common/UserRoles.h"
#include "platform/sql/Database.h"
#include "support/BackendTest.h"
#include "tools/demodb/DemoDb.h"

namespace {

using UserAdmin::Outcome;
using UserRoles::Role;

class UserAdminDb : public BackendTest {
protected:
    void addUser(const QString& id)
    {
        QString error;
        // ASSERT_TRUE in a void helper returns from addUser only, so the calling test keeps
        // running after the fatal failure is recorded.
        ASSERT_TRUE(DemoDb::insertUser(db->conn(), id, id, "", "", &error)) << error.toStdString();
    }
    void setRole(const QString& id, Role role)
    {
        // Deleting first leaves each user with exactly one role row, so setRole can be called
        // again for the same id.
        db->exec("delete from UserRole where FUserId = :id", {{":id", id}});
        db->exec("insert into UserRole (FUserId, FRole, FMustChange) values (:id, :role, 0)",
                 {{":id", id}, {":role", UserRoles::RoleCode(role)}});
    }
    int administrators()
    {
        // Only role rows whose user still has a UserInfo row are counted, so a role row left
        // behind by a deleted user is not counted as an administrator.
        return db
            ->scalar("select count(*) from UserInfo u, UserRole r where r.FUserId = u.userid and r.FRole = 'admin'")
            .toInt();
    }
};

// A rename onto another user's id is refused by the statement, also where
// UserInfo has no key of its own (the companion may make it so): the other
// user and the role row stay, and the last administrator stays one.
TEST_P(UserAdminDb, ARenameOntoAnExistingIdIsRefused)
{
    // UserInfo as another program may make it: no key.
    db->exec("DROP TABLE UserInfo");
    // Without a primary key or unique index, only the rename statement's own check can keep a
    // second 'boss' out; citext and NOCASE make ids compare without case, which the 'BOSS' case
    // depends on.
    db->exec(pg() ? "CREATE TABLE UserInfo (userid citext, username citext, description citext, UserPassword text)"
                  : "CREATE TABLE UserInfo (userid TEXT COLLATE NOCASE, username TEXT, description TEXT, "
                    "UserPassword TEXT)");
    addUser("boss");
    addUser("clerk");
    // Roles must report ready before setRole writes UserRole rows.
    ASSERT_TRUE(db->database().roles().ready);
    setRole("boss", Role::Administrator);
    setRole("clerk", Role::Clerk);
    const struct {
        const char* newId;
        Outcome outcome;
    } cases[] = {
        {"boss", Outcome::Exists},
        {"BOSS", Outcome::Exists},  // as the database compares ids
        {"clerk2", Outcome::Done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newId);
        // The other user's id is read fresh on each pass: it is 'clerk' for all three cases,
        // because the first two are refused and only the third renames it to 'clerk2'.
        const QString oldId = db->scalar("select userid from UserInfo where not userid = 'boss'").toString();
        QString error;
        // boss, the administrator, renames the other user and keeps it a clerk; only the new id
        // changes between cases.
        EXPECT_EQ(UserAdmin::ModifyUser("boss", oldId, c.newId, "张三", "", Role::Clerk, &error), c.outcome)
            << error.toStdString();
        // Whatever the outcome, both rows remain and boss is still the only administrator.
        EXPECT_EQ(db->scalar("select count(*) from UserInfo").toInt(), 2);
        EXPECT_EQ(administrators(), 1);
        EXPECT_TRUE(UserRoles::IsAdministrator("boss"));
    }
    // The successful rename carried the role row over to the new id.
    EXPECT_EQ(db->scalar("select FRole from UserRole where FUserId = 'clerk2'").toString(), "clerk");
}

// Two administrators removing each other at the same moment, each on a
// connection of its own on a thread of its own: one of them wins, the
// other is refused, and an administrator remains every time.
TEST_P(UserAdminDb, TwoAdministratorsRemovingEachOtherLeaveOne)
{
    // SQLite lets only one writer in at a time, so the two changes cannot interleave there.
    if (!pg())
        GTEST_SKIP() << "a SQLite writer has the database to itself";
    ASSERT_TRUE(db->database().roles().ready);
    using Removal = std::function<Outcome(InvoiceDatabase&, const QString&, const QString&, QString*)>;
    const Removal remove = [](InvoiceDatabase& d, const QString& actor, const QString& id, QString* e) {
        return UserAdmin::DeleteUser(d, actor, id, e);
    };
    // The id and name stay the same and only the role drops to Clerk, which takes away the other's
    // administrator role just as deleting would.
    const Removal demote = [](InvoiceDatabase& d, const QString& actor, const QString& id, QString* e) {
        return UserAdmin::ModifyUser(d, actor, id, id, id, "", Role::Clerk, e);
    };
    const struct {
        const char* what;
        Removal first, second;
    } cases[] = {{"delete and delete", remove, remove},
                 {"demote and demote", demote, demote},
                 {"delete and demote", remove, demote}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight rounds per pairing give the race several chances to interleave differently.
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(round);
            db->exec("delete from UserRole");
            db->exec("delete from UserInfo");
            addUser("a");
            addUser("b");
            setRole("a", Role::Administrator);
            setRole("b", Role::Administrator);
            std::atomic<int> ready{0};
            Outcome outcomes[2] = {Outcome::Failed, Outcome::Failed};
            QString errors[2];
            // A failed open still raises ready, so the other thread is not left spinning, and this
            // seat's outcome stays Failed.
            auto seat = [&](int i, const Removal& removal, const QString& actor, const QString& target) {
                InvoiceDatabase seatDb;
                seatDb.connection().setConnectionString(db->initString());
                if (!seatDb.connection().open()) {
                    errors[i] = seatDb.connection().lastError();
                    ++ready;
                    return;
                }
                // Asking for roles and the log before the barrier keeps their first look at those
                // tables out of the race.
                seatDb.roles();
                seatDb.userAdminLog();
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                outcomes[i] = removal(seatDb, actor, target, &errors[i]);
            };
            // a removes b while b removes a.
            std::thread one(seat, 0, c.first, QStringLiteral("a"), QStringLiteral("b"));
            std::thread two(seat, 1, c.second, QStringLiteral("b"), QStringLiteral("a"));
            one.join();
            two.join();
            EXPECT_EQ(administrators(), 1) << errors[0].toStdString() << errors[1].toStdString();
            const int done = (outcomes[0] == Outcome::Done) + (outcomes[1] == Outcome::Done);
            EXPECT_EQ(done, 1) << errors[0].toStdString() << errors[1].toStdString();
            // The loser is refused either because it is no longer an administrator or because the
            // target is the last one, depending on which step it saw first.
            for (int i = 0; i < 2; ++i)
                if (outcomes[i] != Outcome::Done)
                    EXPECT_TRUE(outcomes[i] == Outcome::NotAdministrator || outcomes[i] == Outcome::LastAdministrator)
                        << int(outcomes[i]) << errors[i].toStdString();
        }
    }
}

// Every TEST_P of UserAdminDb runs once per backend.
INSTANTIATE_TEST_SUITE_P(Backends, UserAdminDb, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

// A lock held elsewhere when the database's object first asks about the
// user record is no refusal: nothing is concluded, and the next change,
// once the lock is gone, asks again and is recorded.
TEST(UserAdminRecord, ALockAtTheFirstQuestionIsAskedAgainByTheNextChange)
{
    TestDb db;
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    QString error;
    ASSERT_TRUE(DemoDb::insertUser(db.conn(), "admin", "管理员", "", "", &error)) << error.toStdString();
    {
        DbConnection other;
        other.setConnectionString(db.conn().connectionString());
        ASSERT_TRUE(other.open()) << other.lastError().toStdString();
        QSqlQuery hold(other.database());
        // BEGIN IMMEDIATE takes SQLite's write lock on the other connection, so the first question
        // about the log meets a busy database.
        ASSERT_TRUE(hold.exec("BEGIN IMMEDIATE"));
        // Under the lock the log is neither writable nor known readable, and neither answer is
        // kept as a refusal.
        EXPECT_FALSE(db.database().userAdminLog().writable);
        EXPECT_FALSE(db.database().userAdminLogKnown().readable);
        ASSERT_TRUE(hold.exec("ROLLBACK"));
    }
    EXPECT_EQ(UserAdmin::AddUser("admin", "clerk", "张三", "", Role::Clerk, &error), Outcome::Done)
        << error.toStdString();
    // After the rollback, the next change asked again and found the log writable.
    EXPECT_TRUE(db.database().userAdminLogKnown().writable);
    QStringList actions;
    for (const UserAdminEntry& e : ReadUserAdminLog(db.conn()))
        actions << e.action + u':' + e.target;
    // Two entries: the added user, and the creation of the role table with an empty target.
    EXPECT_EQ(actions, (QStringList{"添加用户:clerk", "建立角色表:"}));
}

}  // namespace
