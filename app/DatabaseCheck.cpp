/*
 * Checks the SQLite invoice database at start and acts on a failure, by one of two routes.
 * OfferRestoreOfUnopenableDatabase inspects the header and schema of the file alone, before the
 * data module opens it. StartCheckBeside runs quick_check on a worker thread with its own
 * connection, beside the login. Both routes end in actOn, which logs the failure, looks for the
 * newest good backup, asks the user, restores and keeps the damaged file under another name.
 * begin() starts the thread once; finish() joins it, acts once, caches the verdict and then runs
 * the whenFinished callback.
 */
#include "app/DatabaseCheck.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

#include "app/DataModule.h"
#include "app/DatabaseBackup.h"
#include "app/Startup.h"
#include "common/Commonu.h"
#include "common/InvoiceStore.h"
#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WaitCursor.h"

namespace {

// The check that main() registers through setCurrent; the destructor clears it when that object
// goes, so current() never hands out a destroyed check.
StartCheckBeside* currentCheck = nullptr;

// What the check of database found, said and, with the user's yes, mended:
// through the program's connection when it has one, else on the file.
StartCheck actOn(QWidget* owner, const QString& database, const SqliteBackup::Result& check, const QDateTime& now,
                 bool connected = true)
{
    if (check.ok())
        return StartCheck::Passed;
    const QString folder = DatabaseBackup::BackupFolder();
    // Only Damaged and NotDatabase lead to the offer; any other failure, such as a check that ran
    // out of its time, is logged and reported as NotChecked without asking anything.
    if (check.failure != SqliteBackup::Failure::Damaged && check.failure != SqliteBackup::Failure::NotDatabase) {
        DatabaseBackup::Log(folder, QStringLiteral("启动时未能检查数据库：") + check.error);
        return StartCheck::NotChecked;
    }
    DatabaseBackup::Log(
        folder, (connected ? QStringLiteral("启动时发现数据库已损坏：") : QStringLiteral("启动时数据库无法打开："))
                    + check.error);

    const QString shown = QDir::toNativeSeparators(database);
    QString backup;
    {
        WaitCursor wait;
        // NewestGoodBackup checks backups in turn, so the wait cursor covers that search.
        backup = DatabaseBackup::NewestGoodBackup(folder);
    }
    if (backup.isEmpty()) {
        MsgBox(owner,
               QStringLiteral("发票数据库 %1 已损坏（%2），备份文件夹 %3 中没有可用的备份。请与系统管理员联系。")
                   .arg(shown, check.error, QDir::toNativeSeparators(folder)),
               mbError);
        return StartCheck::Damaged;
    }
    const QString question = QStringLiteral("发票数据库 %1 %2（%3）。\n\n"
                                            "是否用最新的完好备份 %4 恢复？损坏的文件将改名保留在原处，不会删除。")
                                 .arg(shown, connected ? QStringLiteral("已损坏") : QStringLiteral("已损坏，无法打开"),
                                      check.error, QFileInfo(backup).fileName());
    if (MsgBox(owner, question, mbYesNo) != DialogService::Yes)
        return StartCheck::Damaged;

    DatabaseBackup::Restored restored;
    {
        WaitCursor wait;
        // With a connection, Restore closes and reopens CommDBConn and records the restore itself;
        // without one, RestoreFile works on the file alone. Both use Rename, so the damaged file
        // is kept beside the database under another name rather than backed up.
        restored =
            connected
                ? DatabaseBackup::Restore(backup, *CommDBConn, folder, DatabaseBackup::KeepCount(SettingsFilePath()),
                                          now, DatabaseBackup::KeepReplaced::Rename)
                : DatabaseBackup::RestoreFile(backup, database, folder, DatabaseBackup::KeepCount(SettingsFilePath()),
                                              now, DatabaseBackup::KeepReplaced::Rename);
        // A new object for the restored file: nothing of the replaced
        // database's state survives.
        if (restored.ok() && connected)
            ReopenAfterRestore();
    }
    // RestoreFile leaves the record row to its caller, so a temporary connection is opened on the
    // restored file just for RecordRestore; if that open fails, the row is skipped and the restore
    // still counts as done.
    if (restored.ok() && !connected) {
        DbConnection conn;
        conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + database);
        if (conn.open())
            DatabaseBackup::RecordRestore(conn, backup, restored);
    }
    if (!restored.ok()) {
        // InUse carries the holders rather than an error text, so the box names them through
        // DescribeUsers.
        const QString why =
            restored.step == DatabaseBackup::Restored::InUse
                ? QStringLiteral("其他程序正在使用数据库：") + DatabaseBackup::DescribeUsers(restored.users)
                : restored.error;
        MsgBox(owner, QStringLiteral("没有恢复数据库：") + why, mbError);
        return StartCheck::Damaged;
    }
    MsgBox(owner,
           QStringLiteral("已从备份 %1 恢复数据库，其中有 %2 张发票。损坏的文件保留为 %3。")
               .arg(QFileInfo(backup).fileName())
               .arg(restored.invoices)
               .arg(QDir::toNativeSeparators(restored.keptAs)),
           mbInformation);
    return StartCheck::Restored;
}

}  // namespace

