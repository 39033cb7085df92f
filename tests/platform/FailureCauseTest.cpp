// The engines' failures as the boxes tell them: the common cause in plain
// Chinese, the engine's own text in brackets after it.

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>

#include "platform/AppError.h"
#include "platform/FailureCause.h"
#include "platform/sql/Database.h"
#include "support/PgTestCluster.h"

namespace {

// What a failure says: the message of the DbError a statement threw, or the
// connection's error when it could not open.
QString failureOf(DbConnection& conn, const QString& sql)
{
    // Any AppError from the statement yields its message. "<no failure>" lacks the cause prefix,
    // so check() fails a case that did not fail.
    try {
        DbQuery q(&conn);
        q.setSql(sql);
        q.execSql();
    } catch (const AppError& e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

struct Case {
    const char* what;
    // The callable must restore any connection setting it changes, because later cases reuse the
    // same connection.
    std::function<QString()> fail;  // makes the failure happen, returns its text
    const char* cause;
    const char* engineText;  // part of the engine's own text, kept in brackets
};

// The cause must be followed by a full-width opening bracket, the text must end with the closing
// bracket, and it must contain the engine text in any case.
void check(const Case& c)
{
    SCOPED_TRACE(c.what);
    const QString text = c.fail();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.cause) + u'（')) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u'）')) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.engineText), Qt::CaseInsensitive)) << text.toStdString();
    // Explaining an already explained text returns it unchanged, so the cause is never wrapped
    // twice.
    EXPECT_EQ(ExplainedFailure(text), text) << "told once";
}

TEST(FailureCause, SqliteFailuresAreToldInPlainChinese)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("invoice.db");
    ASSERT_TRUE(CreateSqliteDatabase(file));
    DbConnection conn;
    conn.setConnectionString("Provider=SQLite;Data Source=" + file);
    ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
    ASSERT_TRUE(QSqlQuery(conn.database()).exec("create table InvoiceMaster (FIndexId text, FRemark text)"));
    auto pragma = [&](const QString& sql) { QSqlQuery(conn.database()).exec(sql); };

    // A second, independent connection to the same file under its own name, used to hold a lock.
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "failure_cause_other");
    other.setDatabaseName(file);
    ASSERT_TRUE(other.open());

    const Case cases[] = {
        {"a full disk",
         [&] {
             // The file may not grow past its pages: the engine's full disk.
             pragma("PRAGMA max_page_count = 4");
             // With at most 4 pages, a 100000-character value cannot fit. The limit is raised
             // again afterwards so later inserts can grow the file.
             const QString text = failureOf(conn, "insert into InvoiceMaster values ('1', printf('%.100000c', 'x'))");
             pragma("PRAGMA max_page_count = 1073741823");
             return text;
         },
         "磁盘空间已满", "database or disk is full"},
        {"a lock of another program",
         [&] {
             QSqlQuery lock(other);
             lock.exec("BEGIN EXCLUSIVE");
             // A busy timeout of 0 makes conn fail at once on the exclusive lock instead of
             // waiting for it. The ROLLBACK then releases the lock.
             pragma("PRAGMA busy_timeout = 0");
             const QString text = failureOf(conn, "insert into InvoiceMaster values ('2', '')");
             lock.exec("ROLLBACK");
             return text;
         },
         "数据库或文件被其他程序锁定", "database is locked"},
        {"a read-only database",
         [&] {
             // query_only makes every write fail as if the database were read-only.
             pragma("PRAGMA query_only = 1");
             const QString text = failureOf(conn, "insert into InvoiceMaster values ('3', '')");
             pragma("PRAGMA query_only = 0");
             return text;
         },
         "文件是只读的", "readonly database"},
        {"a missing table", [&] { return failureOf(conn, "delete from InvoiceDetail"); }, "缺少数据表",
         "no such table"},
        {"a file of another kind",
         [&] {
             // 4096 bytes of 'x' are not a SQLite file. This failure happens at open(), so
             // lastError() is read instead of using failureOf.
             const QString text = dir.filePath("text.db");
             QFile f(text);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(4096, 'x'));
             f.close();
             DbConnection c;
             c.setConnectionString("Provider=SQLite;Data Source=" + text);
             return c.open() ? QStringLiteral("<opened>") : c.lastError();
         },
         "文件不是这种数据库", "file is not a database"},
    };
    for (const Case& c : cases)
        check(c);
    // Every QSqlDatabase handle for the name is released before removeDatabase.
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("failure_cause_other");
}

TEST(FailureCause, PostgresFailuresAreToldInPlainChinese)
{
    if (!PgTestCluster::configured())
        GTEST_SKIP() << "PostgreSQL test cluster not configured (FPRZ_PG_DIR)";
    QString error;
    const QString name = PgTestCluster::createDatabase(&error);
    ASSERT_FALSE(name.isEmpty()) << error.toStdString();
    {
        // The scope closes conn before the database is dropped.
        DbConnection conn;
        conn.setConnectionString(PgTestCluster::initString(name));
        ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
        QSqlQuery setUp(conn.database());
        ASSERT_TRUE(setUp.exec("create table invoicemaster (findexid text)"));
        // The result is unchecked, so a role left over from an earlier run still serves.
        setUp.exec("create role fprz_no_rights");
        const Case cases[] = {
            {"a missing table", [&] { return failureOf(conn, "delete from InvoiceDetail"); }, "缺少数据表",
             "does not exist"},
            {"no permission",
             [&] {
                 // Under the role without rights, the delete is refused; "reset role" restores the
                 // owner.
                 QSqlQuery(conn.database()).exec("set role fprz_no_rights");
                 const QString text = failureOf(conn, "delete from invoicemaster");
                 QSqlQuery(conn.database()).exec("reset role");
                 return text;
             },
             "没有访问权限", "permission denied"},
            {"a refused connection",
             [&] {
                 // A port where nothing listens.
                 DbConnection refused;
                 // Port 1 has no listener, so the connection attempt is refused.
                 refused.setConnectionString("Provider=PostgreSQL;Data Source=127.0.0.1;Port=1;Initial Catalog=x");
                 return refused.open() ? QStringLiteral("<opened>") : refused.lastError();
             },
             "连接被拒绝", "refused"},
        };
        for (const Case& c : cases)
            check(c);
    }
    PgTestCluster::dropDatabase(name);
}

// A text that shows none of the common causes stays the engine's own.
TEST(FailureCause, AnUncommonFailureKeepsTheEnginesText)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("invoice.db");
    ASSERT_TRUE(CreateSqliteDatabase(file));
    DbConnection conn;
    conn.setConnectionString("Provider=SQLite;Data Source=" + file);
    ASSERT_TRUE(conn.open());
    // The misspelt keyword provokes a syntax error, which is none of the common causes.
    // PlainFailureCause returns an empty string, and no bracket is added.
    const QString text = failureOf(conn, "selct 1");
    EXPECT_TRUE(text.contains("syntax error")) << text.toStdString();
    EXPECT_EQ(PlainFailureCause(text), "");
    EXPECT_FALSE(text.contains(u'（')) << text.toStdString();
}

}  // namespace
