// Restores beside other processes and kills, backups by hand, what killed
// work leaves, and a database file that no longer opens: on real files,
// with a second process (tests/helpers/DbHelper.cpp) writing or restoring.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include "AppTestSupport.h"
#include "InvoiceFolderFixture.h"
#include "app/DatabaseBackup.h"
#include "app/DatabaseCheck.h"
#include "app/RestoreFrmU.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "app/SysSetU.h"
#include "common/Commonu.h"
#include "common/DisplayFormats.h"
#include "common/UserAdminLog.h"
#include "platform/sql/Database.h"
#include "support/TestDb.h"
#include "support/WithDialogs.h"
#include "tools/demodb/DemoDb.h"

namespace {

const QString kHelper = QStringLiteral(FPRZ_BINARY_DIR "/tests/fprz-test-dbhelper");

// Rows of a single-column statement on a file, through a connection of its own.
QSet<qint64> numbersIn(const QString& path, const QString& sql)
{
    QSet<qint64> rows;
    const QString name = QStringLiteral("numbers_%1").arg(quintptr(&rows));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next())
                    rows.insert(q.value(0).toLongLong());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

class RestoreSafety : public InvoiceFolderFixture {
protected:
    // Pages enough for a restore that takes a while, and for damage in the middle.
    void addFiller(int rows)
    {
        db->exec("CREATE TABLE IF NOT EXISTS Filler (pad BLOB)");
        db->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                "INSERT INTO Filler SELECT randomblob(4000) FROM n")
                     .arg(rows));
    }
    int invoices() { return db->scalar("select count(*) from InvoiceMaster").toInt(); }
    void closeProgramsConnection()
    {
        FreeSharedQueries();
        db->conn().close();
    }
    void reopenProgramsConnection()
    {
        ASSERT_TRUE(db->conn().open()) << db->conn().lastError().toStdString();
        InitSharedQueries();
    }
};

// SQLite's own exclusive lock keeps every other process out while it is
// held, and is gone with its holder.
TEST_F(RestoreSafety, TheExclusiveHoldKeepsOtherProcessesOut)
{
    const QString sqlite3 = QStandardPaths::findExecutable("sqlite3");
    if (sqlite3.isEmpty())
        GTEST_SKIP() << "the sqlite3 shell is not installed (tools/install-deps.sh installs it)";
    closeProgramsConnection();
    auto count = [&] {
        QProcess p;
        p.start(sqlite3, {"-cmd", ".timeout 200", database(), "select count(*) from InvoiceMaster;"});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    };
    {
        SqliteBackup::ExclusiveHold hold;
        ASSERT_TRUE(hold.take(database(), 1000).ok());
        EXPECT_TRUE(count().contains("locked")) << count().toStdString();
        ASSERT_TRUE(hold.leaveWal().ok());
        EXPECT_FALSE(QFileInfo::exists(database() + "-wal")) << "the log went into the file";
        EXPECT_TRUE(count().contains("locked")) << "still held after leaving WAL mode: " << count().toStdString();
    }
    EXPECT_EQ(count(), "3");
    reopenProgramsConnection();
}

