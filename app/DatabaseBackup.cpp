#include "app/DatabaseBackup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/Commonu.h"
#include "common/InvoiceStore.h"
#include "common/UserAdminLog.h"
#include "platform/AppError.h"
#include "platform/FailureCause.h"
#include "platform/sql/Database.h"
#include "platform/text/ProfileFile.h"

namespace DatabaseBackup {

const char* const SettingsSection = "DatabaseBackup";
const char* const KeepKey = "KeepCount";

namespace {

using SqliteBackup::Failure;

const QString kPrefix = QStringLiteral("invoice-");
const QString kByHandPrefix = QStringLiteral("invoice-manual-");
const QString kSuffix = QStringLiteral(".db");
const QString kPartial = QStringLiteral(".fprz-part");
const char* const kStamp = "yyyyMMdd-HHmmss";

const QRegularExpression& backupName()
{
    static const QRegularExpression re(QStringLiteral("^invoice-(manual-)?(\\d{8}-\\d{6})\\.db$"));
    return re;
}

// The folder, private to the user: backups hold every invoice and the
// users' password hashes.
bool ensureFolder(const QString& folder, QString* error, int* systemError = nullptr)
{
    const QByteArray name = QFile::encodeName(folder);
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir()) {
        if (systemError)
            *systemError = EEXIST;
        *error = QStringLiteral("%1 is a file, not a folder").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(name.constData(), 0700) != 0) {
            const int e = errno;
            if (systemError)
                *systemError = e;
            *error = QStringLiteral("cannot create %1: %2")
                         .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(strerror(e)));
            return false;
        }
    }
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & 0777) != 0700)
        ::chmod(name.constData(), 0700);
    return true;
}

Failure failureOfErrno(int e)
{
    return e == ENOSPC || e == EDQUOT                ? Failure::DiskFull
           : e == EACCES || e == EPERM || e == EROFS ? Failure::ReadOnly
                                                     : Failure::Other;
}

QString stamp(const QDateTime& at)
{
    return at.toString(QString::fromLatin1(kStamp));
}

}  // namespace

int KeepCount(const QString& settingsFile)
{
    bool found = false;
    const QString value =
        ProfileFile::read(settingsFile, QString::fromLatin1(SettingsSection), QString::fromLatin1(KeepKey), &found);
    bool number = false;
    const int keep = value.trimmed().toInt(&number);
    return found && number && keep >= 1 && keep <= MaxKeep ? keep : DefaultKeep;
}

bool SaveKeepCount(const QString& settingsFile, int keep, QString* error)
{
    if (keep < 1 || keep > MaxKeep) {
        if (error)
            *error = QStringLiteral("保留的备份份数应在 1 到 %1 之间。").arg(MaxKeep);
        return false;
    }
    return ProfileFile::write(settingsFile, QString::fromLatin1(SettingsSection), QString::fromLatin1(KeepKey),
                              QString::number(keep), error);
}

QString BackupFolder()
{
    return QDir(ProgramFolder()).absoluteFilePath(QStringLiteral("backup"));
}

QString SqliteFileOf(const DbConnection& conn)
{
    if (conn.driverName() != u"QSQLITE")
        return {};
    const QString file = conn.database().databaseName();
    return file == u":memory:" ? QString() : file;
}

QList<BackupFile> ListBackups(const QString& folder)
{
    QList<BackupFile> backups;
    const QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("invoice-*.db")}, QDir::Files)) {
        const QRegularExpressionMatch m = backupName().match(info.fileName());
        if (!m.hasMatch())
            continue;
        const QDateTime time = QDateTime::fromString(m.captured(2), QString::fromLatin1(kStamp));
        if (time.isValid())
            backups.append({info.absoluteFilePath(), time, info.size(), m.hasCaptured(1)});
    }
    std::sort(backups.begin(), backups.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return backups;
}

