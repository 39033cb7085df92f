/*
 * Checks the built Debian package and the program it installs. The only fprz_*.deb in
 * FPRZ_TEST_DEB_DIR is read with dpkg-deb for its control fields and listing, and it is unpacked
 * once per suite into a shared temporary folder. That tree is used for file, icon, manual-link,
 * desktop-entry and validator checks. UnpackedProgram starts the unpacked fprz under a scratch
 * HOME with the XDG variables and FPRZ_HOME cleared. It waits for windows by caption, then reads
 * the user folder's ini values and database. Each test depends on SetUpTestSuite having unpacked
 * the package, which SetUp asserts.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

#include "common/IniValues.h"
#include "platform/desktop/ShellServices.h"
#include "platform/sql/Database.h"

namespace {

// The identifier that the desktop entries and the metainfo file are named with.
const char* const kAppId = "cn.com.korvane.fprz";

// Exactly one matching package is required. None or several give an empty path, which SetUp
// reports as no package, so a leftover package from an older build makes every test fail.
QString deb()
{
    const QStringList found = QDir(QStringLiteral(FPRZ_TEST_DEB_DIR)).entryList({QStringLiteral("fprz_*.deb")});
    return found.size() == 1 ? QDir(QStringLiteral(FPRZ_TEST_DEB_DIR)).filePath(found[0]) : QString();
}

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

// Runs a tool for at most five minutes by default. On timeout the tool is killed and reaped,
// exitCode stays -1 and err reads "timed out".
ToolRun run(const QString& program, const QStringList& args, int timeoutMs = 300000)
{
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    // A tool that crashed has no meaningful exit code, so it reports -1, the same as a timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString field(const QString& name)
{
    // dpkg-deb -f prints one control field. The value is trimmed, and a missing field gives an
    // empty string.
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb(), name}).out.trimmed();
}

// The package unpacked once for every test of this file.
class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Created even when there is no package, so root() and TearDownTestSuite always have a
        // folder. s_unpacked stays false when there is no package or dpkg-deb -x fails.
        s_root = new QTemporaryDir;
        if (!deb().isEmpty())
            s_unpacked = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb(), s_root->path()}).exitCode == 0;
    }
    static void TearDownTestSuite()
    {
        // Deleting the temporary folder removes the whole unpacked tree.
        delete s_root;
        s_root = nullptr;
    }
    void SetUp() override
    {
        // Asserting per test rather than in SetUpTestSuite makes each test report why it could not
        // run.
        ASSERT_FALSE(deb().isEmpty()) << "no package in " FPRZ_TEST_DEB_DIR " (the package_build fixture makes it)";
        ASSERT_TRUE(s_unpacked);
    }
    // Joins without a separator, so every path passed in starts with '/'.
    static QString root(const QString& path = QString()) { return s_root->path() + path; }

    static QTemporaryDir* s_root;
    static bool s_unpacked;
};

QTemporaryDir* PackageTest::s_root = nullptr;
bool PackageTest::s_unpacked = false;

TEST_F(PackageTest, NamedByVersionAndArchitectureWithItsDependencies)
{
    // The build machine's architecture (amd64, for example), so the file is expected to be named
    // fprz_<version>_amd64.deb, and the Architecture field must match it.
    const QString arch = run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed();
    EXPECT_EQ(QFileInfo(deb()).fileName(), QStringLiteral("fprz_%1_%2.deb").arg(QStringLiteral(FPRZ_VERSION), arch));
    EXPECT_EQ(field("Package"), "fprz");
    EXPECT_EQ(field("Version"), FPRZ_VERSION);
    EXPECT_EQ(field("Architecture"), arch);
    // The maintainer has the form "Name <user@host>": a name without angle brackets, and an
    // address with exactly one '@'.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[^<>]+ <[^@<>]+@[^@<>]+>$")).match(field("Maintainer")).hasMatch())
        << field("Maintainer").toStdString();
    EXPECT_FALSE(field("Section").isEmpty());
    const QString description = field("Description");
    EXPECT_TRUE(description.contains("VAT invoices")) << description.toStdString();
    EXPECT_TRUE(description.contains("发票认证接口软件供企业财务")) << description.toStdString();

    // Computed from the program's libraries, and the two run-time pieces no
    // library names.
    const QStringList depends = field("Depends").split(QRegularExpression(QStringLiteral("\\s*,\\s*")));
    // A prefix match, so an entry with a version constraint such as "libc6 (>= 2.34)" counts for
    // libc6.
    auto depended = [&](const QString& package) {
        return std::any_of(depends.begin(), depends.end(), [&](const QString& d) { return d.startsWith(package); });
    };
    for (const char* package : {"libqt6widgets6", "libqt6sql6", "libfbclient2", "libsodium23", "libc6", "libqt6charts6",
                                "firebird3.0-server-core", "libqt6sql6-sqlite"})
        EXPECT_TRUE(depended(QString::fromLatin1(package))) << package << " in " << field("Depends").toStdString();
    // The office is recommended, not depended on: the plugin that uses its
    // libraries is loaded only when the export starts an office.
    for (const QString& d : depends)
        EXPECT_FALSE(d.startsWith("libuno") || d.startsWith("uno-libs") || d.startsWith("libreoffice"))
            << d.toStdString();
    const QString recommends = field("Recommends");
    EXPECT_TRUE(recommends.contains("libreoffice-calc")) << recommends.toStdString();
    EXPECT_TRUE(recommends.contains("qt6-translations-l10n")) << recommends.toStdString();
}

TEST_F(PackageTest, HoldsTheProgramItsDesktopFilesManualAndNoDevelopmentPrograms)
{
    // dpkg-deb -c prints one line per entry, permissions first and path last, which the loops
    // below depend on.
    const QString listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb()}).out;
    const QString app = QString::fromLatin1(kAppId);
    const QStringList expected = {
        "/usr/bin/fprz",
        "/usr/bin/fprz-receive",
        "/usr/share/applications/" + app + ".desktop",
        "/usr/share/applications/" + app + ".receive.desktop",
        "/usr/share/man/man1/fprz-receive.1.gz",
        "/usr/share/metainfo/" + app + ".metainfo.xml",
        "/usr/share/icons/hicolor/48x48/apps/fprz.png",
        "/usr/share/icons/hicolor/128x128/apps/fprz.png",
        "/usr/share/icons/hicolor/256x256/apps/fprz.png",
        "/usr/share/icons/hicolor/scalable/apps/fprz.svg",
        "/usr/share/man/man1/fprz.1.gz",
        "/usr/share/doc/fprz/copyright",
        "/usr/share/doc/fprz/changelog.gz",
        "/usr/share/fprz/database/发票数据.xls",
        "/usr/share/fprz/manual/index.html",
    };
    // Each expected path must be a regular file in the unpacked tree; a directory or a missing
    // file fails.
    for (const QString& path : expected)
        EXPECT_TRUE(QFileInfo(root(path)).isFile()) << path.toStdString();
    EXPECT_TRUE(QFileInfo(root("/usr/bin/fprz")).isExecutable());

    // Each icon is the size its folder says.
    for (int size : {48, 128, 256}) {
        // An icon that fails to load gives a null image, whose size matches none of these.
        QImage icon(root(QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/fprz.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }

    // Every page and picture the manual links to is there.
    const QDir manual(root("/usr/share/fprz/manual"));
    const QStringList pages = manual.entryList({"*.html"});
    EXPECT_GE(pages.size(), 10);
    for (const QString& page : pages) {
        QFile f(manual.filePath(page));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        // Only attribute values without '#' or ':' up to the closing quote match, so links with a
        // scheme or a fragment are skipped. Every target is taken relative to the manual's folder.
        auto it = QRegularExpression(QStringLiteral("(?:href|src)=\"([^\"#:]+)\"")).globalMatch(html);
        while (it.hasNext()) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(QFileInfo(manual.filePath(target)).isFile())
                << page.toStdString() << " -> " << target.toStdString();
        }
    }

    // Only the program: no demo database builder, stand-ins, tour, benchmarks or tests.
    const QStringList lines = listing.split('\n', Qt::SkipEmptyParts);
    int programs = 0;
    for (const QString& line : lines) {
        // A line starting with "-rwx" is a regular file its owner can run; exactly two are
        // allowed.
        if (line.startsWith("-rwx"))
            ++programs;
        // Name fragments of development programs; none may appear anywhere in any listing line.
        for (const char* dev : {"demodb", "certstandin", "certdb", "fakereceiver", "tour", "bench", "test_", "glyphart",
                                "iconart", "发票接收.exe", "kv_wsrz"})
            EXPECT_FALSE(line.contains(QString::fromUtf8(dev))) << line.toStdString();
    }
    EXPECT_EQ(programs, 2) << listing.toStdString();  // fprz and fprz-receive
    // The office and chart plugins, private libraries of the program's (not executable).
    for (const char* plugin : {"/fprz/libfprz_office.so", "/fprz/libfprz_taxchart.so"})
        EXPECT_TRUE(std::any_of(
            lines.begin(), lines.end(),
            [&](const QString& line) { return line.startsWith("-rw-r--r--") && line.endsWith(QLatin1String(plugin)); }))
            << plugin << " in " << listing.toStdString();

    // The desktop entry as the menus read it.
    const QString entry = root("/usr/share/applications/" + app + ".desktop");
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Each key is wrapped in newlines so that the whole line must match. "Exec=fprz" passes, while
    // "Exec=fprz %U" would not.
    EXPECT_TRUE(text.contains("\nName=发票认证接口软件\n"));
    EXPECT_TRUE(text.contains("\nGenericName=")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nCategories=Office;Finance;\n"));
    EXPECT_TRUE(text.contains("\nIcon=fprz\n"));
    EXPECT_TRUE(text.contains("\nExec=fprz\n"));
}

// The three validators, where this machine has them.
TEST_F(PackageTest, PassesTheDesktopAppStreamAndDebianChecks)
{
    struct Check {
        const char* tool;
        QStringList args;
    };
    const QString app = QString::fromLatin1(kAppId);
    const Check checks[] = {
        {"desktop-file-validate",
         {root("/usr/share/applications/" + app + ".desktop"),
          root("/usr/share/applications/" + app + ".receive.desktop")}},
        {"appstreamcli", {"validate", "--no-net", root("/usr/share/metainfo/" + app + ".metainfo.xml")}},
        {"lintian", {"--fail-on", "error", deb()}},
    };
    int ran = 0;
    for (const Check& c : checks) {
        // Searched on PATH. A tool that is missing is skipped, not failed.
        const QString tool = QStandardPaths::findExecutable(QString::fromLatin1(c.tool));
        if (tool.isEmpty())
            continue;
        ++ran;
        const ToolRun r = run(tool, c.args);
        EXPECT_EQ(r.exitCode, 0) << c.tool << "\n" << r.out.toStdString() << r.err.toStdString();
        // desktop-file-validate can exit with 0 and still print warnings, so for it the output
        // must also be empty.
        if (QString::fromLatin1(c.tool) == "desktop-file-validate") {
            EXPECT_EQ(r.out + r.err, "") << "warnings of desktop-file-validate";
        }
    }
    // When no validator ran, the test is reported as skipped rather than passed.
    if (ran == 0)
        GTEST_SKIP() << "none of desktop-file-validate, appstreamcli, lintian is installed";
}

// The unpacked program, started as a user with nothing yet: HOME is a
// scratch folder, no FPRZ_HOME, no XDG_DATA_HOME.
class UnpackedProgram : public PackageTest {
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        ASSERT_TRUE(home.isValid());
    }
    // Kills the program even when an assertion ended the test midway, so no instance outlives its
    // scratch HOME.
    void TearDown() override { stop(); }

    void start(const QString& fprzHome = QString())
    {
        // Only one instance runs at a time; a previous one is killed first.
        stop();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // With the XDG folders and FPRZ_HOME removed, the program has only HOME to find its user
        // folder by.
        env.remove("XDG_DATA_HOME");
        env.remove("XDG_CACHE_HOME");
        env.remove("XDG_CONFIG_HOME");
        env.remove("FPRZ_HOME");
        if (!fprzHome.isEmpty())
            env.insert("FPRZ_HOME", fprzHome);
        // Forces the xcb platform plugin.
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.start(root("/usr/bin/fprz"), {});
        ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    }
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            // kill gives the program no chance to clean up. The tests check only files it wrote
            // before its window appeared.
            process.kill();
            process.waitForFinished(30000);
        }
    }
    // Waits for a top-level window of the program with this caption.
    bool showsWindow(const QString& caption, int timeoutMs = 90000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // A program that exits stops the wait at once, so a crash does not take the whole 90
            // s.
            if (process.state() == QProcess::NotRunning)
                return false;
            // A nonzero result from findWindow counts as the window being found.
            if (DesktopShell().findWindow("fprz", caption) != 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    // The user folder that the first test expects under HOME when neither FPRZ_HOME nor
    // XDG_DATA_HOME is set.
    QString folder(const QString& path = QString()) const { return home.path() + "/.local/share/fprz" + path; }
    // Drains stderr, then stdout, for the failure message.
    QString output() { return QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput()); }

    QTemporaryDir home;
    QProcess process;
};

TEST_F(UnpackedProgram, FirstStartMakesTheUsersFolderAndShowsTheLoginAndASecondStartKeepsIt)
{
    start();
    ASSERT_TRUE(showsWindow("系统登录")) << output().toStdString();
    for (const char* file : {"/SysConfig.ini", "/DataConnect.udl", "/invoice.db", "/database/发票数据.xls"})
        EXPECT_TRUE(QFileInfo(folder(file)).isFile()) << file;
    // The template is the package's.
    QFile shipped(root("/usr/share/fprz/database/发票数据.xls")), copied(folder("/database/发票数据.xls"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(shipped.readAll(), copied.readAll());
    // The "?" default tells a missing key apart from a set one; the seeded value must be 110.
    EXPECT_EQ(ReadIniValue(folder("/SysConfig.ini"), "BuyerInfo", "GouFPop3Port", "?"), "110");
    // The program is stopped before the test opens its store and edits its files.
    stop();

    {
        // The empty store: the four tables and the user admin without a password.
        DbConnection conn;
        // Connects through the .udl file the program wrote, as the program itself does.
        conn.setConnectionString("FILE NAME=" + folder("/DataConnect.udl"));
        ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
        const QStringList tables = conn.database().tables();
        for (const char* table : {"InvoiceMaster", "InvoiceDetail", "InvoiceList", "UserInfo"})
            EXPECT_TRUE(tables.contains(QString::fromLatin1(table), Qt::CaseInsensitive)) << table;
        QSqlQuery q(conn.database());
        ASSERT_TRUE(q.exec("SELECT userid, UserPassword FROM UserInfo"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), "admin");
        EXPECT_TRUE(q.value(1).toString().isEmpty());
        // Exactly one user, admin, in a new store.
        EXPECT_FALSE(q.next());
        // Releases the select's result before the insert runs on the same query.
        q.finish();
        // What a user did between the two starts.
        ASSERT_TRUE(q.exec("INSERT INTO UserInfo (userid, username) VALUES ('clerk', '出纳')"));
    }
    // A second start must keep existing files instead of seeding them again, so this name and the
    // inserted user must survive it.
    ASSERT_TRUE(SaveIniValue(folder("/SysConfig.ini"), "BuyerInfo", "GouFMc", "第二次启动前的名称"));

    start();
    ASSERT_TRUE(showsWindow("系统登录")) << output().toStdString();
    stop();
    EXPECT_EQ(ReadIniValue(folder("/SysConfig.ini"), "BuyerInfo", "GouFMc", ""), "第二次启动前的名称");
    DbConnection conn;
    conn.setConnectionString("FILE NAME=" + folder("/DataConnect.udl"));
    ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
    QSqlQuery q(conn.database());
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM UserInfo"));
    ASSERT_TRUE(q.next());
    // Two users: the seeded admin and the clerk inserted between the starts.
    EXPECT_EQ(q.value(0).toInt(), 2);
}

// FPRZ_HOME wins even when the executable's folder is a program folder and
// the user's own folder exists: its folder here has no data link, so the
// start asks for one instead of showing the login the other two would give.
TEST_F(UnpackedProgram, FprzHomeWinsOverTheExecutablesAndTheUsersFolder)
{
    start();
    ASSERT_TRUE(showsWindow("系统登录")) << output().toStdString();
    stop();
    // Copies the user's files next to the unpacked executable, so its folder is a program folder,
    // too.
    const QString bin = root("/usr/bin");
    for (const char* file : {"/SysConfig.ini", "/DataConnect.udl", "/invoice.db"})
        ASSERT_TRUE(QFile::copy(folder(file), bin + file)) << file;

    QTemporaryDir elsewhere;
    // An empty folder with no data link; the program has to ask for one there.
    start(elsewhere.path());
    EXPECT_TRUE(showsWindow("数据链接")) << output().toStdString();
    EXPECT_EQ(DesktopShell().findWindow("fprz", "系统登录"), 0u);
    stop();
    // Nothing is made in a folder FPRZ_HOME names.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // The unpacked tree is shared by the whole suite, so the copies are removed and /usr/bin is
    // left as packaged.
    for (const char* file : {"/SysConfig.ini", "/DataConnect.udl", "/invoice.db"})
        QFile::remove(bin + file);
}

}  // namespace
