#include "platform/sql/SqliteBackup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace SqliteBackup {

namespace {

// A connection that closes itself.
class Connection {
public:
    Connection() = default;
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int open(const QString& path, int flags)
    {
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc == SQLITE_OK)
            sqlite3_extended_result_codes(m_db, 1);
        return rc;
    }
    void close()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    sqlite3* get() const { return m_db; }
    sqlite3* release() { return std::exchange(m_db, nullptr); }
    QString error() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory"); }

private:
    sqlite3* m_db = nullptr;
};

Failure failureOf(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL:
        return Failure::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return Failure::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Failure::Locked;
    case SQLITE_CORRUPT:
        return Failure::Damaged;
    case SQLITE_NOTADB:
        return Failure::NotDatabase;
    case SQLITE_INTERRUPT:
        return Failure::Interrupted;
    default:
        break;
    }
    // An I/O error of a write may still be a full disk: the extended code
    // says which system call failed, errno why.
    return Failure::Other;
}

Failure failureOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Failure::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return Failure::ReadOnly;
    default:
        return Failure::Other;
    }
}

Result fail(Failure failure, const QString& error)
{
    return {failure, error};
}

Result failSqlite(const Connection& c, int rc)
{
    Failure f = failureOf(rc);
    if (f == Failure::Other && (rc & 0xff) == SQLITE_IOERR) {
        const int sysErrno = c.get() ? sqlite3_system_errno(c.get()) : 0;
        if (sysErrno)
            f = failureOfErrno(sysErrno);
    }
    return fail(f, c.error());
}

// Runs a statement whose rows are single texts; the texts in *rows.
int run(sqlite3* db, const char* sql, QStringList* rows = nullptr)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        if (rows)
            *rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The check's rows: "ok" alone, or the problems found.
Result checkOn(const Connection& c, bool full, int limitMs, const std::atomic<bool>* stop = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    struct Limit {
        QElapsedTimer* clock;
        int ms;
        const std::atomic<bool>* stop;
    } limit{&clock, limitMs, stop};
    if (limitMs > 0 || stop)
        sqlite3_progress_handler(
            c.get(), 10000,
            [](void* p) {
                auto* l = static_cast<Limit*>(p);
                if (l->stop && l->stop->load(std::memory_order_relaxed))
                    return 1;
                return l->ms > 0 && l->clock->elapsed() > l->ms ? 1 : 0;
            },
            &limit);
    QStringList rows;
    const int rc = run(c.get(), full ? "PRAGMA integrity_check" : "PRAGMA quick_check", &rows);
    sqlite3_progress_handler(c.get(), 0, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failSqlite(c, rc);
    if (rows == QStringList{QStringLiteral("ok")})
        return {};
    return fail(Failure::Damaged, rows.mid(0, 5).join(u"; "));
}

}  // namespace

bool SyncToDisk(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QStringList CompanionFiles(const QString& path)
{
    return {path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), path + QStringLiteral("-journal")};
}

namespace {

// Makes target, empty and private, so that the copy is never readable by
// others, not even for a moment; SQLite keeps the mode of the file. An
// empty file the caller made (and marks) is taken as it is.
Result makeTarget(const QString& target)
{
    const QFileInfo existing(target);
    if (existing.isFile() && existing.size() == 0)
        return {};
    const QByteArray targetName = QFile::encodeName(target);
    const int fd = ::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        return fail(
            e == EEXIST ? Failure::Other : failureOfErrno(e),
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target), QString::fromLocal8Bit(strerror(e))));
    }
    ::close(fd);
    return {};
}