bool BackedUpOn(const QString& folder, const QDate& day)
{
    const QList<BackupFile> backups = ListBackups(folder);
    return std::any_of(backups.begin(), backups.end(),
                       [&](const BackupFile& b) { return !b.byHand && b.time.date() == day; });
}

QString ByHandName(const QDateTime& now)
{
    return kByHandPrefix + stamp(now) + kSuffix;
}

QString PartOf(const QString& target)
{
    const QFileInfo info(target);
    return info.dir().filePath(u'.' + info.fileName() + kPartial);
}

void RemoveAbandonedParts(const QString& folder)
{
    QDir dir(folder);
    // Those of the versions before the mark, too: they had no other name.
    const QStringList parts =
        dir.entryList({u'*' + kPartial, QStringLiteral(".invoice-*.db.part*")}, QDir::Files | QDir::Hidden);
    for (const QString& part : parts)
        if (part.startsWith(u'.') && SqliteBackup::Abandoned(dir.filePath(part)))
            dir.remove(part);
}

QString LogFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("backup.log"));
}

void Log(const QString& folder, const QString& line)
{
    QString ignored;
    if (!ensureFolder(folder, &ignored))
        return;
    QFile file(LogFile(folder));
    // A full disk may refuse even this line; the status bar still says it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QTextStream(&file) << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << u' ' << line
                       << u'\n';
}

void Rotate(const QString& folder, int keep)
{
    RemoveAbandonedParts(folder);
    QList<BackupFile> daily = ListBackups(folder);
    daily.removeIf([](const BackupFile& b) { return b.byHand; });
    for (qsizetype i = std::max<qsizetype>(keep, 1); i < daily.size(); ++i)
        QFile::remove(daily[i].path);
}

namespace {

// A backup into folder, its copy made by copy (into the marked part file).
Outcome makeBackupWith(const std::function<SqliteBackup::Result(const QString& part)>& copy, const QString& database,
                       const QString& folder, int keep, const QDateTime& now)
{
    Outcome outcome;
    int systemError = 0;
    if (!ensureFolder(folder, &outcome.error, &systemError)) {
        outcome.failure = failureOfErrno(systemError);
    } else {
        // Two backups within one second (a restore right after the day's
        // first) get the next free second.
        QDateTime at = now;
        QString name;
        do {
            name = kPrefix + stamp(at) + kSuffix;
            at = at.addSecs(1);
        } while (QFileInfo::exists(QDir(folder).filePath(name)));
        const QString finalPath = QDir(folder).filePath(name);
        // Hidden and unlike a backup's name until it is complete and checked.
        const QString part = PartOf(finalPath);
        if (SqliteBackup::Abandoned(part))
            QFile::remove(part);
        SqliteBackup::WorkMark mark;
        SqliteBackup::Result copied;
        if (!mark.create(part, &copied.error))
            copied.failure = failureOfErrno(errno);
        else
            copied = copy(part);
        if (!copied.ok()) {
            outcome.failure = copied.failure;
            outcome.error = copied.error;
        } else if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(finalPath).constData()) != 0) {
            const int e = errno;
            outcome.failure = failureOfErrno(e);
            outcome.error = QString::fromLocal8Bit(strerror(e));
            QFile::remove(part);
        } else {
            SqliteBackup::SyncToDisk(folder);
            outcome.path = finalPath;
            Rotate(folder, keep);
        }
    }
    if (outcome.ok())
        Log(folder, QStringLiteral("备份完成：%1 (%2 字节)")
                        .arg(QFileInfo(outcome.path).fileName())
                        .arg(QFileInfo(outcome.path).size()));
    else
        Log(folder, QStringLiteral("备份失败：%1：%2").arg(QDir::toNativeSeparators(database), outcome.error));
    return outcome;
}

}  // namespace

Outcome MakeBackup(const QString& database, const QString& folder, int keep, const QDateTime& now, int busyTimeoutMs)
{
    return makeBackupWith([&](const QString& part) { return SqliteBackup::Copy(database, part, busyTimeoutMs); },
                          database, folder, keep, now);
}