// A second process writes throughout restores, opening the database anew
// for each of its transactions: every transaction it was told committed is
// in the restored database or in the backup the restore made of the
// replaced one. None is written into a file no longer in use.
TEST_F(RestoreSafety, RestoresWhileAnotherProcessWritesLoseNoCommittedRow)
{
    ASSERT_TRUE(QFileInfo::exists(kHelper)) << kHelper.toStdString();
    addFiller(3000);  // some 12 MB: each restore takes a while
    const DatabaseBackup::Outcome chosen = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(chosen.ok()) << chosen.error.toStdString();

    QTemporaryDir scratch;
    const QString stop = scratch.filePath("stop");
    QProcess writer;
    writer.start(kHelper, {"write", database(), stop});
    ASSERT_TRUE(writer.waitForStarted());
    QList<qint64> committed;
    auto readCommitted = [&] {
        while (writer.canReadLine())
            committed << writer.readLine().trimmed().toLongLong();
    };
    auto waitForMore = [&](int more) {
        const qsizetype want = committed.size() + more;
        QElapsedTimer clock;
        clock.start();
        while (committed.size() < want && clock.elapsed() < 30000) {
            writer.waitForReadyRead(200);
            readCommitted();
        }
        return committed.size() >= want;
    };
    ASSERT_TRUE(waitForMore(20)) << writer.readAllStandardError().toStdString();

    QStringList safetyBackups;
    int done = 0;
    for (int round = 0; round < 4; ++round) {
        const DatabaseBackup::Restored r =
            DatabaseBackup::Restore(chosen.path, db->conn(), folder(), 20, at(10 + 10 * round));
        EXPECT_TRUE(r.step == DatabaseBackup::Restored::Done || r.step == DatabaseBackup::Restored::InUse)
            << int(r.step) << " " << r.error.toStdString();
        if (r.ok()) {
            ++done;
            ASSERT_FALSE(r.backup.isEmpty());
            safetyBackups << r.backup;
        }
        // The writer goes on, on the restored database.
        ASSERT_TRUE(waitForMore(10)) << writer.readAllStandardError().toStdString();
    }
    QFile(stop).open(QIODevice::WriteOnly);
    ASSERT_TRUE(writer.waitForFinished(30000));
    readCommitted();
    std::printf("restores done: %d of 4, %d rows committed\n", done, int(committed.size()));
    EXPECT_GE(done, 1) << "no restore got through while the writer waited between its rounds";

    QSet<qint64> kept = numbersIn(database(), "select n from WriterRows");
    for (const QString& b : std::as_const(safetyBackups))
        kept.unite(numbersIn(b, "select n from WriterRows"));
    QList<qint64> lost;
    for (qint64 n : std::as_const(committed))
        if (!kept.contains(n))
            lost << n;
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " of " << committed.size()
                                << " committed rows are in neither the database nor a backup, the first "
                                << (lost.isEmpty() ? 0 : lost.first());
    EXPECT_EQ(invoices(), 3);
    EXPECT_FALSE(QFileInfo::exists(database() + ".restoring"));
}

// A process that has the file open without any lock of SQLite's (it
// would take one once the lock is let go, on the replaced file) is waited
// for under the lock, then named in the refusal; nothing is replaced.
TEST_F(RestoreSafety, AProcessThatKeepsTheFileOpenUnderTheLockIsRefused)
{
    const DatabaseBackup::Outcome chosen = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(chosen.ok());
    addInvoices(3, 1);
    QProcess holder;
    holder.setStandardInputFile(database());
    holder.start("sleep", {"60"});
    ASSERT_TRUE(holder.waitForStarted());
    const DatabaseBackup::Restored r = DatabaseBackup::Restore(chosen.path, db->conn(), folder(), 10, at(10));
    EXPECT_EQ(int(r.step), int(DatabaseBackup::Restored::InUse)) << r.error.toStdString();
    ASSERT_EQ(r.users.size(), 1);
    EXPECT_EQ(r.users[0].pid, holder.processId());
    EXPECT_EQ(r.users[0].program, "sleep");
    EXPECT_EQ(invoices(), 4) << "nothing replaced";
    EXPECT_FALSE(QFileInfo::exists(database() + ".restoring"));
    holder.kill();
    holder.waitForFinished();
}