// The copy from an open source into the empty target; owned, when given,
// is closed once the pages are copied (the check then runs with the
// source let go).
Result copyPages(Connection* owned, sqlite3* src, const QString& target, bool verify)
{
    Result result;
    Connection dst;
    int rc = dst.open(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK)
        return failSqlite(dst, rc);
    // The copy is synced once, at its end: nothing of it counts before that.
    run(dst.get(), "PRAGMA synchronous=OFF");
    sqlite3_backup* backup = sqlite3_backup_init(dst.get(), "main", src, "main");
    if (!backup) {
        result = failSqlite(dst, sqlite3_errcode(dst.get()));
    } else {
        // All pages in one step: one read transaction on the source, so a
        // write meanwhile neither restarts the copy nor gets into it.
        rc = sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) {
            if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
                result = fail(failureOf(rc), QString::fromUtf8(sqlite3_errmsg(src)));
            else
                result = failSqlite(dst, rc);
            if (result.error == QLatin1String("not an error") || result.error.isEmpty())
                result.error = QString::fromUtf8(sqlite3_errstr(rc));
        }
    }
    if (!result.ok())
        return result;
    if (owned)
        owned->close();
    // The header copied from a WAL source asks for a log file; a backup is
    // one file.
    rc = run(dst.get(), "PRAGMA journal_mode=DELETE");
    // The check looks up every row in every index: read through a mapping
    // of the file and a larger cache it takes a third of the time. Only
    // this private copy is mapped; no other program can shrink it under the
    // mapping.
    if (rc == SQLITE_OK && verify)
        rc = run(dst.get(), "PRAGMA mmap_size=1073741824");
    if (rc == SQLITE_OK)
        rc = run(dst.get(), "PRAGMA cache_size=-32768");
    if (rc != SQLITE_OK)
        return failSqlite(dst, rc);
    if (verify)
        return checkOn(dst, true, 0);
    return {};
}

Result finishCopy(Result result, const QString& target)
{
    if (result.ok() && !SyncToDisk(target))
        result = fail(failureOfErrno(errno), QStringLiteral("cannot sync %1").arg(QDir::toNativeSeparators(target)));
    if (!result.ok()) {
        QFile::remove(target);
        for (const QString& f : CompanionFiles(target))
            QFile::remove(f);
    }
    return result;
}

}  // namespace

Result Copy(const QString& source, const QString& target, int busyTimeoutMs, bool verify)
{
    if (!QFileInfo(source).isFile())
        return fail(Failure::NotDatabase, QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(source)));
    Result result = makeTarget(target);
    if (!result.ok())
        return result;
    {
        Connection src;
        const int rc = src.open(source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        if (rc != SQLITE_OK) {
            result = failSqlite(src, rc);
        } else {
            sqlite3_busy_timeout(src.get(), busyTimeoutMs);
            result = copyPages(&src, src.get(), target, verify);
        }
    }
    return finishCopy(result, target);
}

Result CopyFrom(sqlite3* source, const QString& target, bool verify)
{
    Result result = makeTarget(target);
    if (result.ok())
        result = copyPages(nullptr, source, target, verify);
    return finishCopy(result, target);
}

// ---- the exclusive lock ------------------------------------------------------------

Result ExclusiveHold::take(const QString& path, int busyTimeoutMs)
{
    release();
    if (!QFileInfo(path).isFile())
        return fail(Failure::NotDatabase, QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(path)));
    Connection c;
    int rc = c.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK)
        return failSqlite(c, rc);
    sqlite3_busy_timeout(c.get(), busyTimeoutMs);
    // In exclusive locking mode the lock of the first write transaction is
    // kept until the connection closes; in WAL mode the connection then
    // uses no shared memory, and so no other connection gets in either.
    rc = run(c.get(), "PRAGMA locking_mode=EXCLUSIVE");
    if (rc == SQLITE_OK)
        rc = run(c.get(), "BEGIN EXCLUSIVE");
    if (rc == SQLITE_OK)
        rc = run(c.get(), "COMMIT");
    if (rc != SQLITE_OK)
        return failSqlite(c, rc);
    m_db = c.release();
    return {};
}

Result ExclusiveHold::leaveWal()
{
    if (!m_db)
        return fail(Failure::Other, QStringLiteral("no lock held"));
    QStringList mode;
    int rc = run(m_db, "PRAGMA journal_mode=DELETE", &mode);
    // The lock again, in case the change of mode let it go.
    if (rc == SQLITE_OK)
        rc = run(m_db, "BEGIN EXCLUSIVE");
    if (rc == SQLITE_OK)
        rc = run(m_db, "COMMIT");
    if (rc != SQLITE_OK)
        return fail(failureOf(rc), QString::fromUtf8(sqlite3_errmsg(m_db)));
    if (mode.value(0).compare(u"delete", Qt::CaseInsensitive) != 0)
        return fail(Failure::Other, QStringLiteral("the database stays in journal mode %1").arg(mode.value(0)));
    return {};
}

void ExclusiveHold::release()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// ---- marks of work in progress ---------------------------------------------------------

bool WorkMark::create(const QString& path, QString* error)
{
    release();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(strerror(e)));
        errno = e;
        return false;
    }
    // flock, not fcntl: SQLite's own locks on the file are fcntl locks, and
    // the two never meet (nor does SQLite closing its descriptor drop this).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void WorkMark::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool Abandoned(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