QString SkippedNotice(const Outcome& outcome)
{
    QString why;
    switch (outcome.failure) {
    case Failure::None:
        return {};
    case Failure::DiskFull:
        why = QStringLiteral("磁盘已满");
        break;
    case Failure::ReadOnly:
        why = QStringLiteral("备份文件夹不可写");
        break;
    case Failure::Locked:
        why = QStringLiteral("数据库被其他程序锁定");
        break;
    case Failure::Damaged:
        why = QStringLiteral("备份未通过完整性检查");
        break;
    default:
        why = ExplainedFailure(outcome.error);
        break;
    }
    return QStringLiteral("今天的数据库自动备份没有完成（%1），详见 backup/backup.log").arg(why);
}

QString DescribeUsers(const QList<SqliteBackup::FileUser>& users)
{
    if (users.isEmpty())
        return QStringLiteral("本程序的其他连接");
    QStringList names;
    for (const SqliteBackup::FileUser& u : users)
        names << QStringLiteral("%1（进程 %2）")
                     .arg(u.program.isEmpty() ? QStringLiteral("未知程序") : u.program)
                     .arg(u.pid);
    return names.join(QStringLiteral("、"));
}

namespace {

std::function<void(const char*)> g_stepObserver;

void step(const char* name)
{
    if (g_stepObserver)
        g_stepObserver(name);
}

// How long the restore waits for another connection's transaction to end
// before it calls the database in use.
constexpr int kLockWaitMs = 3000;
// How long it waits for programs that opened the file while it held the
// lock to give up: the program's own connections wait 5 s for a lock.
constexpr int kOpenersWaitMs = 7000;

QString restoringOf(const QString& database)
{
    return database + QStringLiteral(".restoring");
}

bool isLink(const QString& a, const QString& b)
{
    const SqliteBackup::FileId ia = SqliteBackup::IdOf(a);
    return ia.valid() && ia == SqliteBackup::IdOf(b);
}

// Waits until no other process has the file id open; *users who still do.
bool waitUntilNoneHolds(const SqliteBackup::FileId& id, int limitMs, QList<SqliteBackup::FileUser>* users)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        *users = SqliteBackup::HoldersOf(id);
        if (users->isEmpty())
            return true;
        if (clock.elapsed() > limitMs)
            return false;
        QThread::msleep(50);
    }
}

QString systemText()
{
    return QString::fromLocal8Bit(strerror(errno));
}

bool linkFile(const QString& from, const QString& to, QString* error)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QStringLiteral("cannot link %1 to %2: %3")
                 .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to), systemText());
    return false;
}

bool removeCompanions(const QString& database, QString* error)
{
    for (const QString& f : SqliteBackup::CompanionFiles(database))
        if (QFileInfo::exists(f) && !QFile::remove(f)) {
            *error = QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(f));
            return false;
        }
    return true;
}

}  // namespace

void SetRestoreStepObserver(std::function<void(const char* step)> observer)
{
    g_stepObserver = std::move(observer);
}

