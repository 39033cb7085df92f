// The Firebird client layer on a real embedded database.

#include "CertFixture.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// translate replaces each :name outside quotes with a ? marker and appends the name to the list,
// upper-cased, in order of appearance. Text inside single or double quotes stays as it is, colons
// included. A name used twice is listed twice, so binding by position gives every marker its
// value.
TEST(FbQueryTranslate, NamedParametersBecomeMarkersOutsideQuotes)
{
    const struct {
        const char* sql;
        const char* expected;
        QStringList names;
    } cases[] = {
        {"select FPHM from T where XHFNSRDJH=:t1 and FPLB=:t2 and FPHM=:t3 ",
         "select FPHM from T where XHFNSRDJH=? and FPLB=? and FPHM=? ",
         {"T1", "T2", "T3"}},
        {"values(:QYBM,:NSRDJH)", "values(?,?)", {"QYBM", "NSRDJH"}},
        {"select ':t1', \"A:B\" from T where x = :Key", "select ':t1', \"A:B\" from T where x = ?", {"KEY"}},
        {"select 1 from T where a=:t1 or b=:t1", "select 1 from T where a=? or b=?", {"T1", "T1"}},
    };
    // Each case starts from an empty list, so the comparison covers only the names of this one
    // statement.
    for (const auto& c : cases) {
        QStringList names;
        EXPECT_EQ(FbQuery::translate(QString::fromUtf8(c.sql), &names), QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

// FitsGb2312 reports whether every character of the text has a code in GB 2312. ASCII, common
// Chinese and full-width punctuation pass. Characters that exist only in GBK, private-use
// characters and the euro sign fail. An empty text fits.
TEST(FitsGb2312, OnlyTextsTheCharacterSetHolds)
{
    const struct {
        const char* text;
        bool fits;
    } cases[] = {
        {"91320100MA1N2P3Q4R", true},
        {"南京示例贸易有限公司", true},
        {"（全角）、。", true},
        {"朱镕基", false},  // 镕 is in GBK, not in GB 2312
        {"喆", false},
        {"\xF0\x9F\x98\x80", false},
        {"\xEE\x80\x80", false},  // U+E000, private use: GBK has a code, GB 2312 none
        {"ⅰⅱ", false},            // small Roman numerals: GBK A2A1.., unassigned in GB 2312
        {"ⅠⅡ", true},             // capital ones are in GB 2312
        {"€", false},
        {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitsGb2312(QString::fromUtf8(c.text)), c.fits) << c.text;
}

// Fixture tests take certPath and db from CertTest, and each test opens a fresh attachment to that
// database.
class FbClientTest : public CertTest {};

// The row is written in one transaction and read back through the client. An isql process then
// reads the same row from outside while this attachment is still open.
TEST_F(FbClientTest, Gb2312TextTimestampAndNumberRoundTripAndIsqlReadsThemWhileConnected)
{
    FbDatabase conn;
    FbConnectParams p;
    p.database = certPath;
    // When open fails it returns false and leaves the reason in lastError.
    ASSERT_TRUE(conn.open(p)) << conn.lastError().toStdString();
    FbTransaction tr(conn);
    FbQuery q(conn, tr);
    // A new transaction is idle and starts only when a statement runs.
    EXPECT_FALSE(tr.inTransaction());
    q.setSql(QStringLiteral("insert into TAB_FWSK_RZ(QYBM,FPLB,FPHM,KPRQ,JE,RZJG) values(:a,:b,:c,:d,:e,:f)"));
    q.bindValue(QStringLiteral(":a"), QStringLiteral("南京示例贸易"));
    q.bindValue(QStringLiteral(":b"), QStringLiteral("3200194130"));
    q.bindValue(QStringLiteral(":c"), QStringLiteral("00012345"));
    // A midnight timestamp is written here and read back as "2026-02-28 00:00:00".
    q.bindValue(QStringLiteral(":d"), QDateTime(QDate(2026, 2, 28), QTime(0, 0)));
    q.bindValue(QStringLiteral(":e"), 1234.56);
    q.bindValue(QStringLiteral(":f"), QStringLiteral("99"));
    q.execSql();
    EXPECT_TRUE(tr.inTransaction()) << "the statement starts the transaction";
    tr.commit();
    EXPECT_FALSE(tr.inTransaction());

    q.setSql(QStringLiteral("select QYBM, KPRQ, JE, NIAN from TAB_FWSK_RZ where FPHM=:n"));
    // A parameter name binds with or without its leading colon, as ":a" and "n" both show.
    q.bindValue(QStringLiteral("n"), QStringLiteral("00012345"));
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldAsString(QStringLiteral("QYBM")), QStringLiteral("南京示例贸易"));
    // Field lookup ignores case: "kprq" finds KPRQ.
    EXPECT_EQ(q.fieldAsString(QStringLiteral("kprq")), QStringLiteral("2026-02-28 00:00:00"));
    EXPECT_EQ(q.fieldAsString(QStringLiteral("JE")), QStringLiteral("1234.56"));
    // NIAN was never inserted, so the column is NULL.
    EXPECT_EQ(q.fieldAsString(QStringLiteral("NIAN")), QString()) << "NULL reads as empty text";
    // An unknown column throws instead of reading as empty text, unlike a NULL value or a missing
    // record.
    EXPECT_THROW(q.fieldAsString(QStringLiteral("NOSUCH")), FbError);
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(q.fieldAsString(QStringLiteral("QYBM")), QString()) << "no record: empty text";

    // Our attachment and its read transaction stay open meanwhile.
    ASSERT_TRUE(tr.inTransaction());
    // The exit code starts at -1, so a run that never reports one fails the check.
    int exitCode = -1;
    // The concatenation puts text, number and byte length on one line, so a single contains check
    // covers all three. Six Chinese characters at two bytes each in GB 2312 give octet_length 12.
    const QString out =
        isql(QStringLiteral("select QYBM || '|' || cast(JE as numeric(12,2)) || '|' || octet_length(QYBM) from "
                            "TAB_FWSK_RZ where FPHM = '00012345';\n"),
             &exitCode);
    EXPECT_EQ(exitCode, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("南京示例贸易|1234.56|12"))) << out.toStdString();
}

// One FbQuery and one FbTransaction serve three insert/commit/count rounds.
TEST_F(FbClientTest, PreparedStatementIsReusedAcrossCommitsAndRebindsEachRun)
{
    FbDatabase conn;
    FbConnectParams p;
    p.database = certPath;
    ASSERT_TRUE(conn.open(p));
    FbTransaction tr(conn);
    FbQuery q(conn, tr);
    // Each round adds one row with FPLB 'C', so the count after round i is i+1. For example, i=2
    // expects "3". This assumes the database starts with no such rows.
    for (int i = 0; i < 3; ++i) {
        // Closes the select left open by the previous round before the statement is replaced.
        q.close();
        q.setSql(QStringLiteral("insert into TAB_FWSK_RZ(FPLB,FPHM,RZJG) values(:c,:n,'99')"));
        q.bindValue(QStringLiteral("c"), QStringLiteral("C"));
        q.bindValue(QStringLiteral("n"), QString::number(i));
        q.execSql();
        // After the commit, the select that follows runs in a new transaction started by open.
        tr.commit();
        q.setSql(QStringLiteral("select count(*) as V from TAB_FWSK_RZ where FPLB=:c"));
        q.bindValue(QStringLiteral("c"), QStringLiteral("C"));
        q.open();
        EXPECT_EQ(q.fieldAsString(QStringLiteral("V")), QString::number(i + 1));
    }
    // Replacing the SQL drops the value bound to the earlier statement's :c, so opening without a
    // rebind throws.
    q.setSql(QStringLiteral("select FPHM from TAB_FWSK_RZ where FPLB=:c"));
    EXPECT_THROW(q.open(), FbError) << "a parameter without a value";
}

// A char(n) value comes padded to the column's width: the padding goes, a
// varchar keeps every blank it was given.
TEST_F(FbClientTest, FixedWidthTextLosesItsPaddingVaryingTextKeepsItsBlanks)
{
    FbDatabase conn;
    FbConnectParams p;
    p.database = certPath;
    ASSERT_TRUE(conn.open(p));
    FbTransaction tr(conn);
    FbQuery q(conn, tr);
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"cast('0' as char(4))", "0"}, {"cast(' 0 ' as char(6))", " 0"},   {"cast('南京' as char(6))", "南京"},
        {"cast('' as char(3))", ""},   {"cast('0 ' as varchar(4))", "0 "}, {"cast(' ' as varchar(4))", " "},
    };
    for (const auto& c : cases) {
        // rdb$database has exactly one row, so each select yields exactly one value.
        q.setSql(QStringLiteral("select %1 as V from rdb$database").arg(QString::fromUtf8(c.expression)));
        q.open();
        EXPECT_EQ(q.fieldAsString(QStringLiteral("V")), QString::fromUtf8(c.expected)) << c.expression;
    }
}

