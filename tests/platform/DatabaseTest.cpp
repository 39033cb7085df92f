/*
 * Tests DbConnection, DbQuery, DbTransaction and DbValueToText against SQLite files in temporary
 * folders and, through the parameterized BackendTest fixture, against both SQLite and PostgreSQL.
 * A connection is set up by a connection string and opened, then driven through DbQuery with
 * setSql, bindValue and open or execSql. A failure shows either as false plus lastError or as a
 * thrown DbError. Some tests change the process's current folder through a scoped guard, and the
 * PostgreSQL-only tests skip when no test cluster is configured.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "support/BackendTest.h"
#include "support/PgTestCluster.h"

namespace {

// Opening for writing creates a zero-byte file, which the QFile closes on return.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

QString pragma(DbConnection& conn, const QString& name)
{
    QSqlQuery q(conn.database());
    if (!q.exec(QStringLiteral("PRAGMA ") + name) || !q.next())
        return QStringLiteral("<failed>");
    return q.value(0).toString();
}

// Sets the current folder and restores the old one when the scope ends, even after a failed
// ASSERT, so later tests do not run inside a removed temporary folder.
class CurrentDir {
public:
    explicit CurrentDir(const QString& dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentDir() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

}  // namespace

TEST(DbConnectionSqlite, RelativeDataSourceWalAndBusyTimeout)
{
    // One database lies under program/data and is reached through a data link file with a relative
    // path; the other lies in elsewhere. The current folder is set to elsewhere, so a path taken
    // from the file's folder and one taken from the current folder point at different files.
    QTemporaryDir program, elsewhere;
    ASSERT_TRUE(QDir(program.path()).mkpath(QStringLiteral("data")));
    ASSERT_TRUE(CreateSqliteDatabase(program.filePath(QStringLiteral("data/inv.db"))));
    ASSERT_TRUE(CreateSqliteDatabase(elsewhere.filePath(QStringLiteral("plain.db"))));
    ASSERT_TRUE(DataLinkFile::write(program.filePath(QStringLiteral("DataConnect.udl")),
                                    QStringLiteral("Provider=SQLite;Data Source=data/inv.db"), nullptr));
    CurrentDir cd(elsewhere.path());

    // through the data link file: relative to the file's folder
    DbConnection viaUdl;
    viaUdl.setConnectionString(QStringLiteral("FILE NAME=") + program.filePath(QStringLiteral("DataConnect.udl")));
    ASSERT_TRUE(viaUdl.open()) << viaUdl.lastError().toStdString();
    EXPECT_EQ(viaUdl.driverName(), QStringLiteral("QSQLITE"));
    // Canonical paths are compared so that different spellings of the same file still match.
    EXPECT_EQ(QFileInfo(viaUdl.database().databaseName()).canonicalFilePath(),
              QFileInfo(program.filePath(QStringLiteral("data/inv.db"))).canonicalFilePath());
    // The open must have set WAL journaling and a busy timeout of 5000 milliseconds.
    EXPECT_EQ(pragma(viaUdl, QStringLiteral("journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(pragma(viaUdl, QStringLiteral("busy_timeout")), QStringLiteral("5000"));
    EXPECT_EQ(pragma(viaUdl, QStringLiteral("synchronous")), QStringLiteral("1"));  // NORMAL

    // a direct init string: relative to the current folder
    DbConnection direct;
    direct.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=plain.db"));
    ASSERT_TRUE(direct.open()) << direct.lastError().toStdString();
    EXPECT_EQ(QFileInfo(direct.database().databaseName()).canonicalFilePath(),
              QFileInfo(elsewhere.filePath(QStringLiteral("plain.db"))).canonicalFilePath());

    // both connections live side by side under their own names
    EXPECT_NE(viaUdl.database().connectionName(), direct.database().connectionName());
    direct.close();
    EXPECT_FALSE(direct.isOpen());
    EXPECT_TRUE(viaUdl.isOpen());
}

TEST(DbConnectionSqlite, FileThatIsNoDatabaseFailsTheOpen)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("text.db")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not empty, so the file passes the empty check and fails in SQLite
    // itself.
    f.write(QByteArray(4096, 'x'));
    f.close();
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + f.fileName());
    EXPECT_FALSE(conn.open());
    EXPECT_TRUE(conn.lastError().contains(QStringLiteral("not a database"))) << conn.lastError().toStdString();
}

TEST(DbConnectionSqlite, EmptyFileIsRefusedLikeAMissingOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.db"));
    touch(path);
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    EXPECT_FALSE(conn.open());
    EXPECT_TRUE(conn.lastError().contains(QStringLiteral("empty"))) << conn.lastError().toStdString();
    // The empty file was refused before SQLite could write a database header into it.
    EXPECT_EQ(QFileInfo(path).size(), 0);  // left as it was, not made a database
}

namespace {

// A database file with one table t(k) holding the single row k = value.
void makeDatabase(const QString& path, int value)
{
    // The connection name comes from the path, so helper connections to different files do not
    // clash. The inner scope drops the QSqlDatabase handle before removeDatabase, as Qt requires.
    const QString name = QStringLiteral("make_") + path;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE t (k INTEGER)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO t VALUES (%1)").arg(value)));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Returns -1 when the file cannot be opened or the table read, so a broken file shows as -1 rather
// than as a row value.
int valueIn(const QString& path)
{
    const QString name = QStringLiteral("read_") + path;
    int value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT k FROM t")) && q.next())
                value = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

}  // namespace

// The file deleted or replaced under the open connection: a write goes to
// the file the path names now, or fails; never into the file that is gone.
TEST(DbConnectionSqlite, FileReplacedOrDeletedWhileOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inv.db"));
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    makeDatabase(path, 1);
    makeDatabase(copy, 10);
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
    DbQuery q(&conn);
    q.setSql(QStringLiteral("UPDATE t SET k = k + 1"));
    // One row is changed, so k goes from 1 to 2.
    EXPECT_EQ(q.execSql(), 1);
    EXPECT_EQ(valueIn(path), 2);

    // replaced by another file (a restored copy): the write lands in it
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(copy, path));
    EXPECT_EQ(q.execSql(), 1);
    EXPECT_EQ(valueIn(path), 11);
    // a transaction begun on the new file works as well
    ASSERT_TRUE(conn.beginTrans()) << conn.lastError().toStdString();
    EXPECT_EQ(q.execSql(), 1);
    ASSERT_TRUE(conn.commitTrans()) << conn.lastError().toStdString();
    EXPECT_EQ(valueIn(path), 12);

    // deleted: the write fails with the missing file's message
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_THROW(q.execSql(), DbError);
    EXPECT_FALSE(conn.beginTrans());
    EXPECT_TRUE(conn.lastError().contains(QStringLiteral("does not exist"))) << conn.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));

    // replaced in the middle of a transaction: the commit fails, and
    // nothing of the transaction is in either file
    makeDatabase(path, 20);
    const QString gone = dir.filePath(QStringLiteral("gone.db"));
    // The update in this transaction sets 21 in the file that is then renamed to gone; a new file
    // holding 30 takes the path.
    ASSERT_TRUE(conn.beginTrans()) << conn.lastError().toStdString();
    EXPECT_EQ(q.execSql(), 1);
    ASSERT_TRUE(QFile::rename(path, gone));
    makeDatabase(path, 30);
    q.execSql();  // into the transaction on the file that is gone, or refused
    // The failed commit ends the transaction, and neither file holds the change, so gone keeps 20
    // and the path keeps 30.
    EXPECT_FALSE(conn.commitTrans());
    EXPECT_TRUE(conn.lastError().contains(QStringLiteral("replaced"))) << conn.lastError().toStdString();
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(valueIn(path), 30);
    EXPECT_EQ(valueIn(gone), 20);
    // and the next statement works on the file the path names now
    EXPECT_EQ(q.execSql(), 1);
    EXPECT_EQ(valueIn(path), 31);
}

TEST(DbValueToText, TextForms)
{
    struct Case {
        QVariant value;
        QString text;
    };
    // Null and typed-null values give empty text. Doubles use the shortest form that reads back
    // the same, with no trailing ".0" and no exponent for 100000000; 0.1 + 0.2 shows full
    // precision is kept. Date-times print as "yyyy-MM-dd HH:mm:ss" and dates as "yyyy-MM-dd".
    const Case cases[] = {
        {QVariant(), ""},
        {QVariant(QMetaType(QMetaType::Double)), ""},
        {23.456, "23.456"},
        {100.0, "100"},
        {1234567.5, "1234567.5"},
        {100000000.0, "100000000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.5, "-0.5"},
        {42, "42"},
        {Q_INT64_C(12345678901234), "12345678901234"},
        {QDateTime(QDate(2024, 2, 29), QTime(7, 8, 9)), "2024-02-29 07:08:09"},
        {QDate(2024, 1, 5), "2024-01-05"},
        {QStringLiteral("发票 01"), "发票 01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DbValueToText(c.value), c.text) << c.text.toStdString();
}

class DbQueryTest : public BackendTest {
protected:
    // Every value is bound. The receive time is fixed, and the sum defaults to 0.0.
    void insert(const QString& key, const QString& saleName, int status, const QVariant& sum = 0.0)
    {
        db->exec(QStringLiteral("INSERT INTO InvoiceMaster (FIndexId, FSaleName, FStatus, FNoTaxSum, FRecivetime) "
                                "VALUES (:k, :s, :st, :sum, :t)"),
                 {{":k", key}, {":s", saleName}, {":st", status}, {":sum", sum}, {":t", "2024-05-06 07:08:09"}});
    }
};

TEST_P(DbQueryTest, BoundValuesStayLiteral)
{
    // The names hold quotes, LIKE wildcards, colon-prefixed text and text shaped like SQL; each
    // must match exactly one row by plain comparison.
    const QStringList names = {"O'Brien \"&\" Co", "100% _x_", "a:b :k; --", "华为'); DROP TABLE InvoiceMaster;--"};
    for (int i = 0; i < names.size(); ++i)
        insert(QStringLiteral("K%1").arg(i), names[i], 0);
    DbQuery q(&db->conn());
    for (const QString& name : names) {
        q.setSql(QStringLiteral("SELECT FIndexId, FSaleName FROM InvoiceMaster WHERE FSaleName = :n"));
        // The name is bound without a colon here and with one below, and both forms are accepted.
        q.bindValue(QStringLiteral("n"), name);
        q.open();
        ASSERT_FALSE(q.eof()) << name.toStdString();
        EXPECT_EQ(q.fieldAsString(QStringLiteral("FSaleName")), name);
        q.next();
        EXPECT_TRUE(q.eof());
    }
    // a percent sign inside a bound pattern is a wildcard of like, never SQL
    q.setSql(QStringLiteral("SELECT COUNT(*) AS n FROM InvoiceMaster WHERE FSaleName LIKE :p AND FIndexId <> :k"));
    // The pattern matches names holding an apostrophe, which are K0 and K3. Leaving out K3 gives
    // 1, and the total of 4 shows no row was lost.
    q.bindValue(QStringLiteral(":p"), QStringLiteral("%'%"));
    q.bindValue(QStringLiteral(":k"), QStringLiteral("K3"));
    q.open();
    EXPECT_EQ(q.fieldAsString(QStringLiteral("n")), QStringLiteral("1"));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 4);
    // one name used twice, and a bound name the statement does not use
    q.setSql(QStringLiteral("SELECT COUNT(*) AS n FROM InvoiceMaster WHERE FSaleName = :n OR FIndexId = :n "
                            "OR FIndexId = :k"));
    // :n is given K0, which matches no name but matches FIndexId K0; :k matches K1, so the count
    // is 2. The binding unknown to the statement is ignored.
    q.bindValue(QStringLiteral(":unused"), QStringLiteral("x"));
    q.bindValue(QStringLiteral(":n"), QStringLiteral("K0"));
    q.bindValue(QStringLiteral(":k"), QStringLiteral("K1"));
    q.open();
    EXPECT_EQ(q.fieldAsString(QStringLiteral("n")), QStringLiteral("2"));
    // a bound name that is only the start of a name the statement uses
    q.setSql(QStringLiteral("SELECT COUNT(*) AS n FROM InvoiceMaster WHERE FIndexId = :k2"));
    q.bindValue(QStringLiteral(":k"), QStringLiteral("K0"));
    // A result of 1 shows :k was not put into the front of :k2, which would have matched nothing.
    q.bindValue(QStringLiteral(":k2"), QStringLiteral("K1"));
    q.open();
    EXPECT_EQ(q.fieldAsString(QStringLiteral("n")), QStringLiteral("1"));
}

TEST_P(DbQueryTest, AffectedRowCounts)
{
    DbQuery q(&db->conn());
    for (int i = 0; i < 3; ++i)
        insert(QStringLiteral("K%1").arg(i), QStringLiteral("s"), i == 2 ? 3 : 0);
    struct Step {
        QString sql;
        SqlParams params;
        int rows;
    };
    // The first step changes K0 and K1. The second names no row. K2 fails the status check. The
    // lowercase "k0" still deletes the K0 row, so key comparison is expected to ignore case on
    // both backends. The DDL step reports -1 on SQLite and 0 on PostgreSQL.
    const Step steps[] = {
        {"UPDATE InvoiceMaster SET FStatus = :to WHERE FStatus = :from", {{":to", 1}, {":from", 0}}, 2},
        {"UPDATE InvoiceMaster SET FStatus = :to WHERE FIndexId = :k", {{":to", 2}, {":k", "none"}}, 0},
        {"UPDATE InvoiceMaster SET FStatus = 2 WHERE FIndexId = :k AND FStatus < 3", {{":k", "K2"}}, 0},
        {"DELETE FROM InvoiceMaster WHERE FIndexId = :k", {{":k", "k0"}}, 1},
        // changes no rows: must not report the delete's count again
        {"CREATE TABLE scratch_rows (a integer)", {}, pg() ? 0 : -1},
    };
    for (const Step& s : steps) {
        q.setSql(s.sql);
        for (const auto& p : s.params)
            q.bindValue(p.first, p.second);
        EXPECT_EQ(q.execSql(), s.rows) << s.sql.toStdString();
    }
}

TEST_P(DbQueryTest, TransactionGuardRollsBackUnlessCommitted)
{
    insert(QStringLiteral("K1"), QStringLiteral("s"), 0);
    DbConnection& conn = db->conn();
    {
        // Leaving the scope without commit rolls the delete back.
        DbTransaction t(conn);
        EXPECT_TRUE(conn.inTransaction());
        db->exec(QStringLiteral("DELETE FROM InvoiceMaster WHERE FIndexId = :k"), {{":k", "K1"}});
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 0);
    }
    EXPECT_FALSE(conn.inTransaction());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 1);
    // An exception that leaves the scope rolls back too.
    try {
        DbTransaction t(conn);
        db->exec(QStringLiteral("DELETE FROM InvoiceMaster"));
        throw DbError(QStringLiteral("handler failed"));
    } catch (const DbError&) {
    }
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 1);
    {
        DbTransaction t(conn);
        db->exec(QStringLiteral("DELETE FROM InvoiceMaster"));
        // Only commit makes the delete stay.
        t.commit();
    }
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 0);
}

TEST_P(DbQueryTest, ClosedDatasetAndFailedStatements)
{
    DbQuery q(&db->conn());
    q.setSql(QStringLiteral("SELECT * FROM NoSuchTable"));
    // first on a statement that cannot run throws as well, not only open.
    EXPECT_THROW(q.first(), DbError);
    try {
        q.open();
        ADD_FAILURE() << "open of a missing table succeeded";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("nosuchtable"), Qt::CaseInsensitive)) << e.what();
    }
    // The failed open leaves the data set closed, so first throws the fixed closed-data-set
    // message.
    try {
        q.first();
        ADD_FAILURE() << "first on a closed data set succeeded";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
    // A closed data set reports eof, and reading a field from it throws.
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.fieldAsString(QStringLiteral("x")), DbError);
    q.setSql(QStringLiteral("UPDATE NoSuchTable SET x = 1"));
    EXPECT_THROW(q.execSql(), DbError);
}

TEST_P(DbQueryTest, FieldsByNameAndTextForms)
{
    // The 20-character key is written as two joined literals.
    insert(QStringLiteral("044001900111"
                          "00012345"),
           QStringLiteral("Acme"), 3, 1234567.5);
    insert(QStringLiteral("K2"), QStringLiteral("b"), 0, 100.0);
    insert(QStringLiteral("K3"), QStringLiteral("c"), 0, 23.45);
    DbQuery q(&db->conn());
    q.setSql(QStringLiteral("SELECT * FROM InvoiceMaster ORDER BY FIndexId"));
    q.open();
    ASSERT_FALSE(q.eof());
    // Field names are matched regardless of case.
    for (const char* name : {"FIndexId", "findexid", "FINDEXID", "FindexID"})
        EXPECT_EQ(q.fieldAsString(QString::fromLatin1(name)), QStringLiteral("04400190011100012345")) << name;
    EXPECT_TRUE(q.hasField(QStringLiteral("fsalename")));
    EXPECT_FALSE(q.hasField(QStringLiteral("FNoSuchColumn")));
    EXPECT_THROW(q.fieldAsString(QStringLiteral("FNoSuchColumn")), DbError);
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FNoTaxSum")), QStringLiteral("1234567.5"));
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FStatus")), QStringLiteral("3"));
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FRecivetime")), QStringLiteral("2024-05-06 07:08:09"));
    // A NULL column reads as an empty string.
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FCustOrderId")), QString());
    q.next();
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FNoTaxSum")), QStringLiteral("100"));
    q.next();
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FNoTaxSum")), QStringLiteral("23.45"));
    q.next();
    EXPECT_TRUE(q.eof());
    // After the last row a field reads as empty rather than throwing.
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FIndexId")), QString());
    // back to the first row of a forward-only result
    q.first();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FSaleName")), QStringLiteral("Acme"));
}

TEST_P(DbQueryTest, QueryOnClosedConnectionOpensIt)
{
    insert(QStringLiteral("K1"), QStringLiteral("s"), 0);
    DbQuery q(&db->conn());
    q.setSql(QStringLiteral("SELECT FIndexId FROM InvoiceMaster"));
    q.open();
    ASSERT_FALSE(q.eof());
    db->conn().close();
    EXPECT_FALSE(db->conn().isOpen());
    // Closing the connection also closes the query's result set; open then reopens the connection.
    EXPECT_FALSE(q.isActive());  // the closed connection took the result set with it
    q.open();
    EXPECT_TRUE(db->conn().isOpen());
    EXPECT_EQ(q.fieldAsString(QStringLiteral("FIndexId")), QStringLiteral("K1"));
    db->conn().close();
    q.setSql(QStringLiteral("UPDATE InvoiceMaster SET FStatus = 1"));
    // execSql on a closed connection reopens it as well.
    EXPECT_EQ(q.execSql(), 1);
    // a transaction after a reconnecting read opens the connection too
    db->conn().close();
    EXPECT_TRUE(db->conn().beginTrans()) << db->conn().lastError().toStdString();
    EXPECT_TRUE(db->conn().rollbackTrans());
}

// Each TEST_P runs once per backend, with test names given by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, DbQueryTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

TEST(DbConnectionPostgres, OpensThroughTheUnixSocketAndReportsRefusals)
{
    if (!TestDb::postgresAvailable())
        GTEST_SKIP() << "PostgreSQL test cluster not configured";
    DbConnection conn;
    conn.setConnectionString(PgTestCluster::initString(QStringLiteral("postgres")));
    ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
    EXPECT_EQ(conn.driverName(), QStringLiteral("QPSQL"));
    DbQuery q(&conn);
    // The value is bound as text and cast, and its text form drops the trailing zero without
    // passing through a double. "AMOUNT" finds the column even though it is named in lowercase.
    q.setSql(QStringLiteral("SELECT CAST(:v AS numeric(18,2)) AS amount"));
    q.bindValue(QStringLiteral(":v"), QStringLiteral("12345678901234.10"));
    q.open();
    // numeric text is exact, without the float round trip
    EXPECT_EQ(q.fieldAsString(QStringLiteral("AMOUNT")), QStringLiteral("12345678901234.1"));

    DbConnection refused;
    refused.setConnectionString(PgTestCluster::initString(QStringLiteral("no_such_database_here")));
    EXPECT_FALSE(refused.open());
    // The refusal's message names the database that was asked for.
    EXPECT_TRUE(refused.lastError().contains(QStringLiteral("no_such_database_here")))
        << refused.lastError().toStdString();
}

// Another session's lock ends a waiting statement after the same time as
// SQLite's busy timeout, with the statement's ordinary error.
TEST(DbConnectionPostgres, LockWaitEndsWithAnError)
{
    if (!TestDb::postgresAvailable())
        GTEST_SKIP() << "PostgreSQL test cluster not configured";
    TestDb db(TestBackend::PostgreSQL);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    DbConnection holder;
    holder.setConnectionString(db.initString());
    ASSERT_TRUE(holder.open()) << holder.lastError().toStdString();
    ASSERT_TRUE(holder.beginTrans());
    DbQuery lock(&holder);
    // The holder keeps the exclusive lock inside its open transaction until the rollback at the
    // end.
    lock.setSql(QStringLiteral("LOCK TABLE InvoiceMaster IN ACCESS EXCLUSIVE MODE"));
    lock.execSql();

    DbConnection waiter;
    waiter.setConnectionString(db.initString());
    ASSERT_TRUE(waiter.open()) << waiter.lastError().toStdString();
    DbQuery q(&waiter);
    q.setSql(QStringLiteral("SHOW lock_timeout"));
    q.open();
    // The waiter's lock timeout must be 5s, the same time as SQLite's 5000 millisecond busy
    // timeout.
    EXPECT_EQ(q.fieldAsString(0), QStringLiteral("5s"));
    q.setSql(QStringLiteral("SELECT count(*) FROM InvoiceMaster"));
    try {
        // The read waits on the lock and must then throw a DbError whose message mentions the
        // lock.
        q.open();
        ADD_FAILURE() << "the locked table was read";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("lock"))) << e.message().toStdString();
    }
    holder.rollbackTrans();
}
