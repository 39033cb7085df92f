/*
 * Checks the demo-data tool against both backends and as a separate program. The parameterised
 * tests fill a fresh TestDb per backend and query it through count. The plain tests check the
 * written SysConfig.ini and DataConnect.udl, and run the built fprz-demodb executable on a
 * temporary folder, reading results back through the data link it leaves.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"
#include "platform/text/ProfileFile.h"
#include "support/BackendTest.h"
#include "tools/demodb/DemoDb.h"

namespace {

class DemoDbTest : public BackendTest {
protected:
    // Returns the first column of the first row as an int; no row gives 0.
    int count(const QString& sql, const SqlParams& params = {}) { return db->scalar(sql, params).toInt(); }
};

}  // namespace

TEST_P(DemoDbTest, DemoSetHasTheFormsTheProgramReliesOn)
{
    DemoDb::Options options;
    options.invoices = 150;
    options.today = QDate(2024, 3, 15);
    // With now at 08:00, any invoice received later that day would show up in the future check
    // below.
    options.now = QDateTime(options.today, QTime(8, 0));  // early in the day: nothing may come later
    QString error;
    ASSERT_TRUE(DemoDb::fillDemo(db->conn(), options, &error)) << error.toStdString();

    const int total = count("SELECT COUNT(*) FROM InvoiceMaster");
    EXPECT_EQ(total, 150);
    struct Check {
        const char* what;
        QString sql;
        SqlParams params;
        int expected;  // -1: at least one
    };
    // The first two rows together require exactly the statuses 0, 1, 2, 3, 4 and 7, each at least
    // once. In the remarks row the C++ literal holds backslash, r, backslash, n as four
    // characters, and ESCAPE '!' keeps the backslashes ordinary in LIKE, so it matches that text
    // rather than a real line break. The two month rows bound every receipt to the previous and
    // the current month.
    const Check checks[] = {
        {"six statuses", "SELECT COUNT(DISTINCT FStatus) FROM InvoiceMaster", {}, 6},
        {"no other status", "SELECT COUNT(*) FROM InvoiceMaster WHERE FStatus NOT IN (0, 1, 2, 3, 4, 7)", {}, 0},
        {"key is code + number", "SELECT COUNT(*) FROM InvoiceMaster WHERE FIndexId <> FInvCode || FInvNumber", {}, 0},
        {"keys unique", "SELECT COUNT(DISTINCT FIndexId) FROM InvoiceMaster", {}, total},
        {"numbers of 8 digits", "SELECT COUNT(*) FROM InvoiceMaster WHERE length(FInvNumber) <> 8", {}, 0},
        {"leading zeros", "SELECT COUNT(*) FROM InvoiceMaster WHERE FInvNumber LIKE '0%'", {}, -1},
        {"codes of 10 or 12", "SELECT COUNT(*) FROM InvoiceMaster WHERE length(FInvCode) NOT IN (10, 12)", {}, 0},
        {"10-digit codes", "SELECT COUNT(*) FROM InvoiceMaster WHERE length(FInvCode) = 10", {}, -1},
        {"12-digit codes", "SELECT COUNT(*) FROM InvoiceMaster WHERE length(FInvCode) = 12", {}, -1},
        {"18-char tax ids",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE length(FSaleTaxID) <> 18 OR length(FCustTaxID) <> 18",
         {},
         0},
        {"equal cipher lines",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE length(FMM1) = 0 OR length(FMM1) <> length(FMM2) "
         "OR length(FMM1) <> length(FMM3) OR length(FMM1) <> length(FMM4)",
         {},
         0},
        {"goods lines for every invoice",
         "SELECT COUNT(*) FROM InvoiceMaster m WHERE NOT EXISTS "
         "(SELECT 1 FROM InvoiceDetail d WHERE d.FIndexId = m.FIndexId)",
         {},
         0},
        {"item list iff flag",
         "SELECT COUNT(*) FROM InvoiceMaster m WHERE (CASE WHEN FItemsFlag = :yes THEN 1 ELSE 0 END) <> "
         "(CASE WHEN EXISTS (SELECT 1 FROM InvoiceList l WHERE l.FIndexId = m.FIndexId) THEN 1 ELSE 0 END)",
         {{":yes", "是"}},
         0},
        {"flag is 是 or 否",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE FItemsFlag NOT IN (:yes, :no)",
         {{":yes", "是"}, {":no", "否"}},
         0},
        {"some item lists", "SELECT COUNT(*) FROM InvoiceMaster WHERE FItemsFlag = :yes", {{":yes", "是"}}, -1},
        {"one cancelled", "SELECT COUNT(*) FROM InvoiceMaster WHERE FIsCancle = :one", {{":one", "1"}}, 1},
        {"the cancelled one is new",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE FIsCancle = :one AND FStatus = 0",
         {{":one", "1"}},
         1},
        {"nothing received in the future",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE FRecivetime > :now",
         {{":now", "2024-03-15 08:00:00"}},
         0},
        {"remarks with line breaks",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE FRemark LIKE :p ESCAPE '!'",
         {{":p", "%\\r\\n%"}},
         -1},
        {"received in this and the previous month",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE FRecivetime >= :from AND FRecivetime <= :to",
         {{":from", "2024-02-01 00:00:00"}, {":to", "2024-03-31 23:59:59"}},
         total},
        {"some in the previous month",
         "SELECT COUNT(*) FROM InvoiceMaster WHERE FRecivetime < :d",
         {{":d", "2024-03-01 00:00:00"}},
         -1},
        {"admin with the empty password",
         "SELECT COUNT(*) FROM UserInfo WHERE userid = :id AND (UserPassword IS NULL OR UserPassword = :e)",
         {{":id", "admin"}, {":e", ""}},
         1},
    };
    // Each failure carries the check's label, so the broken rule is named.
    for (const Check& c : checks) {
        const int n = count(c.sql, c.params);
        if (c.expected < 0)
            EXPECT_GT(n, 0) << c.what;
        else
            EXPECT_EQ(n, c.expected) << c.what;
    }

    // Chinese names and goods, as a reader sees them
    DbQuery q(&db->conn());
    q.setSql("SELECT FSaleName, FMainGoodsName, FNoTaxSum FROM InvoiceMaster");
    q.open();
    // Each seller and main goods name must contain at least one Han character.
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    // Amounts are plain decimals with at most two places: 1234.5 passes, while 1234.567 and -3 do
    // not.
    const QRegularExpression amount(QStringLiteral("^\\d+(\\.\\d{1,2})?$"));
    // ASSERT stops at the first bad row rather than reporting every one.
    for (; !q.eof(); q.next()) {
        ASSERT_TRUE(han.match(q.fieldAsString("FSaleName")).hasMatch());
        ASSERT_TRUE(han.match(q.fieldAsString("FMainGoodsName")).hasMatch());
        ASSERT_TRUE(amount.match(q.fieldAsString("FNoTaxSum")).hasMatch())
            << q.fieldAsString("FNoTaxSum").toStdString();
    }
}

TEST_P(DemoDbTest, TextComparesWithoutRegardToCase)
{
    DemoDb::Invoice inv = DemoDb::makeInvoice(7, 1, QDateTime(QDate(2024, 3, 1), QTime(9, 0)), 0);
    // Mixed case in the name and lower-case letters in the code let each query below search with
    // the other case.
    inv.saleName = QStringLiteral("Acme Trading 华东 Ltd");
    inv.invCode = QStringLiteral("ab12345678");
    QString error;
    ASSERT_TRUE(DemoDb::insertInvoice(db->conn(), inv, &error)) << error.toStdString();
    struct Case {
        QString sql;
        QString value;
    };
    // Equality, LIKE and the key in both tables must all ignore case; the Chinese characters have
    // no case and must match as they are.
    const Case cases[] = {
        {"SELECT COUNT(*) FROM InvoiceMaster WHERE FSaleName = :x", "ACME TRADING 华东 LTD"},
        {"SELECT COUNT(*) FROM InvoiceMaster WHERE FSaleName LIKE :x", "%trading 华东%"},
        {"SELECT COUNT(*) FROM InvoiceMaster WHERE FIndexId = :x", inv.indexId().toUpper()},
        {"SELECT COUNT(DISTINCT FIndexId) FROM InvoiceDetail WHERE FIndexId = :x", inv.indexId().toUpper()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count(c.sql, {{":x", c.value}}), 1) << c.sql.toStdString();
    // Case-insensitive equality still compares whole values, so a prefix of the name finds
    // nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM InvoiceMaster WHERE FSaleName = :x", {{":x", "Acme Trading"}}), 0);
}

TEST_P(DemoDbTest, GeneratesBenchmarkInvoicesInOneGo)
{
    const QDateTime from(QDate(2024, 5, 1), QTime(0, 0));
    const QDateTime to(QDate(2024, 5, 31), QTime(23, 59, 59));
    QString error;
    // Two batches over the same May range: 2000 with status 7 and 500 with status 1.
    ASSERT_TRUE(DemoDb::generateInvoices(db->conn(), 2000, 7, from, to, 99, &error)) << error.toStdString();
    ASSERT_TRUE(DemoDb::generateInvoices(db->conn(), 500, 1, from, to, 99, &error)) << error.toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM InvoiceMaster WHERE FStatus = 7"), 2000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM InvoiceMaster WHERE FStatus = 1"), 500);
    // 2500 distinct keys means the second batch repeated no key of the first.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT FIndexId) FROM InvoiceMaster"), 2500);
    EXPECT_EQ(count("SELECT COUNT(*) FROM InvoiceMaster WHERE FRecivetime BETWEEN :a AND :b",
                    {{":a", "2024-05-01 00:00:00"}, {":b", "2024-05-31 23:59:59"}}),
              2500);
    // No transaction is left open after generating.
    EXPECT_FALSE(db->conn().inTransaction());

    // the same seed and serial give the same invoice
    const auto a = DemoDb::makeInvoice(5, 42, from, 0), b = DemoDb::makeInvoice(5, 42, from, 0);
    EXPECT_EQ(a.indexId(), b.indexId());
    EXPECT_EQ(a.saleName, b.saleName);
    EXPECT_EQ(a.noTaxSum, b.noTaxSum);
}

// Every TEST_P above runs once per backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, DemoDbTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

TEST(DemoConfig, WritesGbkSettingsAndAWindowsDataLink)
{
    QTemporaryDir dir;
    const QString init = QStringLiteral("Provider=SQLite;Data Source=invoice.db");
    QString error;
    ASSERT_TRUE(DemoDb::writeDemoConfig(dir.path(), init, &error)) << error.toStdString();
    const QString ini = dir.filePath(QStringLiteral("SysConfig.ini"));
    QFile raw(ini);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Checked on raw bytes, so the buyer name must be stored GBK-encoded, not as UTF-8.
    EXPECT_TRUE(raw.readAll().contains(Gbk::fromUnicode(QStringLiteral("GouFMc=") + DemoDb::demoBuyerName())));
    EXPECT_EQ(ProfileFile::read(ini, "BuyerInfo", "GouFSh"), DemoDb::demoBuyerTaxId());
    EXPECT_EQ(ProfileFile::read(ini, "BuyerInfo", "RenZhen"), QStringLiteral("Korvane"));
    EXPECT_EQ(ProfileFile::read(ini, "System", "UserId"), QStringLiteral("admin"));
    // three digits per byte: b div 32, (b mod 32) div 8, b mod 8
    const QString digits = ProfileFile::read(ini, "BuyerInfo", "GouFMailPsd");
    // Each byte takes three digits, so a length not divisible by three cannot be decoded.
    ASSERT_EQ(digits.size() % 3, 0);
    QByteArray bytes;
    for (int i = 0; i < digits.size(); i += 3)
        bytes += char(digits[i].digitValue() * 32 + digits[i + 1].digitValue() * 8 + digits[i + 2].digitValue());
    EXPECT_EQ(QString::fromLatin1(bytes), DemoDb::demoMailPassword());

    QString read;
    ASSERT_TRUE(DataLinkFile::read(dir.filePath(QStringLiteral("DataConnect.udl")), &read, &error));
    // The data link must give back the init string unchanged.
    EXPECT_EQ(read, init);
}

TEST(DemoDbTool, BuildsAProgramFolderOnceAndLeavesItAfterwards)
{
    const QString exe = QStringLiteral(FPRZ_BINARY_DIR "/tools/demodb/fprz-demodb");
    ASSERT_TRUE(QFile::exists(exe)) << "build the fprz-demodb target first";
    QTemporaryDir dir;
    // A non-ASCII folder name checks that the tool and the data link handle such paths.
    const QString folder = dir.filePath(QStringLiteral("程序"));
    // Runs the tool on the folder with up to two minutes to finish, expects exit code 0 and
    // returns its standard output.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(exe, QStringList{QStringLiteral("--folder"), folder} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    run({"--invoices", "40"});
    // Opens a fresh connection through the folder's DataConnect.udl each time, so it reads what
    // the tool left on disk.
    const auto countIn = [&](const QString& where) {
        DbConnection conn;
        conn.setConnectionString(QStringLiteral("FILE NAME=") + folder + QStringLiteral("/DataConnect.udl"));
        EXPECT_TRUE(conn.open()) << conn.lastError().toStdString();
        DbQuery q(&conn);
        q.setSql(QStringLiteral("SELECT COUNT(*) AS n FROM InvoiceMaster WHERE ") + where);
        q.open();
        return q.fieldAsString("n").toInt();
    };
    EXPECT_EQ(countIn("1 = 1"), 40);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/SysConfig.ini")));
    EXPECT_TRUE(QDir(folder + QStringLiteral("/database")).exists());

    // A second run on the same folder adds 25 to the 40 already there instead of rebuilding it,
    // and reports the existing count in its output.
    const QString second = run({"--generate", "25", "--status", "3"});
    EXPECT_TRUE(second.contains(QStringLiteral("already holds 40"))) << second.toStdString();
    EXPECT_EQ(countIn("1 = 1"), 65);

    QProcess bad;
    bad.start(exe, {QStringLiteral("--folder"), folder, QStringLiteral("--generate"), QStringLiteral("5"),
                    QStringLiteral("--status"), QStringLiteral("5")});
    ASSERT_TRUE(bad.waitForFinished(60000));
    // Status 5 must make the tool fail without adding any invoice, so the count stays at 65.
    EXPECT_NE(bad.exitCode(), 0);
    EXPECT_EQ(countIn("1 = 1"), 65);
}

TEST(DemoDbTool, KeepsAPostgreSqlPasswordOutOfTheDataLinkFile)
{
    if (!TestDb::postgresAvailable())
        GTEST_SKIP() << "PostgreSQL test cluster not configured (FPRZ_PG_DIR)";
    TestDb pg(TestBackend::PostgreSQL);
    ASSERT_TRUE(pg.ok()) << pg.error().toStdString();
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(FPRZ_BINARY_DIR "/tools/demodb/fprz-demodb"),
            {QStringLiteral("--folder"), dir.path(), QStringLiteral("--invoices"), QStringLiteral("10"),
             QStringLiteral("--pg"), pg.initString() + QStringLiteral(";Password=s3cret")});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The tool's output must mention a .pgpass file.
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral(".pgpass")));
    // The ten invoices must land in the cluster database that the TestDb created.
    EXPECT_EQ(pg.scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 10);
    QString written, error;
    ASSERT_TRUE(DataLinkFile::read(dir.filePath(QStringLiteral("DataConnect.udl")), &written, &error));
    // The written data link equals the init string without the appended password.
    EXPECT_EQ(written, pg.initString());
}
