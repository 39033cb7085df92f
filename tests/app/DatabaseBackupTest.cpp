// Backups of the SQLite invoice database, their rotation, the restore and
// the check at start, on real files (and a real full file system).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <atomic>
#include <sys/stat.h>
#include <thread>

#include "AppTestSupport.h"
#include "InvoiceFolderFixture.h"
#include "app/BackupAdmin.h"
#include "app/DatabaseBackup.h"
#include "app/DatabaseCheck.h"
#include "app/MainFrmU.h"
#include "app/Settings.h"
#include "app/SysSetU.h"
#include "common/Commonu.h"
#include "platform/sql/Database.h"
#include "support/BackendTest.h"
#include "support/WithDialogs.h"
#include "tools/demodb/DemoDb.h"

namespace {

// The settings window's backup and restore are an administrator's: the
// database's user admin, its first administrator, acts.
struct ActingAdministrator {
    ActingAdministrator()
    {
        DbQuery q(CommDBConn);
        q.setSql(QStringLiteral("insert into UserInfo (userid, username) values ('admin', '管理员')"));
        q.execSql();
        CurUserId = QStringLiteral("admin");
    }
    ~ActingAdministrator() { CurUserId.clear(); }
};

using SqliteBackup::Failure;

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A plain connection of its own to an SQLite file, closed at the end.
class RawDb {
public:
    explicit RawDb(const QString& path) : m_name(QStringLiteral("raw_%1").arg(reinterpret_cast<quintptr>(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
    }
    ~RawDb()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool exec(const QString& sql)
    {
        QSqlQuery q(db());
        const bool ok = q.exec(sql);
        if (!ok)
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return ok;
    }
    qint64 scalar(const QString& sql)
    {
        QSqlQuery q(db());
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }

private:
    QString m_name;
};

class Backups : public InvoiceFolderFixture {};

// A copy made while other connections write holds exactly what was
// committed when it began: whole batches of the committing writer, none of
// the rows of a transaction still open, and it passes integrity_check.
TEST_F(Backups, CopyWhileAnotherConnectionWritesHoldsOnlyCommittedRows)
{
    {
        RawDb setup(database());
        ASSERT_TRUE(setup.exec("CREATE TABLE Filler (batch INTEGER, pad TEXT)"));
    }
    RawDb open(database());
    ASSERT_TRUE(open.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(open.exec("INSERT INTO Filler VALUES (-1, 'never committed')"));

    constexpr int kBatch = 50;
    std::atomic<bool> stop{false};
    std::atomic<int> committed{0};
    std::thread writer([&] {
        // Waits for the open transaction's write lock, then commits batch
        // after batch until the second backup is done.
        RawDb w(database());
        while (!stop) {
            QSqlQuery q(w.db());
            if (!q.exec("BEGIN IMMEDIATE"))
                continue;
            bool ok = true;
            for (int i = 0; i < kBatch && ok; ++i)
                ok = q.exec(QStringLiteral("INSERT INTO Filler VALUES (%1, randomblob(200))").arg(committed.load()));
            if (ok && q.exec("COMMIT"))
                ++committed;
            else
                q.exec("ROLLBACK");
        }
    });
    // The open transaction goes after the first backup, so that the writer
    // commits while the second one runs.
    const DatabaseBackup::Outcome first = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(open.exec("COMMIT"));
    while (committed < 3)
        std::this_thread::yield();
    const DatabaseBackup::Outcome second = DatabaseBackup::MakeBackup(database(), folder(), 10, at(1));
    stop = true;
    writer.join();

    for (const DatabaseBackup::Outcome& o : {first, second}) {
        ASSERT_TRUE(o.ok()) << o.error.toStdString();
        EXPECT_TRUE(SqliteBackup::Check(o.path, true).ok());
        RawDb copy(o.path);
        const qint64 rows = copy.scalar("SELECT count(*) FROM Filler WHERE batch >= 0");
        EXPECT_EQ(rows % kBatch, 0) << "a batch cut in half";
        EXPECT_EQ(copy.scalar("SELECT count(*) FROM InvoiceMaster"), 3);
        EXPECT_EQ(modeOf(o.path), 0600);
        EXPECT_FALSE(QFileInfo::exists(o.path + "-wal")) << "a backup is one file";
    }
    RawDb copy1(first.path);
    EXPECT_EQ(copy1.scalar("SELECT count(*) FROM Filler"), 0) << "the open transaction's row is not in it";
    RawDb copy2(second.path);
    EXPECT_EQ(copy2.scalar("SELECT count(*) FROM Filler WHERE batch = -1"), 1);
    EXPECT_GT(copy2.scalar("SELECT count(*) FROM Filler WHERE batch >= 0"), 0);
    EXPECT_EQ(modeOf(folder()), 0700);
}

// Rotation keeps the newest N backups; leftovers of an interrupted copy
// go, other files stay; the daily backup runs once a day, off this thread.
TEST_F(Backups, RotationKeepsTheNewestAndTheDailyBackupRunsOncePerDay)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile other(folder() + "/notes.txt");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    QFile leftover(folder() + "/.invoice-20261201-080000.db.part");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    QStringList made;
    for (int i = 0; i < 5; ++i) {
        const DatabaseBackup::Outcome o = DatabaseBackup::MakeBackup(database(), folder(), 3, at(i));
        ASSERT_TRUE(o.ok()) << o.error.toStdString();
        made << o.path;
    }
    QStringList kept;
    for (const DatabaseBackup::BackupFile& b : DatabaseBackup::ListBackups(folder()))
        kept << b.path;
    EXPECT_EQ(kept, (QStringList{made[4], made[3], made[2]}));
    EXPECT_TRUE(QFileInfo(made[4]).fileName() == "invoice-20261217-080004.db");
    EXPECT_TRUE(other.exists());
    EXPECT_FALSE(leftover.exists());

    DatabaseBackup::DailyBackup daily;
    QSignalSpy done(&daily, &DatabaseBackup::DailyBackup::finished);
    EXPECT_FALSE(daily.start(database(), folder(), 3, at(60))) << "a backup of this day exists";
    ASSERT_TRUE(daily.start(database(), folder(), 3, at(24 * 3600)));
    ASSERT_TRUE(done.wait(30000));
    const auto outcome = done.first().first().value<DatabaseBackup::Outcome>();
    EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_EQ(DatabaseBackup::ListBackups(folder()).first().path, outcome.path);
    EXPECT_TRUE(DatabaseBackup::BackedUpOn(folder(), at(24 * 3600).date()));
}

// The setting lives in its own section; a bad value reads as the default.
TEST_F(Backups, KeepCountSetting)
{
    const QString ini = db->folder() + "SysConfig.ini";
    EXPECT_EQ(DatabaseBackup::KeepCount(ini), DatabaseBackup::DefaultKeep);
    ASSERT_TRUE(DatabaseBackup::SaveKeepCount(ini, 4, nullptr));
    EXPECT_EQ(DatabaseBackup::KeepCount(ini), 4);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("[DatabaseBackup]\r\nKeepCount=4"));
    f.close();
    EXPECT_FALSE(DatabaseBackup::SaveKeepCount(ini, 0, nullptr));
    EXPECT_EQ(DatabaseBackup::KeepCount(ini), 4);
}

// A file system mounted for the test; unmounted at the end.
class Mount {
public:
    Mount(const QString& dir, const QString& options)
    {
        QProcess p;
        p.start("mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir});
        m_ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        m_error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        m_dir = dir;
    }
    ~Mount()
    {
        if (m_ok)
            QProcess::execute("umount", {"-l", m_dir});
    }
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

private:
    QString m_dir;
    QString m_error;
    bool m_ok = false;
};

// A full disk, a read-only folder and a locked database skip the backup
// with the line the status bar shows: the older backups stay as they were
// and the program's connection goes on working.
TEST_F(Backups, SkippedBackupLeavesTheOlderBackupsAndTheProgramRunning)
{
    // Large enough not to fit in what is left of the small file system.
    {
        RawDb raw(database());
        ASSERT_TRUE(raw.exec("CREATE TABLE Filler (pad BLOB)"));
        ASSERT_TRUE(raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                             "INSERT INTO Filler SELECT randomblob(4000) FROM n"));
    }
    const QString older = db->folder() + "older.db";
    {
        const QString small = db->folder() + "small.db";
        ASSERT_TRUE(CreateSqliteDatabase(small));
        ASSERT_TRUE(SqliteBackup::Copy(small, older).ok());
    }
    QFile olderFile(older);
    ASSERT_TRUE(olderFile.open(QIODevice::ReadOnly));
    const QByteArray olderBytes = olderFile.readAll();
    olderFile.close();

