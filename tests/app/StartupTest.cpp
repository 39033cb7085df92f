#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <sched.h>

#include "app/Startup.h"
#include "common/Commonu.h"
#include "platform/sql/Database.h"
#include "platform/text/ProfileFile.h"

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The shared data of a fresh installation: the export's template only.
class UserProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(write(shared.filePath("database/发票数据.xls"), "template"));
        SetSharedDataFolders({shared.path()});
    }
    void TearDown() override { SetSharedDataFolders({}); }
    QString path(const QString& name) const { return home.filePath("fprz/" + name); }

    QTemporaryDir shared, home;
};

TEST_F(UserProgramFolder, AFreshFolderGetsTheSettingsTheDataLinkTheTemplateAndAnEmptyStore)
{
    QString error;
    ASSERT_TRUE(PrepareUserProgramFolder(home.filePath("fprz"), &error)) << error.toStdString();
    EXPECT_EQ(contents(path("database/发票数据.xls")), "template");
    EXPECT_EQ(ReadIniValue(path("SysConfig.ini"), "BuyerInfo", "GouFSMTPPort", "?"), "25");
    EXPECT_EQ(ReadIniValue(path("SysConfig.ini"), "BuyerInfo", "GouFsh", "?"), "");

    DbConnection conn;
    conn.setConnectionString("FILE NAME=" + path("DataConnect.udl"));
    ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
    EXPECT_EQ(QFileInfo(conn.database().databaseName()).canonicalFilePath(),
              QFileInfo(path("invoice.db")).canonicalFilePath());
    QSqlQuery q(conn.database());
    for (const char* table : {"InvoiceMaster", "InvoiceDetail", "InvoiceList"}) {
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))) << table;
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0) << table;
    }
    ASSERT_TRUE(q.exec("SELECT userid, UserPassword FROM UserInfo WHERE userid = 'ADMIN'"));  // ids without case
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "admin");
    EXPECT_TRUE(q.value(1).isNull());
}

