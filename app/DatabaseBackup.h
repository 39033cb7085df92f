#pragma once

// Backups of an SQLite invoice database into backup/ of the program folder,
// their rotation, the check of the database and its restore. The work the
// settings window's "备份数据库…" and "恢复数据库…" and the start-up run;
// nothing here shows a window.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

#include "platform/sql/SqliteBackup.h"

class DbConnection;

namespace DatabaseBackup {

// The setting: how many backups backup/ keeps, in a section of its own of
// SysConfig.ini.
extern const char* const SettingsSection;  // "DatabaseBackup"
extern const char* const KeepKey;          // "KeepCount"
constexpr int DefaultKeep = 10;
constexpr int MaxKeep = 999;
// The stored count, DefaultKeep when missing or not a number in 1..MaxKeep.
int KeepCount(const QString& settingsFile);
// Writes the count into its section in one atomic replacement of the file.
bool SaveKeepCount(const QString& settingsFile, int keep, QString* error);

// backup/ of the program folder.
QString BackupFolder();
// The SQLite file conn has open; "" for PostgreSQL, ODBC or a closed one.
QString SqliteFileOf(const DbConnection& conn);

// One backup in backup/: a daily one, named invoice-YYYYMMDD-HHMMSS.db,
// or one made by hand, invoice-manual-YYYYMMDD-HHMMSS.db, which the
// rotation never removes.
struct BackupFile {
    QString path;
    QDateTime time;
    qint64 size = 0;
    bool byHand = false;
};
// The backups of folder, both kinds, newest first.
QList<BackupFile> ListBackups(const QString& folder);
// True when folder holds a daily backup made on day.
bool BackedUpOn(const QString& folder, const QDate& day);
// The name proposed for a backup by hand made at now.
QString ByHandName(const QDateTime& now);

// The hidden file a copy into target is made in until it is whole and
// checked (marked as work in progress while it is made).
QString PartOf(const QString& target);
// Removes from folder the copies in progress that a killed run of ours
// left (the run that made them is gone); those of a running one stay.
void RemoveAbandonedParts(const QString& folder);

struct Outcome {
    SqliteBackup::Failure failure = SqliteBackup::Failure::None;
    QString error;  // the reason, for the log and the boxes
    QString path;   // the backup made
    bool ok() const { return failure == SqliteBackup::Failure::None; }
};

// Copies database into folder (made private to the user when missing),
// then removes all but the newest keep backups. A copy that fails, or does
// not pass its check, leaves the older backups as they were. Written into
// the log either way.
Outcome MakeBackup(const QString& database, const QString& folder, int keep, const QDateTime& now,
                   int busyTimeoutMs = 5000);
// Removes all but the newest keep daily backups of folder (and copies left
// over by a killed backup). Backups by hand stay.
void Rotate(const QString& folder, int keep);

// backup/backup.log: one line per backup, skip and restore.
QString LogFile(const QString& folder);
void Log(const QString& folder, const QString& line);

// The status bar's line for a daily backup that was skipped.
QString SkippedNotice(const Outcome& outcome);

// What a restore came to.
struct Restored {
    enum Step { Done, NotSqlite, NotInvoiceDb, InUse, BackupFailed, ReplaceFailed, ReconnectFailed } step = Done;
    QString error;
    QList<SqliteBackup::FileUser> users;  // InUse: who has the database open
    QString backup;                       // the backup of the replaced database
    QString keptAs;                       // the damaged database kept under this name
    qint64 invoices = -1;                 // InvoiceMaster rows of the restored database
    bool ok() const { return step == Done; }
};

// How the database being replaced is kept: a backup like any other, or,
// when it is damaged (or fails its backup's check), the file itself under
// another name beside it.
enum class KeepReplaced { Backup, Rename };

// Replaces the SQLite database file database by chosen: chosen is copied
// beside it (database.restoring, marked as work in progress) and checked
// (integrity, the four tables) first. Then SQLite's exclusive lock on the
// database is taken and held to the end: the restore is refused while
// another connection keeps it (and while another process of the user has
// the file open), and nobody reads or writes it meanwhile. Under the lock
// the database's log goes into its file, the database is backed up (or,
// damaged, kept under another name by a second link to the file), and the
// checked copy is renamed over it in one step: at no moment is there no
// database, and a kill leaves the old one or the new one whole.
Restored RestoreFile(const QString& chosen, const QString& database, const QString& folder, int keep,
                     const QDateTime& now, KeepReplaced keepReplaced = KeepReplaced::Backup);

// RestoreFile on the file conn has open, conn closed meanwhile and opened
// again after (with the shared queries when it is CommDBConn). A restore
// that was done writes its own row into the restored database's record of
// user administration: who (the logged-in user), when and which backup.
Restored Restore(const QString& chosen, DbConnection& conn, const QString& folder, int keep, const QDateTime& now,
                 KeepReplaced keepReplaced = KeepReplaced::Backup);

// The restore's own row in the restored database's record of user
// administration (the restore rewound the record with everything else):
// who (CurUserId; at start, before a login, the system user), when, which
// backup, where the replaced database went. Restore writes it; a restore
// of the file alone (RestoreFile) leaves it to its caller.
void RecordRestore(DbConnection& conn, const QString& chosen, const Restored& r);

// At start, before the database is opened: a database that is missing
// next to a whole, checked copy of an interrupted restore (an older
// version renamed twice, and could be killed between) is that restore to
// finish; the copy is renamed into place. *note says what was done.
bool FinishInterruptedRestore(const QString& database, QString* note = nullptr);
// Removes what a killed restore of database left: its copy in progress,
// and a kept name that is still a second link to the database itself (the
// restore did not get to the replacement; its log goes back to it).
void RemoveRestoreLeftovers(const QString& database);

// Steps of a restore, told to an observer: "locked" (the exclusive lock
// taken), "replacing" (the copy about to be renamed over the database),
// "replaced". The tests' helper program is killed at one of them.
void SetRestoreStepObserver(std::function<void(const char* step)> observer);

// The newest backup of folder that passes integrity_check and has the
// tables; "" when none does.
QString NewestGoodBackup(const QString& folder);

// Who has the database open, as the refusal names them ("本程序的其他连接"
// when no other process is known).
QString DescribeUsers(const QList<SqliteBackup::FileUser>& users);

// The quick check at start: how long it may take before it is given up
// (the program then starts without it).
constexpr int StartCheckLimitMs = 20000;

// The daily backup, run on a thread of its own: started, it copies the
// database unless backup/ has one of today, and reports once when done.
class DailyBackup : public QObject {
    Q_OBJECT
public:
    explicit DailyBackup(QObject* parent = nullptr);
    ~DailyBackup() override;
    // False when nothing needs doing (not SQLite, a backup of today exists).
    bool start(const QString& database, const QString& folder, int keep, const QDateTime& now);
    // Waits until a running backup has ended.
    void wait();
    bool running() const;
    // Waits for the backup of the program's DailyBackup, if one runs: a
    // restore must not replace the file under it.
    static void waitForCurrent();

signals:
    void finished(const DatabaseBackup::Outcome& outcome);

private:
    QThread* m_thread = nullptr;
};

}  // namespace DatabaseBackup

Q_DECLARE_METATYPE(DatabaseBackup::Outcome)