    struct Case {
        const char* name;
        const char* mountOptions;  // "" : no mount
        bool lock;
        Failure failure;
        const char* notice;
    };
    const Case cases[] = {
        {"locked", "", true, Failure::Locked, "数据库被其他程序锁定"},
        {"full disk", "size=1m,mode=0700", false, Failure::DiskFull, "磁盘已满"},
        {"read-only", "size=1m,mode=0700,ro", false, Failure::ReadOnly, "备份文件夹不可写"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.path() + "/backup";
        ASSERT_TRUE(QDir().mkpath(target));
        const QString olderCopy = target + "/invoice-20261201-080000.db";
        std::unique_ptr<Mount> mount;
        if (*c.mountOptions) {
            // The older backup goes in before the file system is full or read-only.
            mount = std::make_unique<Mount>(target, QString::fromLatin1(c.mountOptions).remove(",ro"));
            if (!mount->ok()) {
                GTEST_SKIP() << "cannot mount a tmpfs here (needs root and CAP_SYS_ADMIN): "
                             << mount->error().toStdString();
            }
            ASSERT_TRUE(QFile::copy(older, olderCopy));
            if (QString::fromLatin1(c.mountOptions).endsWith(",ro")) {
                QProcess remount;
                remount.start("mount", {"-o", "remount,ro", target});
                ASSERT_TRUE(remount.waitForFinished(10000) && remount.exitCode() == 0);
            }
        } else {
            ASSERT_TRUE(QFile::copy(older, olderCopy));
        }
        std::unique_ptr<RawDb> locker;
        if (c.lock) {
            // In WAL mode every open connection holds the file shared: the
            // lock of another program that locks it whole is taken while
            // the program's own connection is closed.
            db->conn().close();
            locker = std::make_unique<RawDb>(database());
            ASSERT_TRUE(locker->exec("PRAGMA locking_mode=EXCLUSIVE"));
            ASSERT_TRUE(locker->exec("BEGIN EXCLUSIVE"));
            ASSERT_TRUE(locker->exec("INSERT INTO Filler VALUES (x'00')"));
            ASSERT_TRUE(locker->exec("COMMIT"));
        }
        const DatabaseBackup::Outcome o = DatabaseBackup::MakeBackup(database(), target, 10, at(0), 200);
        if (locker) {
            locker.reset();
            ASSERT_TRUE(db->conn().open());
            InitSharedQueries();
        }
        EXPECT_EQ(int(o.failure), int(c.failure)) << o.error.toStdString();
        EXPECT_TRUE(DatabaseBackup::SkippedNotice(o).contains(QString::fromUtf8(c.notice)))
            << DatabaseBackup::SkippedNotice(o).toStdString();
        QStringList left = QDir(target).entryList(QDir::Files | QDir::Hidden);
        left.removeAll("backup.log");
        EXPECT_EQ(left, QStringList{"invoice-20261201-080000.db"}) << "nothing half-written stays";
        QFile kept(olderCopy);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), olderBytes);
        EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster").toInt(), 3) << "the program's connection works";
    }
}

// "备份数据库…" writes a checked private copy to the file chosen; a restore
// through the settings window brings the backup's rows back, backs the
// replaced database up first, and the program works on the restored
// database through its shared queries.
TEST_F(Backups, BackupToAFileAndRestoreRoundTripThroughTheSettingsWindow)
{
    LoadSettingsFile();
    ActingAdministrator admin;
    TSysSetFrm w(nullptr);
    w.show();
    const QString chosen = db->folder() + "chosen.db";
    dialogs.setNextFileName(chosen);
    click(&w, "btnBackup");
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].endsWith("其中有 3 张发票。")) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(InvoicesInFile(chosen), 3);
    EXPECT_EQ(modeOf(chosen), 0600);
    EXPECT_TRUE(SqliteBackup::Check(chosen, true).ok());

    const DatabaseBackup::Outcome backup = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(backup.ok()) << backup.error.toStdString();
    addInvoices(3, 2);
    db->exec("delete from InvoiceMaster where FIndexId = :id", {{":id", TestInvoice(0).indexId()}});
    ASSERT_EQ(db->scalar("select count(*) from InvoiceMaster").toInt(), 4);

    dialogs.clear();
    dialogs.setNextAnswer(DialogService::Yes);
    ModalScript script;
    script.add("TRestoreFrm", [&](QDialog* d) {
        auto* list = child<QTableWidget>(d, "lvBackups");
        ASSERT_EQ(list->rowCount(), 1);
        EXPECT_EQ(list->item(0, 0)->text(), "2026-12-17 08:00:00");
        EXPECT_EQ(list->item(0, 2)->text(), "3");
        click(d, "btnRestoreSelected");
    });
    click(&w, "btnRestore");
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.texts()[1].startsWith("数据库已恢复，其中有 3 张发票。")) << dialogs.texts()[1].toStdString();

    OpenSQL("select count(*) from InvoiceMaster", qrySelect, false);
    EXPECT_EQ(qrySelect->fieldAsString(0), "3") << "the shared queries read the restored database";
    qrySelect->close();
    EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster where FIndexId = :id", {{":id", TestInvoice(0).indexId()}})
                  .toInt(),
              1);
    const QList<DatabaseBackup::BackupFile> backups = DatabaseBackup::ListBackups(folder());
    ASSERT_EQ(backups.size(), 2);
    EXPECT_EQ(InvoicesInFile(backups.first().path), 4) << "the replaced database was backed up first";
    EXPECT_FALSE(QFileInfo::exists(database() + ".restoring"));
}

