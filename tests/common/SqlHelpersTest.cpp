/*
 * Exercises OpenSQL and RunSQL on the shared queries qrySelect and qryExec, with a scripted dialog
 * service recording every box they show. SqlOnInvoiceDb seeds two UserInfo rows in a fresh TestDb
 * and checks binding, the first row, the affected-row count and the boxes shown on failure.
 * FreshRead runs on both SQLite and PostgreSQL. It checks that OpenSQL with its third argument
 * true sees a change made on another connection while keeping, or reopening, the shared connection
 * CommDBConn.
 */
#include <gtest/gtest.h>

#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "support/BackendTest.h"
#include "support/TestDb.h"
#include "support/WithDialogs.h"

// Each test gets a fresh TestDb with user u1 and user u2; u1's name holds a space and an
// apostrophe and is passed as a bound value.
class SqlOnInvoiceDb : public WithDialogs {
protected:
    void SetUp() override
    {
        WithDialogs::SetUp();
        db = std::make_unique<TestDb>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        db->exec("INSERT INTO UserInfo (userid, username, description, UserPassword) VALUES (:id, :n, '', '')",
                 {{":id", "u1"}, {":n", "王 O'Brien"}});
        db->exec("INSERT INTO UserInfo (userid, username, description, UserPassword) VALUES (:id, :n, '', '')",
                 {{":id", "u2"}, {":n", "李四"}});
    }
    void TearDown() override
    {
        // The database goes before the dialog service, the reverse of the order in SetUp.
        db.reset();
        WithDialogs::TearDown();
    }
    std::unique_ptr<TestDb> db;
};

TEST_F(SqlOnInvoiceDb, OpenSqlBindsValuesAndStandsOnTheFirstRow)
{
    ASSERT_NE(nullptr, qrySelect);
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE username = :n", qrySelect, false, {{":n", "王 O'Brien"}}));
    // OpenSQL leaves the query on the first result row, so fields can be read without moving it
    // first.
    ASSERT_FALSE(qrySelect->eof());
    EXPECT_EQ("王 O'Brien", qrySelect->fieldAsString("username"));

    EXPECT_TRUE(OpenSQL("SELECT userid FROM UserInfo WHERE userid = :id", qrySelect, false, {{":id", "nobody"}}));
    // A query that matches nothing still succeeds; it just stands at eof, and no box is shown.
    EXPECT_TRUE(qrySelect->eof());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(SqlOnInvoiceDb, FailedOpenShowsTwoBoxesAndStopsTheHandler)
{
    const QString sql = "SELECT * FROM NoSuchTable WHERE FIndexId = :id";
    bool continued = false;
    // A failed OpenSQL shows a critical box and then throws, so the line after it never runs.
    // RunHandler then shows the thrown text as a second box and returns false.
    EXPECT_FALSE(RunHandler(nullptr, [&] {
        OpenSQL(sql, qryExec, false, {{":id", "x"}});
        continued = true;
    }));
    EXPECT_FALSE(continued);
    ASSERT_EQ(2, dialogs.shown().size());
    const auto& box = dialogs.shown()[0];
    EXPECT_EQ(ScriptedDialogService::Shown::Message, box.kind);
    EXPECT_EQ("错误", box.caption);
    EXPECT_EQ(DialogService::Icon::Critical, box.icon);
    EXPECT_EQ(nullptr, box.parent);
    const QString prefix = "执行SQL语句:" + sql + " 出现异常";
    EXPECT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
    EXPECT_GT(box.text.size(), prefix.size());  // the driver's own message follows
    const auto& error = dialogs.shown()[1];
    EXPECT_EQ(ScriptedDialogService::Shown::Error, error.kind);
    EXPECT_EQ("Cannot perform this operation on a closed dataset", error.text);
}

TEST_F(SqlOnInvoiceDb, RunSqlCountsAffectedRows)
{
    // RunSQL returns true only when some row was affected: one for this UPDATE, none for the next
    // one and two for the DELETE.
    EXPECT_TRUE(
        RunSQL("UPDATE UserInfo SET username = :n WHERE userid = :id", qryExec, {{":n", "新名"}, {":id", "u2"}}));
    EXPECT_EQ("新名", db->scalar("SELECT username FROM UserInfo WHERE userid = 'u2'").toString());

    // No row matched: false, and nothing is shown.
    EXPECT_FALSE(
        RunSQL("UPDATE UserInfo SET username = :n WHERE userid = :id", qryExec, {{":n", "x"}, {":id", "none"}}));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    EXPECT_TRUE(RunSQL("DELETE FROM UserInfo", qryExec));
    EXPECT_EQ(0, db->scalar("SELECT COUNT(*) FROM UserInfo").toInt());
}

TEST_F(SqlOnInvoiceDb, FailedRunSqlShowsTheBoxAndReturnsFalse)
{
    const QString sql = "UPDATE NoSuchTable SET a = :a";
    bool result = true;
    // Unlike OpenSQL, a failed RunSQL does not throw: the handler finishes, RunSQL returns false,
    // and only the one critical box is shown.
    EXPECT_TRUE(RunHandler(nullptr, [&] { result = RunSQL(sql, qryExec, {{":a", 1}}); }));
    EXPECT_FALSE(result);
    ASSERT_EQ(1, dialogs.shown().size());
    EXPECT_EQ("错误", dialogs.shown()[0].caption);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("执行SQL语句:" + sql + " 出现异常"));
}