// A restore killed at each of its steps leaves a whole database under its
// name, the old one or the restored one, never none (an empty new store
// whose admin has no password); the next start removes what it left.
TEST_F(RestoreSafety, AKilledRestoreLeavesAWholeDatabaseAndTheStartClearsWhatItLeft)
{
    ASSERT_TRUE(QFileInfo::exists(kHelper));
    addFiller(200);
    const DatabaseBackup::Outcome chosen = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(chosen.ok());
    addInvoices(3, 2);  // the database holds 5, the backup 3

    struct Case {
        const char* step;
        bool damaged;
        int invoicesAfter;
    };
    const Case cases[] = {
        {"locked", false, 5},
        {"replacing", false, 5},
        {"replacing", true, 5},
        {"replaced", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.damaged ? " damaged" : ""));
        closeProgramsConnection();
        QProcess helper;
        QStringList args{"restore", db->folder(), chosen.path, c.step};
        if (c.damaged)
            args << "damaged";
        helper.start(kHelper, args);
        ASSERT_TRUE(helper.waitForStarted());
        QByteArray said;
        while (!said.contains("at ") && helper.state() == QProcess::Running && helper.waitForReadyRead(30000))
            said += helper.readAllStandardOutput();
        ASSERT_TRUE(said.startsWith(QByteArray("at ") + c.step))
            << said.toStdString() << helper.readAllStandardError().toStdString();
        ::kill(pid_t(helper.processId()), SIGKILL);
        ASSERT_TRUE(helper.waitForFinished(10000));

        EXPECT_EQ(InvoicesInFile(database()), c.invoicesAfter) << "a whole database under its name";
        QString error;
        ASSERT_TRUE(PrepareUserProgramFolder(db->folder(), &error)) << error.toStdString();
        EXPECT_EQ(InvoicesInFile(database()), c.invoicesAfter) << "the start made no new store";
        EXPECT_TRUE(SqliteBackup::Check(database(), true).ok());
        QStringList left = QDir(db->folder()).entryList({"invoice.db*"}, QDir::Files | QDir::Hidden);
        left.removeAll("invoice.db");
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        reopenProgramsConnection();
        EXPECT_EQ(invoices(), c.invoicesAfter);
        if (c.invoicesAfter == 3) {  // back to the database of 5 for the next case
            db->exec("delete from InvoiceMaster");
            addInvoices(0, 5);
        }
    }
}

// An earlier version renamed twice and could be killed between: no
// database, and beside it the whole, checked copy it was about to rename.
// The start finishes that restore instead of making an empty store.
TEST_F(RestoreSafety, AMissingDatabaseNextToARestoreInProgressIsThatRestoreFinished)
{
    const DatabaseBackup::Outcome chosen = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(chosen.ok());
    addInvoices(3, 4);
    closeProgramsConnection();
    ASSERT_TRUE(SqliteBackup::Copy(chosen.path, database() + ".restoring").ok());
    ASSERT_TRUE(QFile::rename(database(), database() + ".damaged-20261217-080000"));
    for (const QString& f : SqliteBackup::CompanionFiles(database()))
        QFile::remove(f);

    QString error;
    ASSERT_TRUE(PrepareUserProgramFolder(db->folder(), &error)) << error.toStdString();
    EXPECT_EQ(InvoicesInFile(database()), 3) << "the restore was finished, not replaced by an empty store";
    EXPECT_FALSE(QFileInfo::exists(database() + ".restoring"));
    EXPECT_TRUE(QFileInfo::exists(database() + ".damaged-20261217-080000")) << "the kept file stays";
    reopenProgramsConnection();
    EXPECT_EQ(invoices(), 3);
}

// Copies in progress that a killed run left go at the next start or
// backup; those a running one marks stay.
TEST_F(RestoreSafety, LeftoversOfKilledCopiesGoThoseInProgressStay)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    auto make = [](const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    };
    const QString restoring = database() + ".restoring";
    const QString killedPart = folder() + "/.invoice-20261201-080000.db.fprz-part";
    const QString oldStylePart = folder() + "/.invoice-20261202-080000.db.part";
    const QString runningPart = folder() + "/.invoice-20261203-080000.db.fprz-part";
    make(restoring);
    make(killedPart);
    make(oldStylePart);
    SqliteBackup::WorkMark running;
    ASSERT_TRUE(running.create(runningPart, nullptr));

    QString error;
    ASSERT_TRUE(PrepareUserProgramFolder(db->folder(), &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(restoring));
    EXPECT_FALSE(QFileInfo::exists(killedPart));
    EXPECT_FALSE(QFileInfo::exists(oldStylePart));
    EXPECT_TRUE(QFileInfo::exists(runningPart)) << "a copy still being made stays";
    EXPECT_TRUE(DatabaseBackup::MakeBackup(database(), folder(), 10, at(0)).ok());
    EXPECT_TRUE(QFileInfo::exists(runningPart));
    running.release();
    EXPECT_TRUE(DatabaseBackup::MakeBackup(database(), folder(), 10, at(1)).ok());
    EXPECT_FALSE(QFileInfo::exists(runningPart)) << "gone with the next backup once its maker is";
}