Restored RestoreFile(const QString& chosen, const QString& database, const QString& folder, int keep,
                     const QDateTime& now, KeepReplaced keepReplaced)
{
    Restored r;
    RemoveRestoreLeftovers(database);
    const QString temp = restoringOf(database);
    SqliteBackup::WorkMark mark;
    if (QFileInfo::exists(temp) || !mark.create(temp, &r.error)) {
        r.step = Restored::ReplaceFailed;
        if (QFileInfo::exists(temp))
            r.error = QStringLiteral("另一个恢复正在进行（%1）").arg(QDir::toNativeSeparators(temp));
        return r;
    }
    auto dropTemp = [&] {
        QFile::remove(temp);
        for (const QString& f : SqliteBackup::CompanionFiles(temp))
            QFile::remove(f);
        mark.release();
    };

    // The chosen file is read through a copy of its own, beside the
    // database, so that what is checked is what is renamed into place.
    const SqliteBackup::Result copied = SqliteBackup::Copy(chosen, temp);
    if (!copied.ok()) {
        dropTemp();
        r.step = copied.failure == Failure::Damaged || copied.failure == Failure::NotDatabase ? Restored::NotInvoiceDb
                                                                                              : Restored::ReplaceFailed;
        r.error = copied.error;
        return r;
    }
    QStringList missing;
    const SqliteBackup::Result inspected =
        SqliteBackup::Inspect(temp, InvoiceStoreTables(), &missing, QStringLiteral("InvoiceMaster"), &r.invoices);
    if (!inspected.ok() || !missing.isEmpty()) {
        dropTemp();
        r.step = Restored::NotInvoiceDb;
        r.error =
            inspected.ok() ? QStringLiteral("缺少数据表 %1").arg(missing.join(QStringLiteral("、"))) : inspected.error;
        return r;
    }

    // From here to the replacement nobody else reads or writes the file.
    SqliteBackup::ExclusiveHold hold;
    const SqliteBackup::Result locked = hold.take(database, kLockWaitMs);
    if (locked.failure == Failure::Locked) {
        hold.release();
        dropTemp();
        r.step = Restored::InUse;
        r.users = SqliteBackup::OtherUsers(database);
        r.error = locked.error;
        return r;
    }
    step("locked");
    const SqliteBackup::FileId replacedId = SqliteBackup::IdOf(database);

    // The log's content goes into the file, which alone is then the whole
    // database: what the backup copies and what a kept name keeps.
    bool rename = keepReplaced == KeepReplaced::Rename;
    const SqliteBackup::Result wal = locked.ok() ? hold.leaveWal() : locked;
    const bool walLeft = wal.ok();
    if (!rename) {
        Outcome backup;
        if (walLeft)
            backup =
                makeBackupWith([&](const QString& part) { return SqliteBackup::CopyFrom(hold.connection(), part); },
                               database, folder, keep, now);
        else
            backup = {wal.failure, wal.error, {}};
        if (backup.ok()) {
            r.backup = backup.path;
        } else if (backup.failure == Failure::Damaged || backup.failure == Failure::NotDatabase) {
            // A damaged database has no backup that counts: the file itself is kept.
            rename = true;
        } else {
            hold.release();
            dropTemp();
            r.step = Restored::BackupFailed;
            r.error = backup.error;
            return r;
        }
    }
    if (rename && !walLeft) {
        // The lock's connection would, at its end, move a log it cannot
        // leave into the file and delete it by name (by then the restored
        // database's): it goes before the log is kept and the file replaced.
        hold.release();
    }

    QString error;
    QStringList linked;
    auto undoLinks = [&] {
        for (const QString& l : std::as_const(linked))
            QFile::remove(l);
    };
    if (rename) {
        // A second name for the damaged file (and its log), never a moment
        // without the database's own name.
        r.keptAs = database + QStringLiteral(".damaged-") + stamp(now);
        bool ok = linkFile(database, r.keptAs, &error);
        if (ok)
            linked << r.keptAs;
        if (ok && QFileInfo::exists(database + QStringLiteral("-wal"))) {
            ok = linkFile(database + QStringLiteral("-wal"), r.keptAs + QStringLiteral("-wal"), &error);
            if (ok)
                linked << r.keptAs + QStringLiteral("-wal");
        }
        if (!ok) {
            undoLinks();
            dropTemp();
            r.keptAs.clear();
            r.step = Restored::ReplaceFailed;
            r.error = error;
            return r;
        }
    }

    // A program that opened the file meanwhile waits for the lock; once it
    // got it, it would work on the replaced file. It has to give up first.
    if (!waitUntilNoneHolds(replacedId, kOpenersWaitMs, &r.users)) {
        hold.release();
        undoLinks();
        dropTemp();
        r.keptAs.clear();
        r.step = Restored::InUse;
        return r;
    }
    // The old logs belong to the old file: applied to the new one they
    // would damage it. Their content is in the file (or kept with it).
    if (!removeCompanions(database, &error)) {
        hold.release();
        undoLinks();
        dropTemp();
        r.keptAs.clear();
        r.step = Restored::ReplaceFailed;
        r.error = error;
        return r;
    }
    step("replacing");
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(database).constData()) != 0) {
        r.error = systemText();
        hold.release();
        undoLinks();
        dropTemp();
        r.keptAs.clear();
        r.step = Restored::ReplaceFailed;
        return r;
    }
    mark.release();
    SqliteBackup::SyncToDisk(QFileInfo(database).absolutePath());
    step("replaced");
    // One that opened the file in the moment before the rename is let go
    // of only once it gave up, as above.
    QList<SqliteBackup::FileUser> late;
    if (!waitUntilNoneHolds(replacedId, kOpenersWaitMs, &late))
        Log(folder, QStringLiteral("恢复时 %1 仍打开着被替换的数据库文件").arg(DescribeUsers(late)));
    hold.release();
    Log(folder, QStringLiteral("已从 %1 恢复数据库 %2（%3 张发票）")
                    .arg(QDir::toNativeSeparators(chosen), QDir::toNativeSeparators(database))
                    .arg(r.invoices));
    return r;
}