class FreshRead : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // If the base SetUp skipped this backend or failed, neither the dialog service nor the
        // rows are installed; TearDown still clears the service.
        if (IsSkipped() || HasFatalFailure())
            return;
        DialogService::setInstance(&dialogs);
        db->exec("INSERT INTO UserInfo (userid, username, description, UserPassword) VALUES ('u1', '张三', '', '')");
        db->exec("INSERT INTO UserInfo (userid, username, description, UserPassword) VALUES ('u2', '李四', '', '')");
    }
    void TearDown() override
    {
        DialogService::setInstance(nullptr);
        BackendTest::TearDown();
    }

    // Another program changes u2's name on a connection of its own.
    void renameElsewhere(const QString& name)
    {
        // A separate DbConnection with the same connection string works in a session of its own,
        // so the rename happens outside the shared connection.
        DbConnection other;
        other.setConnectionString(CommDBConn->connectionString());
        ASSERT_TRUE(other.open()) << other.lastError().toStdString();
        DbQuery change(&other);
        change.setSql("UPDATE UserInfo SET username = :n WHERE userid = 'u2'");
        change.bindValue(":n", name);
        ASSERT_EQ(1, change.execSql());
    }

    ScriptedDialogService dialogs;
};

TEST_P(FreshRead, SeesAnotherConnectionsCommitOnTheOpenConnection)
{
    // A temporary table lives as long as its connection: it tells that the
    // fresh read kept the connection.
    db->exec("CREATE TEMP TABLE Marker (x INTEGER)");
    // A result still open on the connection (SQLite keeps its read snapshot).
    EXPECT_TRUE(OpenSQL("SELECT userid FROM UserInfo ORDER BY userid", qryExec, false));
    ASSERT_FALSE(qryExec->eof());

    renameElsewhere("赵六");

    // With the third argument true, OpenSQL sees the other connection's new name even though
    // qryExec still holds an open result. The temp table still answering afterwards shows that the
    // same connection was kept.
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_EQ("赵六", qrySelect->fieldAsString("username"));
    EXPECT_TRUE(OpenSQL("SELECT x FROM Marker", qrySelect, false));
    // The other shared query works on after its result was ended.
    EXPECT_TRUE(RunSQL("UPDATE UserInfo SET description = 'd' WHERE userid = 'u1'", qryExec));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// A server connection that was lost is opened again by the fresh read.
TEST_P(FreshRead, ReconnectsALostServerConnection)
{
    // Only the PostgreSQL run can cut the server session, so the SQLite run is skipped.
    if (!pg())
        GTEST_SKIP() << "a SQLite file replaced under the connection is DbConnectionSqlite's case";
    EXPECT_TRUE(OpenSQL("SELECT pg_backend_pid() AS pid", qrySelect, false));
    const QString pid = qrySelect->fieldAsString("pid");
    {
        DbConnection admin;
        admin.setConnectionString(CommDBConn->connectionString());
        ASSERT_TRUE(admin.open()) << admin.lastError().toStdString();
        DbQuery end(&admin);
        // Ending the backend process of the shared connection, whose pid was read above, leaves
        // CommDBConn with a dead session.
        end.setSql("SELECT pg_terminate_backend(" + pid + ")");
        end.open();
    }
    renameElsewhere("赵六");
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_EQ("赵六", qrySelect->fieldAsString("username"));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// Runs every FreshRead test once per backend, with BackendName naming each instance.
INSTANTIATE_TEST_SUITE_P(Backends, FreshRead, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);