// A file that is no invoice database and a database another program has
// open are refused: the database and the connection stay as they were.
TEST_F(Backups, RestoreRefusals)
{
    const QString text = db->folder() + "notes.db";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("这不是数据库\n");
    }
    const QString noTables = db->folder() + "other.db";
    {
        ASSERT_TRUE(CreateSqliteDatabase(noTables));
        RawDb raw(noTables);
        ASSERT_TRUE(raw.exec("CREATE TABLE InvoiceMaster (FIndexId TEXT)"));
    }
    const DatabaseBackup::Outcome good = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(good.ok());
    addInvoices(3, 1);

    QProcess other;
    const QString sqlite3 = QStandardPaths::findExecutable("sqlite3");
    struct Case {
        const char* name;
        QString file;
        DatabaseBackup::Restored::Step step;
        const char* says;
    };
    const Case cases[] = {
        {"text file", text, DatabaseBackup::Restored::NotInvoiceDb, ""},
        {"no invoice tables", noTables, DatabaseBackup::Restored::NotInvoiceDb, "InvoiceDetail"},
        {"open in another program", good.path, DatabaseBackup::Restored::InUse, "sqlite3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.step == DatabaseBackup::Restored::InUse) {
            if (sqlite3.isEmpty())
                GTEST_SKIP() << "the sqlite3 shell is not installed (tools/install-deps.sh installs it)";
            other.start(sqlite3, {database()});
            ASSERT_TRUE(other.waitForStarted());
            other.write("select count(*) from InvoiceMaster;\n");
            ASSERT_TRUE(other.waitForReadyRead(10000));
            EXPECT_EQ(other.readAllStandardOutput().trimmed(), "4");
        }
        const DatabaseBackup::Restored r =
            DatabaseBackup::Restore(c.file, db->conn(), folder(), 10, at(10), DatabaseBackup::KeepReplaced::Backup);
        EXPECT_EQ(int(r.step), int(c.step)) << r.error.toStdString();
        const QString said = r.error + DatabaseBackup::DescribeUsers(r.users);
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
        if (c.step == DatabaseBackup::Restored::InUse) {
            ASSERT_EQ(r.users.size(), 1);
            EXPECT_EQ(r.users[0].pid, other.processId());
        }
        EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster").toInt(), 4) << "nothing replaced";
        EXPECT_EQ(DatabaseBackup::ListBackups(folder()).size(), 1) << "no backup made for a refused restore";
    }
    other.closeWriteChannel();
    other.waitForFinished(5000);
}