// This is the name FitsGb2312 rejects above, and execSql reports the failure as FbError.
TEST_F(FbClientTest, TextOutsideGb2312IsRefusedByTheEngine)
{
    FbDatabase conn;
    FbConnectParams p;
    p.database = certPath;
    ASSERT_TRUE(conn.open(p));
    FbTransaction tr(conn);
    FbQuery q(conn, tr);
    q.setSql(QStringLiteral("insert into TAB_FWSK_RZ(QYBM) values(:a)"));
    q.bindValue(QStringLiteral("a"), QStringLiteral("朱镕基"));
    EXPECT_THROW(q.execSql(), FbError);
}

// Two paths must fail to open: a file that does not exist, and an 8192-byte file of 'x' that is
// not a database.
TEST_F(FbClientTest, MissingFileAndForeignFileFailToOpen)
{
    QTemporaryDir dir;
    const QString foreign = dir.filePath(QStringLiteral("not-a-database.gdb"));
    QFile f(foreign);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
    f.close();
    // A fresh FbDatabase for each path keeps the first failure's lastError from satisfying the
    // second check.
    for (const QString& path : {dir.filePath(QStringLiteral("missing.gdb")), foreign}) {
        FbDatabase conn;
        FbConnectParams p;
        p.database = path;
        EXPECT_FALSE(conn.open(p)) << path.toStdString();
        EXPECT_FALSE(conn.lastError().isEmpty());
        // The error text may name the path but must not carry the connection's password.
        EXPECT_FALSE(conn.lastError().contains(QStringLiteral("qmbr"))) << "no password in the message";
    }
}

}  // namespace