Result Check(const QString& path, bool full, int limitMs, const std::atomic<bool>* stop)
{
    if (!QFileInfo(path).isFile())
        return fail(Failure::NotDatabase, QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(path)));
    Connection c;
    const int rc = c.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK)
        return failSqlite(c, rc);
    sqlite3_busy_timeout(c.get(), 5000);
    return checkOn(c, full, limitMs, stop);
}

Result Inspect(const QString& path, const QStringList& tables, QStringList* missing, const QString& countTable,
               qint64* rows)
{
    if (missing)
        missing->clear();
    if (rows)
        *rows = -1;
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return fail(Failure::NotDatabase, QStringLiteral("%1 is no database").arg(QDir::toNativeSeparators(path)));
    Connection c;
    int rc = c.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (rc != SQLITE_OK)
        return failSqlite(c, rc);
    sqlite3_busy_timeout(c.get(), 5000);
    QStringList names;
    rc = run(c.get(), "SELECT name FROM sqlite_master WHERE type = 'table'", &names);
    if (rc != SQLITE_OK)
        return failSqlite(c, rc);
    QSet<QString> have;
    for (const QString& n : std::as_const(names))
        have.insert(n.toLower());
    for (const QString& t : tables)
        if (!have.contains(t.toLower()) && missing)
            *missing << t;
    if (!countTable.isEmpty() && rows && have.contains(countTable.toLower())) {
        // The name is one of ours, never the user's: quoted all the same.
        QString quoted = countTable;
        quoted.replace(u'"', QStringLiteral("\"\""));
        QStringList count;
        rc = run(c.get(), QStringLiteral("SELECT count(*) FROM \"%1\"").arg(quoted).toUtf8().constData(), &count);
        if (rc != SQLITE_OK)
            return failSqlite(c, rc);
        *rows = count.value(0).toLongLong();
    }
    return {};
}

namespace {

// The process of another user or of this one that holds a lock in [start,
// start + length) of path, 0 when none does.
qint64 lockHolder(const QString& path, off_t start, off_t length)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    qint64 pid = 0;
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        pid = probe.l_pid;
    ::close(fd);
    return pid;
}

QString commandOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

}  // namespace

FileId IdOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

QList<FileUser> HoldersOf(const FileId& id)
{
    QList<FileUser> users;
    if (!id.valid())
        return users;
    const qint64 self = ::getpid();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QString fdFolder = proc.filePath(entry + QStringLiteral("/fd"));
        for (const QString& fd : QDir(fdFolder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            // stat through the link reaches the open file, even one whose
            // name was renamed over.
            struct stat st {};
            if (::stat(QFile::encodeName(fdFolder + u'/' + fd).constData(), &st) == 0 && quint64(st.st_dev) == id.device
                && quint64(st.st_ino) == id.inode) {
                users.append({pid, commandOf(pid)});
                break;
            }
        }
    }
    return users;
}

QList<FileUser> OtherUsers(const QString& path)
{
    const QString file = QFileInfo(path).canonicalFilePath().isEmpty()
                             ? QDir::cleanPath(QFileInfo(path).absoluteFilePath())
                             : QFileInfo(path).canonicalFilePath();
    QStringList files{file};
    files << CompanionFiles(file);
    const QSet<QString> wanted(files.cbegin(), files.cend());
    const qint64 self = ::getpid();
    QList<qint64> pids;

    // Any program of this user, SQLite or not: its open files.
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            if (wanted.contains(target)) {
                pids << pid;
                break;
            }
        }
    }
    // SQLite's users of any user: the rollback journal's locks on the
    // database and, in WAL mode, the shared memory's locks, of which each
    // connection holds one for as long as it is open. F_GETLK never
    // reports this process's own locks.
    const off_t pendingByte = 0x40000000;
    const qint64 onDatabase = lockHolder(file, pendingByte, 512 + 2);
    const qint64 onSharedMemory =
        QFileInfo::exists(file + QStringLiteral("-shm")) ? lockHolder(file + QStringLiteral("-shm"), 120, 9) : 0;
    for (qint64 pid : {onDatabase, onSharedMemory})
        if (pid > 0 && pid != self && !pids.contains(pid))
            pids << pid;

    QList<FileUser> users;
    for (qint64 pid : std::as_const(pids))
        users.append({pid, commandOf(pid)});
    return users;
}

}  // namespace SqliteBackup