// A page overwritten in the database is found at start; the restore comes
// only with the user's yes, from the newest backup that passes its check,
// and the damaged file stays beside it under another name.
TEST_F(Backups, DamagedDatabaseFoundAtStartAndRestoredFromTheNewestGoodBackup)
{
    addInvoices(3, 60);  // pages enough to overwrite one in the middle
    struct Case {
        int answer;
        StartCheck result;
    };
    int round = 0;
    for (const Case c :
         {Case{DialogService::No, StartCheck::Damaged}, Case{DialogService::Yes, StartCheck::Restored}}) {
        SCOPED_TRACE(c.answer);
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(DatabaseBackup::MakeBackup(database(), folder(), 10, at(0)).ok());
        addInvoices(1000 + round++, 1);
        const DatabaseBackup::Outcome newestGood = DatabaseBackup::MakeBackup(database(), folder(), 10, at(1));
        ASSERT_TRUE(newestGood.ok());
        // The newest backup is damaged after it was made: it is passed over.
        const DatabaseBackup::Outcome damagedBackup = DatabaseBackup::MakeBackup(database(), folder(), 10, at(2));
        ASSERT_TRUE(damagedBackup.ok());
        auto overwritePage = [](const QString& path, int page) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_GT(f.size(), 4096 * (page + 1));
            f.seek(4096 * page);
            f.write(QByteArray(4096, '\xA5'));
        };
        overwritePage(damagedBackup.path, 3);
        db->conn().close();  // its log goes into the file first
        overwritePage(database(), 3);
        ASSERT_TRUE(db->conn().open());
        InitSharedQueries();

        dialogs.clear();
        dialogs.setNextAnswer(c.answer);
        EXPECT_EQ(CheckDatabaseAtStart(nullptr, at(3)), c.result);
        ASSERT_GE(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains("已损坏")) << dialogs.texts()[0].toStdString();
        EXPECT_TRUE(dialogs.texts()[0].contains(QFileInfo(newestGood.path).fileName()));
        const QString kept = database() + ".damaged-20261217-080003";
        if (c.result == StartCheck::Damaged) {
            EXPECT_EQ(dialogs.texts().size(), 1);
            EXPECT_FALSE(QFileInfo::exists(kept)) << "never restored without a yes";
            EXPECT_FALSE(SqliteBackup::Check(database(), false).ok());
            // Mended for the next round: the good backup's content back in place.
            db->conn().close();
            QFile::remove(database());
            ASSERT_TRUE(SqliteBackup::Copy(newestGood.path, database()).ok());
            ASSERT_TRUE(db->conn().open());
            InitSharedQueries();
            continue;
        }
        ASSERT_EQ(dialogs.texts().size(), 2);
        EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("其中有 %1 张发票").arg(3 + 60 + 2)))
            << dialogs.texts()[1].toStdString();
        EXPECT_TRUE(QFileInfo::exists(kept)) << "the damaged file is kept";
        EXPECT_TRUE(SqliteBackup::Check(database(), true).ok());
        EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster").toInt(), 3 + 60 + 2);
        EXPECT_EQ(CheckDatabaseAtStart(nullptr, at(4)), StartCheck::Passed);
    }
}