namespace {

// Without FIREBIRD and FIREBIRD_LOCK a program writes its own SuperClassic
// configuration and uses it; isql-fb pointed at it reads the file.
TEST(FbEngineTest, OwnConfigurationWhenTheEnvironmentNamesNone)
{
    QTemporaryDir home;
    const QString file = home.filePath(QStringLiteral("认证.gdb"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    // Pointing the cache at the temporary folder makes the tool write its configuration there, at
    // cache/fprz/firebird.
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(FPRZ_BINARY_DIR "/tools/certdb/fprz-certdb"), {file});
    // Both processes get 60000 ms, since creating a database and starting the engine take time.
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const QString config = home.filePath(QStringLiteral("cache/fprz/firebird"));
    QFile conf(config + QStringLiteral("/firebird.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(conf.readAll().contains("ServerMode = SuperClassic"));

    // The same environment now names that configuration and the lock folder, so isql-fb's engine
    // works with the tool's settings.
    env.insert(QStringLiteral("FIREBIRD"), config);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), FbEngine::sharedLockFolder());
    QProcess isql;
    isql.setProcessEnvironment(env);
    // -ch GB_2312 sets the connection character set, matching the client's text.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("GB_2312"),
                                           QStringLiteral("-user"), QStringLiteral("SYSDBA"), file});
    isql.write("select NSDJH from TAB_RPSB_QYBM;\n");
    // Closing stdin ends isql's input, so it exits after the one query.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(60000));
    EXPECT_TRUE(isql.readAllStandardOutput().contains("91320100MA1N2P3Q4R"))
        << isql.readAllStandardError().toStdString();
}

// The engine's failures as the boxes tell them: the common cause in plain
// Chinese, the engine's own text in brackets after it.
TEST_F(FbClientTest, CommonFailuresAreToldInPlainChinese)
{
    // p is reused: first for the certification database, later pointed at the text file.
    FbConnectParams p;
    p.database = certPath;
    FbDatabase conn;
    ASSERT_TRUE(conn.open(p)) << conn.lastError().toStdString();
    QString missingTable;
    {
        FbTransaction tr(conn);
        FbQuery q(conn, tr);
        q.setSql("select * from TAB_NO_SUCH_TABLE");
        try {
            q.open();
        } catch (const FbError& e) {
            // If open does not throw, missingTable stays empty and the prefix check below fails.
            missingTable = e.message();
        }
    }
    // Expected form: the Chinese cause, a full-width opening bracket, then the engine's own
    // message.
    EXPECT_TRUE(missingTable.startsWith("缺少数据表（")) << missingTable.toStdString();
    EXPECT_TRUE(missingTable.contains("Table unknown")) << missingTable.toStdString();

    // folder() is joined without a separator, so it must end with a slash.
    const QString text = db->folder() + "text.gdb";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    p.database = text;
    FbDatabase other;
    ASSERT_FALSE(other.open(p));
    EXPECT_TRUE(other.lastError().startsWith("文件不是这种数据库（")) << other.lastError().toStdString();
}

}  // namespace

namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // The guard records both whether the variable is set and its value, because qgetenv alone
    // cannot tell an unset variable from an empty one.
    explicit EnvGuard(const char* name) : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {
    }
    ~EnvGuard()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as string literals do.
    const char* m_name;
    bool m_set;
    QByteArray m_value;
};

// Each user's engine locks in a folder of that user's: the runtime folder
// when it is the user's own, else beside the configuration.
TEST(FbEngineTest, LockFolderIsTheUsersOwn)
{
    // Both variables get their old values back when the test ends, however it exits.
    EnvGuard runtime("XDG_RUNTIME_DIR"), cache("XDG_CACHE_HOME");
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("run"));
    const QString foreign = dir.filePath(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(own));
    ASSERT_TRUE(QDir().mkpath(foreign));
    // Another account's runtime folder (one the test cannot give away is
    // left out: only root may change a folder's owner).
    const bool canGiveAway = ::getuid() == 0 && ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    // A fixed cache home makes the fallback path beside the configuration predictable.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    const QString besideConfig = dir.filePath(QStringLiteral("cache/fprz/firebird-lock"));
    const struct {
        QString runtime;
        QString expected;
        bool run;
    } cases[] = {
        {own, own + QStringLiteral("/fprz/firebird-lock"), true},
        {QString(), besideConfig, true},
        {dir.filePath(QStringLiteral("missing")), besideConfig, true},
        {foreign, besideConfig, canGiveAway},
    };
    for (const auto& c : cases) {
        if (!c.run)
            continue;
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        EXPECT_EQ(FbEngine::sharedLockFolder(), c.expected) << c.runtime.toStdString();
        // No case may fall back to the shared system lock folder.
        EXPECT_FALSE(FbEngine::sharedLockFolder().startsWith(QStringLiteral("/tmp/firebird")));
    }
}

// Two accounts, one after the other, each create a certification database
// with the engine's defaults: each engine makes and uses its own lock
// folder, and the second account is not refused the first one's. Run as
// root, the second account is a real other user (nobody); otherwise both
// runs are this user with two runtime folders.
TEST(FbEngineTest, TwoAccountsLockInFoldersOfTheirOwn)
{
    QTemporaryDir first, second;
    // A real second account is used only when running as root with setpriv installed.
    const bool otherUser = ::getuid() == 0 && QFileInfo::exists(QStringLiteral("/usr/bin/setpriv"));
    if (otherUser) {
        // The second home is handed to uid 65534, so that account owns its runtime folder and can
        // create the database and lock files there.
        ASSERT_EQ(::chown(QFile::encodeName(second.path()).constData(), 65534, 65534), 0);
        // The build folder's programs must be reachable by that user.
        ASSERT_TRUE(QFileInfo(QStringLiteral(FPRZ_BINARY_DIR "/tools/certdb/fprz-certdb")).isExecutable());
    }
    // HOME, the runtime folder and the cache all point into the given home, so each run's lock
    // folder is expected at <home>/fprz/firebird-lock.
    const auto run = [&](const QTemporaryDir& home, bool asOther) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("FIREBIRD"));
        env.remove(QStringLiteral("FIREBIRD_LOCK"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        QProcess tool;
        tool.setProcessEnvironment(env);
        const QString certdb = QStringLiteral(FPRZ_BINARY_DIR "/tools/certdb/fprz-certdb");
        const QString file = home.filePath(QStringLiteral("认证.gdb"));
        if (asOther)
            tool.start(QStringLiteral("/usr/bin/setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), certdb, file});
        else
            tool.start(certdb, {file});
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const QDir lock(home.filePath(QStringLiteral("fprz/firebird-lock")));
        // Lock files in the folder show that the engine actually used it.
        EXPECT_FALSE(lock.entryList(QDir::Files).isEmpty())
            << "the engine's lock files lie in " << lock.path().toStdString();
        EXPECT_TRUE(QFileInfo::exists(file));
    };
    // The runs are sequential: the second starts after the first has left its lock files behind.
    run(first, false);
    run(second, otherUser);
    if (otherUser)
        EXPECT_EQ(QFileInfo(second.filePath(QStringLiteral("fprz/firebird-lock"))).ownerId(), 65534u);
}

}  // namespace