StartCheck OfferRestoreOfUnopenableDatabase(QWidget* owner, const QDateTime& now)
{
    const QString database = LinkedSqliteFile(ProgramFolder());
    const QFileInfo file(database);
    // An empty name (a server link), a missing file or an empty one (a first start) gives nothing
    // to inspect.
    if (database.isEmpty() || !file.isFile() || file.size() == 0)
        return StartCheck::NotSqlite;
    // What the data module's opening reads first: the header and the
    // schema. A file cut short fails here too: its header counts pages it
    // does not have. (No count of rows: this runs before every start.)
    QStringList missing;
    const SqliteBackup::Result opened = SqliteBackup::Inspect(database, InvoiceStoreTables(), &missing);
    // Any result other than these two, other failures included, lets the start go on as Passed;
    // only a file that cannot be read as a database at all is offered a restore here.
    if (opened.failure != SqliteBackup::Failure::NotDatabase && opened.failure != SqliteBackup::Failure::Damaged)
        return StartCheck::Passed;
    // connected is false because the program has no connection yet, so actOn restores the file
    // alone and words its box as unopenable.
    return actOn(owner, database, opened, now, false);
}

StartCheck CheckDatabaseAtStart(QWidget* owner, const QDateTime& now)
{
    // begin followed at once by finish gives the same verdict and boxes as the check run beside
    // the login, with nothing overlapping it.
    StartCheckBeside check;
    check.begin();
    return check.finish(owner, now);
}

StartCheckBeside::~StartCheckBeside()
{
    // The stop flag is handed to SqliteBackup::Check, and the thread is joined before m_result and
    // m_database are destroyed.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (currentCheck == this)
        currentCheck = nullptr;
}

void StartCheckBeside::begin()
{
    if (m_begun)
        return;
    // Set before the early returns, so a begin with no connection or on a server is never tried
    // again; finish then reads the empty m_database as NotSqlite.
    m_begun = true;
    if (!CommDBConn)
        return;
    m_database = DatabaseBackup::SqliteFileOf(*CommDBConn);
    if (m_database.isEmpty())
        return;
    // Its own connection and nothing of the program's: SQLite connections
    // may work on one file from several threads.
    m_thread = std::thread(
        [this] { m_result = SqliteBackup::Check(m_database, false, DatabaseBackup::StartCheckLimitMs, &m_stop); });
}

StartCheck StartCheckBeside::finish(QWidget* owner, const QDateTime& now)
{
    // Later calls return the cached verdict, with no boxes and no second restore.
    if (m_finished)
        return m_verdict;
    // When nothing began the check, it starts here and is waited for at once.
    begin();
    if (m_thread.joinable()) {
        WaitCursor wait;
        m_thread.join();
    }
    m_finished = true;
    // These branches mirror begin's early returns: no connection, then a file that is not SQLite.
    if (!CommDBConn)
        m_verdict = StartCheck::NotChecked;
    else if (m_database.isEmpty())
        m_verdict = StartCheck::NotSqlite;
    else
        m_verdict = actOn(owner, m_database, m_result, now);
    if (m_then)
        std::exchange(m_then, {})();
    return m_verdict;
}

StartCheckBeside* StartCheckBeside::current()
{
    return currentCheck;
}

void StartCheckBeside::setCurrent(StartCheckBeside* check)
{
    currentCheck = check;
}
