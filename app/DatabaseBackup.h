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

// One backup in backup/, named invoice-YYYYMMDD-HHMMSS.db.
struct BackupFile {
    QString path;
    QDateTime time;
    qint64 size = 0;
};
// The backups of folder, newest first.
QList<BackupFile> ListBackups(const QString& folder);
// True when folder holds a backup made on day.
bool BackedUpOn(const QString& folder, const QDate& day);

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
// Removes all but the newest keep backups of folder (and copies left over
// by an interrupted backup).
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

// Replaces the SQLite database conn has open by chosen: chosen is copied
// beside it and checked (integrity, the four tables) first; the restore is
// refused while another program has the database open; the database is
// backed up (or renamed) before it is replaced; the replacement is a
// synced temporary file renamed into place, the old log files removed;
// conn is opened again (with the shared queries when it is CommDBConn).
Restored Restore(const QString& chosen, DbConnection& conn, const QString& folder, int keep, const QDateTime& now,
                 KeepReplaced keepReplaced = KeepReplaced::Backup);

// The newest backup of folder that passes integrity_check and has the
// tables; "" when none does.
QString NewestGoodBackup(const QString& folder);

// Who has the database open, as the refusal names them.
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