// "备份数据库…" proposes a name apart from the daily backups' and the
// rotation never takes it; an existing file is replaced in one rename, and
// what a killed backup by hand left beside it goes.
TEST_F(RestoreSafety, ABackupByHandIsNamedApartNeverRotatedAndReplacesInOneStep)
{
    LoadSettingsFile();
    db->exec("insert into UserInfo (userid, username) values ('admin', '管理员')");
    CurUserId = QStringLiteral("admin");
    TSysSetFrm w(nullptr);
    w.show();
    dialogs.setNextFileName(QString());  // cancelled: only the proposal is looked at
    click(&w, "btnBackup");
    ASSERT_FALSE(dialogs.shown().isEmpty());
    const QString proposed = dialogs.shown().last().text;
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), QFileInfo(folder()).absoluteFilePath());
    EXPECT_TRUE(
        QRegularExpression("^invoice-manual-\\d{8}-\\d{6}\\.db$").match(QFileInfo(proposed).fileName()).hasMatch())
        << proposed.toStdString();

    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString byHand = folder() + "/" + DatabaseBackup::ByHandName(at(-3600));
    {
        QFile old(byHand);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older file of that name");
        QFile killed(DatabaseBackup::PartOf(byHand));
        ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
        killed.write("what a killed backup left");
    }
    dialogs.clear();
    dialogs.setNextFileName(byHand);
    dialogs.setNextAnswer(DialogService::Yes);  // replace it
    click(&w, "btnBackup");
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.texts()[1].endsWith("其中有 3 张发票。")) << dialogs.texts()[1].toStdString();
    EXPECT_EQ(InvoicesInFile(byHand), 3);
    EXPECT_FALSE(QFileInfo::exists(DatabaseBackup::PartOf(byHand)));

    for (int day = 0; day < 3; ++day)
        ASSERT_TRUE(DatabaseBackup::MakeBackup(database(), folder(), 1, at(86400 * day)).ok());
    const QList<DatabaseBackup::BackupFile> backups = DatabaseBackup::ListBackups(folder());
    ASSERT_EQ(backups.size(), 2) << "the newest daily one and the one by hand";
    EXPECT_FALSE(backups[0].byHand);
    EXPECT_TRUE(backups[1].byHand);
    EXPECT_EQ(backups[1].path, QFileInfo(byHand).absoluteFilePath());
    EXPECT_TRUE(DatabaseBackup::BackedUpOn(folder(), at(86400 * 2).date()));
    EXPECT_FALSE(DatabaseBackup::BackedUpOn(folder(), at(-3600).date().addDays(-1)));
}

// A restore writes its own row into the restored database's record of
// user administration: who, when, from which backup, and where the
// replaced database went. At start, before anyone logged in, the row says so.
TEST_F(RestoreSafety, ARestoreLeavesItsOwnRowInTheUserRecord)
{
    const DatabaseBackup::Outcome chosen = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(chosen.ok());
    struct Case {
        const char* user;
        const char* detail;
    };
    for (const Case c : {Case{"admin", "恢复前的数据库已备份为 invoice-"}, Case{"", "启动时恢复"}}) {
        SCOPED_TRACE(c.user);
        CurUserId = QString::fromUtf8(c.user);
        const DatabaseBackup::Restored r = DatabaseBackup::Restore(chosen.path, db->conn(), folder(), 10, at(10));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        const QVector<UserAdminEntry> log = ReadUserAdminLog(db->conn());
        ASSERT_FALSE(log.isEmpty()) << "the backup had no record: the restore makes one for its row";
        EXPECT_EQ(log.first().action, "恢复数据库");
        EXPECT_EQ(log.first().userId, QString::fromUtf8(c.user));
        EXPECT_EQ(log.first().target, QDir::toNativeSeparators(chosen.path));
        EXPECT_TRUE(log.first().detail.contains(QString::fromUtf8(c.detail))) << log.first().detail.toStdString();
        EXPECT_TRUE(log.first().detail.startsWith("3 张发票")) << log.first().detail.toStdString();
        EXPECT_EQ(log.size(), 1) << "the record was rewound with the rest, then the restore's row written";
    }
}

