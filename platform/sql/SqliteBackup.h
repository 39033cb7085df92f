#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

struct sqlite3;

// Copies and checks of SQLite database files through SQLite's own
// interfaces, each on a connection of its own: safe on any thread, and
// beside the program's connection to the same file.
namespace SqliteBackup {

// Why a copy or a check did not succeed.
enum class Failure {
    None,
    DiskFull,     // no room left on the target's file system
    ReadOnly,     // the target's folder or file cannot be written
    Locked,       // another connection holds the source locked
    Damaged,      // the file fails its integrity check
    NotDatabase,  // no SQLite database, or not the tables asked for
    Interrupted,  // stopped by its time limit, or asked to stop
    Other,
};

struct Result {
    Failure failure = Failure::None;
    QString error;  // SQLite's or the system's words, for the log
    bool ok() const { return failure == Failure::None; }
};

// Copies the committed content of source (its WAL included) into target,
// which must not exist (or be an empty file of the caller's, see WorkMark), through the online backup interface in one
// read transaction: writers of other connections go on meanwhile and the copy is one consistent state. The copy is a
// single file (rollback journal mode), readable by its owner only, synced to disk, and counts only after PRAGMA
// integrity_check passed on it; otherwise target is removed. busyTimeoutMs: how long to wait for a lock on source.
// verify false leaves the check out (the benchmark times the copy alone with it).
Result Copy(const QString& source, const QString& target, int busyTimeoutMs = 5000, bool verify = true);

// The same copy from a connection the caller holds open (ExclusiveHold's).
Result CopyFrom(sqlite3* source, const QString& target, bool verify = true);

// SQLite's own exclusive lock on a database, taken through a connection of
// its own in exclusive locking mode and held until release() or the end of
// the object: no other connection, of this process or another, reads or
// writes the file meanwhile (they wait for it, then see it busy). Nothing
// of this process may open and close the file by hand while it is held
// (closing any descriptor drops the process's locks on it).
class ExclusiveHold {
public:
    ExclusiveHold() = default;
    ~ExclusiveHold() { release(); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

    // Locked when another connection keeps the file open past busyTimeoutMs.
    Result take(const QString& path, int busyTimeoutMs);
    // Moves the content of the write-ahead log into the file and leaves WAL
    // mode, the lock kept: the file alone is then the whole database, and
    // the connection touches no other file by name when it closes.
    Result leaveWal();
    bool held() const { return m_db != nullptr; }
    sqlite3* connection() const { return m_db; }
    void release();

private:
    sqlite3* m_db = nullptr;
};

// Marks a file of ours being made (a copy in progress) for as long as the
// object lives, so that a later run tells what a killed one left from what
// a running one is still making. create() makes the file, empty and
// private; it must not exist. False, errno set, when it cannot be made.
class WorkMark {
public:
    WorkMark() = default;
    ~WorkMark() { release(); }
    WorkMark(const WorkMark&) = delete;
    WorkMark& operator=(const WorkMark&) = delete;
    bool create(const QString& path, QString* error);
    void release();

private:
    int m_fd = -1;
};
// True when path exists and no running process marks it (its maker is gone).
bool Abandoned(const QString& path);

// PRAGMA quick_check (full false) or integrity_check (full true) on path.
// limitMs > 0 stops the check after that long (Interrupted), as does
// *stop becoming true (from another thread).
Result Check(const QString& path, bool full, int limitMs = 0, const std::atomic<bool>* stop = nullptr);

// The tables of path that tables lists and it lacks ("" in *missing when
// it has them all), and the rows of countTable (-1 when not asked for).
// NotDatabase when the file is no SQLite database.
Result Inspect(const QString& path, const QStringList& tables, QStringList* missing, const QString& countTable = {},
               qint64* rows = nullptr);

// A process other than this one that has the database open.
struct FileUser {
    qint64 pid = 0;
    QString program;  // its command name, "" when it cannot be read
};

// The other processes that have path (or its -wal, -shm or -journal file)
// open: those of this user that hold one of the files open, and those of
// any user that hold one of SQLite's locks on them. Looking at the locks
// opens the files: no connection of this process may have path open then
// (closing any descriptor of a file drops all of the process's locks on it).
QList<FileUser> OtherUsers(const QString& path);

// Which file a path names, to know it again after it was renamed over.
struct FileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool valid() const { return inode != 0; }
    bool operator==(const FileId&) const = default;
};
FileId IdOf(const QString& path);

// The other processes of this user that hold the file id open, whatever
// its name now. Looks at /proc only: never opens the file.
QList<FileUser> HoldersOf(const FileId& id);

// Flushes a file, or a folder's entries (after a rename in it), to disk.
bool SyncToDisk(const QString& path);

// The files SQLite keeps beside a database while it is used.
QStringList CompanionFiles(const QString& path);

}  // namespace SqliteBackup