// On the program's own road the damage is said at the login's first read,
// the restore comes from there, and the login goes on in the restored
// database.
TEST_F(Backups, DamageFoundWhileTheLoginIsUpIsMendedBeforeItsFirstRead)
{
    addInvoices(3, 60);
    ActingAdministrator admin;
    ASSERT_TRUE(DatabaseBackup::MakeBackup(database(), folder(), 10, at(0)).ok());
    db->conn().close();
    {
        QFile f(database());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(4096 * 3);
        f.write(QByteArray(4096, '\xA5'));
    }
    ASSERT_TRUE(db->conn().open());

    StartCheckBeside check;
    StartCheckBeside::setCurrent(&check);
    dialogs.clear();
    dialogs.setNextAnswer(DialogService::Yes);
    ModalScript script;
    script.add("TLoginFrm", [&](QDialog* w) {
        EXPECT_TRUE(dialogs.texts().isEmpty()) << "nothing said before the window";
        setText(w, "Edit1", "admin");
        click(w, "BitBtn1");
    });
    TMainFrm frm;
    EXPECT_TRUE(frm.FormCreate());
    script.stop();
    StartCheckBeside::setCurrent(nullptr);
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(dialogs.texts()[0].contains("已损坏"));
    EXPECT_TRUE(dialogs.texts()[1].contains(QStringLiteral("其中有 %1 张发票").arg(63)))
        << dialogs.texts()[1].toStdString();
    EXPECT_EQ(check.finish(nullptr), StartCheck::Restored);
    // The user's name read from the restored database.
    EXPECT_EQ(frm.statusPanelText(0), " 当前登录用户代码为: admin  用户名为: 管理员");
    EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster").toInt(), 63);
}