// What exists stays as it is; only what is missing is made.
TEST_F(UserProgramFolder, WhatExistsIsNeverChanged)
{
    struct Case {
        const char* name;
        QList<QPair<QString, QByteArray>> files;  // present before the start
        bool storeMade;                           // invoice.db made by the start
    };
    const QByteArray pgLink = "Provider=PostgreSQL;Data Source=db.example;Initial Catalog=fp;User ID=clerk";
    const Case cases[] = {
        {"a database of its own: no invoice.db beside it", {{"DataConnect.udl", pgLink}}, false},
        {"the user's own settings and template",
         {{"SysConfig.ini", "[System]\r\nUserId=clerk\r\n"}, {"database/发票数据.xls", "own template"}},
         true},
        {"a store already there", {{"invoice.db", "not touched"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(home.filePath("fprz")).removeRecursively();
        QDir().mkpath(home.filePath("fprz"));
        for (const auto& [name, bytes] : c.files) {
            if (name == "DataConnect.udl")
                ASSERT_TRUE(DataLinkFile::write(path(name), QString::fromUtf8(bytes), nullptr));
            else
                ASSERT_TRUE(write(path(name), bytes));
        }
        QMap<QString, QByteArray> before;
        for (const auto& file : c.files)
            before[file.first] = contents(path(file.first));

        QString error;
        ASSERT_TRUE(PrepareUserProgramFolder(home.filePath("fprz"), &error)) << error.toStdString();
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(contents(path(it.key())), it.value()) << it.key().toStdString();
        for (const char* made : {"SysConfig.ini", "DataConnect.udl", "database/发票数据.xls"})
            EXPECT_TRUE(QFileInfo(path(made)).isFile()) << made;
        const bool storeBefore = before.contains("invoice.db");
        EXPECT_EQ(QFileInfo(path("invoice.db")).isFile(), storeBefore || c.storeMade);
    }
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// The files of a store the login can use: the four tables and admin.
bool isWholeStore(const QString& file, QString* why)
{
    DbConnection conn;
    conn.setConnectionString("Provider=SQLite;Data Source=" + file);
    if (!conn.open()) {
        *why = conn.lastError();
        return false;
    }
    QSqlQuery q(conn.database());
    if (!q.exec("SELECT COUNT(*) FROM InvoiceMaster, InvoiceDetail, InvoiceList")
        || !q.exec("SELECT userid FROM UserInfo") || !q.next()) {
        *why = "no tables or no admin";
        return false;
    }
    return true;
}

// A first start under the umask most systems give: the folder and all it
// holds are the user's alone, the database's log and shared memory too;
// a folder that exists keeps its mode.
TEST_F(UserProgramFolder, UnderUmask022WhatTheFirstStartMakesIsTheUsersAlone)
{
    const mode_t previous = ::umask(022);
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restore{previous};

    const QString dataHome = home.filePath("share");  // made on the way, as ~/.local/share may be
    const QString folder = dataHome + "/fprz";
    QString error;
    ASSERT_TRUE(PrepareUserProgramFolder(folder, &error)) << error.toStdString();
    {
        // The WAL and the shared memory appear while the database is open.
        DbConnection conn;
        conn.setConnectionString("FILE NAME=" + folder + "/DataConnect.udl");
        ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
        QSqlQuery q(conn.database());
        ASSERT_TRUE(q.exec("INSERT INTO UserInfo (userid, username) VALUES ('clerk', '出纳')"));
        ASSERT_TRUE(ProfileFile::append(folder + "/SendError.log", "错误", "1", "a log line", &error))
            << error.toStdString();
        const struct {
            const char* path;
            mode_t mode;
        } expected[] = {
            {"", 0700},
            {"/database", 0700},
            {"/database/发票数据.xls", 0600},
            {"/SysConfig.ini", 0600},
            {"/DataConnect.udl", 0600},
            {"/invoice.db", 0600},
            {"/invoice.db-wal", 0600},
            {"/invoice.db-shm", 0600},
            {"/SendError.log", 0600},
        };
        for (const auto& e : expected)
            EXPECT_EQ(modeOf(folder + QString::fromUtf8(e.path)), e.mode) << e.path;
        EXPECT_EQ(modeOf(dataHome), mode_t(0700)) << "a data home made on the way";
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(".part"), QStringList{}) << "no leftovers";

    const QString existing = home.filePath("existing");
    ASSERT_TRUE(QDir().mkpath(existing));
    ASSERT_EQ(modeOf(existing), mode_t(0755));
    ASSERT_TRUE(PrepareUserProgramFolder(existing, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(existing), mode_t(0755)) << "an existing folder keeps its mode";
    EXPECT_EQ(modeOf(existing + "/invoice.db"), mode_t(0600));
}

// The file of 0 bytes that a full disk left at the first start of earlier
// versions no engine opens: the next start makes the store in its place.
TEST_F(UserProgramFolder, TheEmptyFileAnInterruptedStartLeftBecomesTheStore)
{
    QString error;
    ASSERT_TRUE(write(path("invoice.db"), ""));
    ASSERT_TRUE(PrepareUserProgramFolder(home.filePath("fprz"), &error)) << error.toStdString();
    QString why;
    EXPECT_TRUE(isWholeStore(path("invoice.db"), &why)) << why.toStdString();
}

// Mounts for a test in a mount namespace of the test's own, so that a small
// disk can fill up and a folder be read-only even for root, without touching
// the machine's own mounts.
class MountedFolder {
public:
    // False when the process may not have a mount namespace of its own.
    static bool available()
    {
        static const bool own =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return own;
    }
    MountedFolder(const QString& path, const char* options) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, options) == 0;
    }
    ~MountedFolder()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    bool setReadOnly(bool readOnly)
    {
        return ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
    // Takes all the free space but left bytes; false when it cannot.
    bool fill(qint64 left)
    {
        struct statvfs vfs {};
        if (::statvfs(m_path.constData(), &vfs) != 0)
            return false;
        const qint64 take = qint64(vfs.f_bavail) * qint64(vfs.f_frsize) - left;
        QFile filler(QString::fromLocal8Bit(m_path) + "/filler");
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        for (qint64 written = 0; written < take; written += block.size())
            if (filler.write(block) != block.size())
                return false;
        return filler.flush();
    }
    void freeSpace() { QFile::remove(QString::fromLocal8Bit(m_path) + "/filler"); }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Every file in folder, and the names of those of 0 bytes.
QStringList emptyFiles(const QString& folder)
{
    QStringList empty;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (f.size() == 0)
            empty << f.fileName();
    }
    return empty;
}

// A disk that fills up at each point of the first start: it fails saying so
// in Chinese, leaves no file that is not whole, and once space is freed the
// next start makes a store the login can use.
TEST_F(UserProgramFolder, AFullDiskLeavesNothingInTheWayOfTheNextStart)
{
    if (!MountedFolder::available())
        GTEST_SKIP() << "needs a mount namespace of its own (CAP_SYS_ADMIN)";
    MountedFolder disk(home.filePath("disk"), "size=1m,mode=0755");
    ASSERT_TRUE(disk.mounted());
    const QString folder = home.filePath("disk/fprz");
    int failedAtTheStore = 0;
    // Free space from none to more than the store needs, in pages.
    for (qint64 left = 0; left <= 160 * 1024; left += 8 * 1024) {
        SCOPED_TRACE(left);
        QDir(folder).removeRecursively();
        disk.freeSpace();
        ASSERT_TRUE(disk.fill(left));
        QString error;
        if (!PrepareUserProgramFolder(folder, &error)) {
            EXPECT_TRUE(error.startsWith("首次启动未能完成：")) << error.toStdString();
            EXPECT_TRUE(error.contains("磁盘空间已满（")) << error.toStdString();
            EXPECT_EQ(emptyFiles(folder), QStringList{}) << error.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder + "/invoice.db")) << error.toStdString();
            if (QFileInfo::exists(folder + "/DataConnect.udl"))
                ++failedAtTheStore;
        }
        disk.freeSpace();
        ASSERT_TRUE(PrepareUserProgramFolder(folder, &error)) << "the next start: " << error.toStdString();
        QString why;
        EXPECT_TRUE(isWholeStore(folder + "/invoice.db", &why)) << why.toStdString();
        EXPECT_EQ(emptyFiles(folder), QStringList{});
    }
    EXPECT_GT(failedAtTheStore, 0) << "no case filled the disk while the store was made";
}

// A folder that cannot be written: the program folder's parent, or the
// program folder itself. The start names the folder and the cause; once it
// can be written, the next start makes everything.
TEST_F(UserProgramFolder, AFolderThatCannotBeWrittenIsNamedAndTheNextStartMakesEverything)
{
    if (!MountedFolder::available())
        GTEST_SKIP() << "needs a mount namespace of its own (CAP_SYS_ADMIN)";
    struct Case {
        const char* what;
        bool folderExists;
        const char* says;  // names this folder
    };
    const Case cases[] = {
        {"its parent is read-only", false, "无法创建文件夹 "},
        {"the folder is read-only", true, "文件夹 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MountedFolder disk(home.filePath("ro"), "size=1m,mode=0755");
        ASSERT_TRUE(disk.mounted());
        const QString folder = home.filePath("ro/fprz");
        if (c.folderExists) {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        ASSERT_TRUE(disk.setReadOnly(true));
        QString error;
        EXPECT_FALSE(PrepareUserProgramFolder(folder, &error));
        EXPECT_TRUE(error.startsWith("首次启动未能完成：" + QString::fromUtf8(c.says) + folder)) << error.toStdString();
        EXPECT_TRUE(error.contains("只读")) << error.toStdString();
        ASSERT_TRUE(disk.setReadOnly(false));
        ASSERT_TRUE(PrepareUserProgramFolder(folder, &error)) << error.toStdString();
        QString why;
        EXPECT_TRUE(isWholeStore(folder + "/invoice.db", &why)) << why.toStdString();
    }
}

}  // namespace