namespace {

bool reopen(DbConnection& conn, Restored* r)
{
    if (!conn.open()) {
        r->step = Restored::ReconnectFailed;
        r->error = conn.lastError();
        return false;
    }
    if (&conn == CommDBConn)
        InitSharedQueries();
    return true;
}

}  // namespace

void RecordRestore(DbConnection& conn, const QString& chosen, const Restored& r)
{
    if (!EnsureUserAdminLog(conn).writable)
        return;
    QString detail = QStringLiteral("%1 张发票").arg(r.invoices);
    if (!r.backup.isEmpty())
        detail += QStringLiteral("；恢复前的数据库已备份为 %1").arg(QFileInfo(r.backup).fileName());
    if (!r.keptAs.isEmpty())
        detail += QStringLiteral("；损坏的数据库保留为 %1").arg(QFileInfo(r.keptAs).fileName());
    QString actor = CurUserId;
    if (actor.isEmpty())
        detail += QStringLiteral("；启动时恢复，系统用户 %1").arg(qEnvironmentVariable("USER"));
    try {
        DbTransaction transaction(conn);
        DbQuery q(&conn);
        QString error;
        if (RecordUserAdmin(q, actor, UserAdminAction::Restore, QDir::toNativeSeparators(chosen), detail, &error))
            transaction.commit();
    } catch (const DbError&) {
        // The restore stands; the record misses its row, which the log keeps.
    }
}

Restored Restore(const QString& chosen, DbConnection& conn, const QString& folder, int keep, const QDateTime& now,
                 KeepReplaced keepReplaced)
{
    Restored r;
    const QString database = SqliteFileOf(conn);
    if (database.isEmpty()) {
        r.step = Restored::NotSqlite;
        return r;
    }
    // Our own connection goes first: the lock must not wait for it.
    conn.close();
    r = RestoreFile(chosen, database, folder, keep, now, keepReplaced);
    const Restored::Step came = r.step;
    if (reopen(conn, &r) && came == Restored::Done)
        RecordRestore(conn, chosen, r);
    if (came != Restored::Done)
        r.step = came;
    return r;
}