// A database whose header was overwritten or that was cut short never
// opens; the start offers the newest good backup as the damage check does,
// restores only with a yes, and keeps the file beside under another name.
TEST_F(RestoreSafety, ADatabaseThatNoLongerOpensIsOfferedTheRestore)
{
    addFiller(100);
    struct Case {
        const char* name;
        bool backup;
        int answer;
        StartCheck result;
    };
    const Case cases[] = {
        {"header overwritten", true, DialogService::Yes, StartCheck::Restored},
        {"cut in half", true, DialogService::Yes, StartCheck::Restored},
        {"header overwritten, no", true, DialogService::No, StartCheck::Damaged},
        {"cut in half, no backup", false, DialogService::Yes, StartCheck::Damaged},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        if (c.backup)
            ASSERT_TRUE(DatabaseBackup::MakeBackup(database(), folder(), 10, at(0)).ok());
        EXPECT_EQ(OfferRestoreOfUnopenableDatabase(nullptr, at(1)), StartCheck::Passed);
        closeProgramsConnection();
        QFile saved(database());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray whole = saved.readAll();
        saved.close();
        {
            QFile f(database());
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            if (QByteArray(c.name).startsWith("cut in half")) {
                ASSERT_TRUE(f.resize(f.size() / 2));
            } else {
                f.write(QByteArray(100, '\x5A'));
            }
        }
        dialogs.clear();
        dialogs.setNextAnswer(c.answer);
        const QDateTime now = at(100 + round++);
        EXPECT_EQ(OfferRestoreOfUnopenableDatabase(nullptr, now), c.result);
        ASSERT_GE(dialogs.texts().size(), 1);
        EXPECT_TRUE(dialogs.texts()[0].contains(c.backup ? "无法打开" : "没有可用的备份"))
            << dialogs.texts()[0].toStdString();
        const QString kept = database() + ".damaged-" + now.toString("yyyyMMdd-HHmmss");
        if (c.result == StartCheck::Restored) {
            EXPECT_TRUE(QFileInfo::exists(kept));
            EXPECT_EQ(InvoicesInFile(database()), 3);
            EXPECT_TRUE(SqliteBackup::Check(database(), true).ok());
            QFile::remove(kept);
            reopenProgramsConnection();
            const QVector<UserAdminEntry> log = ReadUserAdminLog(db->conn());
            ASSERT_FALSE(log.isEmpty());
            EXPECT_EQ(log.first().action, "恢复数据库");
            EXPECT_TRUE(log.first().detail.contains("启动时恢复")) << log.first().detail.toStdString();
            closeProgramsConnection();
        } else {
            EXPECT_EQ(dialogs.texts().size(), 1) << "never restored without a yes";
            EXPECT_FALSE(QFileInfo::exists(kept));
            QFile f(database());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(whole);  // mended for the next case
        }
        reopenProgramsConnection();
        EXPECT_EQ(invoices(), 3);
    }
}

// A plain file where backup/ should be is said in plain words, not in the
// system's English alone.
TEST_F(RestoreSafety, ABackupFolderThatIsAFileIsSaidInPlainWords)
{
    {
        QFile f(folder());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    const DatabaseBackup::Outcome o = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    EXPECT_FALSE(o.ok());
    EXPECT_TRUE(DatabaseBackup::SkippedNotice(o).contains("该位置已有同名的文件，不是文件夹"))
        << DatabaseBackup::SkippedNotice(o).toStdString();
    EXPECT_TRUE(QFileInfo(folder()).isFile()) << "the file is left as it was";
}

// The restore window shows times and sizes in the one format of our own
// windows, and the backups by hand beside the daily ones.
TEST_F(RestoreSafety, TheRestoreListUsesTheCommonFormats)
{
    const DatabaseBackup::Outcome daily = DatabaseBackup::MakeBackup(database(), folder(), 10, at(0));
    ASSERT_TRUE(daily.ok());
    ASSERT_TRUE(SqliteBackup::Copy(database(), folder() + "/" + DatabaseBackup::ByHandName(at(60))).ok());
    TRestoreFrm form(nullptr, folder());
    auto* list = form.findChild<QTableWidget*>("lvBackups");
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->item(0, 0)->text(), "2026-12-17 08:01:00");
    EXPECT_TRUE(list->item(0, 0)->toolTip().startsWith("手动备份"));
    EXPECT_EQ(list->item(1, 0)->text(), "2026-12-17 08:00:00");
    EXPECT_EQ(list->item(1, 1)->text(), DisplaySize(QFileInfo(daily.path).size()));
    EXPECT_TRUE(list->item(1, 1)->text().endsWith(" KB")) << list->item(1, 1)->text().toStdString();
}

}  // namespace
