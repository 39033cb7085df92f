#include <gtest/gtest.h>

#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "support/TestDb.h"
#include "support/WithDialogs.h"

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
        db.reset();
        WithDialogs::TearDown();
    }
    std::unique_ptr<TestDb> db;
};

TEST_F(SqlOnInvoiceDb, OpenSqlBindsValuesAndStandsOnTheFirstRow)
{
    ASSERT_NE(nullptr, qrySelect);
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE username = :n", qrySelect, false, {{":n", "王 O'Brien"}}));
    ASSERT_FALSE(qrySelect->eof());
    EXPECT_EQ("王 O'Brien", qrySelect->fieldAsString("username"));

    EXPECT_TRUE(OpenSQL("SELECT userid FROM UserInfo WHERE userid = :id", qrySelect, false, {{":id", "nobody"}}));
    EXPECT_TRUE(qrySelect->eof());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(SqlOnInvoiceDb, FailedOpenShowsTwoBoxesAndStopsTheHandler)
{
    const QString sql = "SELECT * FROM NoSuchTable WHERE FIndexId = :id";
    bool continued = false;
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
    EXPECT_TRUE(RunHandler(nullptr, [&] { result = RunSQL(sql, qryExec, {{":a", 1}}); }));
    EXPECT_FALSE(result);
    ASSERT_EQ(1, dialogs.shown().size());
    EXPECT_EQ("错误", dialogs.shown()[0].caption);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("执行SQL语句:" + sql + " 出现异常"));
}

TEST_F(SqlOnInvoiceDb, ReconnectReadsAfreshOnANewConnection)
{
    // A temporary table lives as long as its connection: it tells whether
    // the connection was really closed and opened again.
    db->exec("CREATE TEMP TABLE Marker (x INTEGER)");
    EXPECT_TRUE(OpenSQL("SELECT x FROM Marker", qrySelect, false));
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_FALSE(RunHandler(nullptr, [] { OpenSQL("SELECT x FROM Marker", qrySelect, false); }));
    ASSERT_EQ(2, dialogs.shown().size());
    dialogs.clear();

    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_EQ("李四", qrySelect->fieldAsString("username"));

    // Another program changes the row on its own connection.
    DbConnection other;
    other.setConnectionString(CommDBConn->connectionString());
    ASSERT_TRUE(other.open()) << other.lastError().toStdString();
    DbQuery change(&other);
    change.setSql("UPDATE UserInfo SET username = :n WHERE userid = 'u2'");
    change.bindValue(":n", "赵六");
    ASSERT_EQ(1, change.execSql());

    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_TRUE(CommDBConn->isOpen());
    EXPECT_EQ("赵六", qrySelect->fieldAsString("username"));
    // The other shared query still works on the reopened connection.
    EXPECT_TRUE(RunSQL("UPDATE UserInfo SET description = 'd' WHERE userid = 'u1'", qryExec));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}