bool FinishInterruptedRestore(const QString& database, QString* note)
{
    const QFileInfo file(database);
    const QString temp = restoringOf(database);
    if ((file.exists() && !(file.isFile() && file.size() == 0)) || !QFileInfo(temp).isFile()
        || !SqliteBackup::Abandoned(temp))
        return false;
    QStringList missing;
    if (!SqliteBackup::Check(temp, false).ok() || !SqliteBackup::Inspect(temp, InvoiceStoreTables(), &missing).ok()
        || !missing.isEmpty())
        return false;
    QString ignored;
    removeCompanions(database, &ignored);
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(database).constData()) != 0)
        return false;
    SqliteBackup::SyncToDisk(file.absolutePath());
    const QString said = QStringLiteral("启动时完成了被中断的恢复：%1 已就位").arg(QDir::toNativeSeparators(database));
    Log(BackupFolder(), said);
    if (note)
        *note = said;
    return true;
}

void RemoveRestoreLeftovers(const QString& database)
{
    const QString temp = restoringOf(database);
    if (SqliteBackup::Abandoned(temp)) {
        QFile::remove(temp);
        for (const QString& f : SqliteBackup::CompanionFiles(temp))
            QFile::remove(f);
    }
    const QFileInfo file(database);
    for (const QFileInfo& kept :
         file.dir().entryInfoList({file.fileName() + QStringLiteral(".damaged-*")}, QDir::Files)) {
        if (kept.fileName().endsWith(u"-wal") || !isLink(kept.absoluteFilePath(), database))
            continue;
        const QString keptWal = kept.absoluteFilePath() + QStringLiteral("-wal");
        const QString wal = database + QStringLiteral("-wal");
        if (QFileInfo::exists(keptWal) && !QFileInfo::exists(wal))
            ::rename(QFile::encodeName(keptWal).constData(), QFile::encodeName(wal).constData());
        else if (isLink(keptWal, wal))
            QFile::remove(keptWal);
        QFile::remove(kept.absoluteFilePath());
    }
}

QString NewestGoodBackup(const QString& folder)
{
    for (const BackupFile& b : ListBackups(folder)) {
        QStringList missing;
        if (SqliteBackup::Check(b.path, true).ok() && SqliteBackup::Inspect(b.path, InvoiceStoreTables(), &missing).ok()
            && missing.isEmpty())
            return b.path;
    }
    return {};
}

// ---- the daily backup ------------------------------------------------------------

namespace {
DailyBackup* g_current = nullptr;
constexpr int kBackgroundNice = 19;
// <linux/ioprio.h>: who = a process (a thread's id), class 2 (best
// effort) at its lowest level 7.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioBestEffortLowest = (2 << 13) | 7;
}  // namespace

DailyBackup::DailyBackup(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<DatabaseBackup::Outcome>();
    g_current = this;
}

DailyBackup::~DailyBackup()
{
    wait();
    delete m_thread;
    if (g_current == this)
        g_current = nullptr;
}

void DailyBackup::waitForCurrent()
{
    if (g_current)
        g_current->wait();
}

bool DailyBackup::start(const QString& database, const QString& folder, int keep, const QDateTime& now)
{
    if (database.isEmpty() || running() || BackedUpOn(folder, now.date()))
        return false;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    m_thread = QThread::create([this, database, folder, keep, now] {
        // Nobody waits for this backup: it takes the processor and the disk
        // only as the clerk's work leaves them, whatever it takes longer.
        // (The thread's own niceness and I/O class; Qt's thread priorities
        // do nothing under the normal scheduler.)
        const pid_t self = pid_t(::syscall(SYS_gettid));
        ::setpriority(PRIO_PROCESS, id_t(self), kBackgroundNice);
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, self, kIoprioBestEffortLowest);
        const Outcome outcome = MakeBackup(database, folder, keep, now);
        QMetaObject::invokeMethod(
            this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
    });
    m_thread->start(QThread::LowPriority);
    return true;
}

void DailyBackup::wait()
{
    if (m_thread)
        m_thread->wait();
}

bool DailyBackup::running() const
{
    return m_thread && m_thread->isRunning();
}

}  // namespace DatabaseBackup