// The start's check runs beside the windows; a program that ends before
// the login took its verdict stops it rather than waiting for its end.
TEST_F(Backups, AStartCheckIsStoppedWhenTheProgramEnds)
{
    addInvoices(3, 400);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(SqliteBackup::Check(database(), true, 0, &stop).ok());
    stop = true;
    const SqliteBackup::Result stopped = SqliteBackup::Check(database(), true, 0, &stop);
    EXPECT_EQ(int(stopped.failure), int(Failure::Interrupted)) << stopped.error.toStdString();

    dialogs.clear();
    bool backupStarted = false;
    {
        StartCheckBeside check;
        check.whenFinished([&] { backupStarted = true; });
        check.begin();
        EXPECT_FALSE(check.finished());
    }  // ended with the program, its verdict never taken
    EXPECT_TRUE(dialogs.texts().isEmpty()) << "no box from a check nobody waits for";
    EXPECT_FALSE(backupStarted);
}

// On a server database the buttons say that the server's own backup is the way.
class ServerBackups : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        DialogService::setInstance(&dialogs);
    }
    void TearDown() override
    {
        DialogService::setInstance(nullptr);
        BackendTest::TearDown();
    }
    ScriptedDialogService dialogs;
};

TEST_P(ServerBackups, ButtonsNameTheServersOwnBackup)
{
    LoadSettingsFile();
    ActingAdministrator admin;
    TSysSetFrm w(nullptr);
    for (const char* button : {"btnBackup", "btnRestore"}) {
        SCOPED_TRACE(button);
        dialogs.clear();
        click(&w, button);
        ASSERT_EQ(dialogs.texts().size(), 1);
        EXPECT_EQ(dialogs.texts()[0], QString::fromUtf8(BackupAdmin::ServerBackupText));
    }
    EXPECT_EQ(CheckDatabaseAtStart(nullptr), StartCheck::NotSqlite);
}

INSTANTIATE_TEST_SUITE_P(Server, ServerBackups, ::testing::Values(TestBackend::PostgreSQL), BackendName);

}  // namespace
