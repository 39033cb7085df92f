#include "app/DatabaseBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "common/Commonu.h"
#include "common/InvoiceStore.h"
#include "platform/sql/Database.h"
#include "platform/text/ProfileFile.h"

namespace DatabaseBackup {

const char* const SettingsSection = "DatabaseBackup";
const char* const KeepKey = "KeepCount";

namespace {

using SqliteBackup::Failure;

const QString kPrefix = QStringLiteral("invoice-");
const QString kSuffix = QStringLiteral(".db");
const QString kPartial = QStringLiteral(".part");
const char* const kStamp = "yyyyMMdd-HHmmss";

const QRegularExpression& backupName()
{
    static const QRegularExpression re(QStringLiteral("^invoice-(\\d{8}-\\d{6})\\.db$"));
    return re;
}

// The folder, private to the user: backups hold every invoice and the
// users' password hashes.
bool ensureFolder(const QString& folder, QString* error, int* systemError = nullptr)
{
    const QByteArray name = QFile::encodeName(folder);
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
        const QDateTime time = QDateTime::fromString(m.captured(1), QString::fromLatin1(kStamp));
        if (time.isValid())
            backups.append({info.absoluteFilePath(), time, info.size()});
    }
    std::sort(backups.begin(), backups.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.time != b.time ? a.time > b.time : a.path > b.path;
    });
    return backups;
}

bool BackedUpOn(const QString& folder, const QDate& day)
{
    const QList<BackupFile> backups = ListBackups(folder);
    return std::any_of(backups.begin(), backups.end(), [&](const BackupFile& b) { return b.time.date() == day; });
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
    QDir dir(folder);
    for (const QString& part : dir.entryList({QStringLiteral(".invoice-*.db.part*")}, QDir::Files | QDir::Hidden))
        dir.remove(part);
    const QList<BackupFile> backups = ListBackups(folder);
    for (qsizetype i = std::max<qsizetype>(keep, 1); i < backups.size(); ++i)
        QFile::remove(backups[i].path);
}

Outcome MakeBackup(const QString& database, const QString& folder, int keep, const QDateTime& now, int busyTimeoutMs)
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
        const QString part = QDir(folder).filePath(u'.' + name + kPartial);
        QFile::remove(part);
        const SqliteBackup::Result copied = SqliteBackup::Copy(database, part, busyTimeoutMs);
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
        why = outcome.error;
        break;
    }
    return QStringLiteral("今天的数据库自动备份没有完成（%1），详见 backup/backup.log").arg(why);
}

QString DescribeUsers(const QList<SqliteBackup::FileUser>& users)
{
    QStringList names;
    for (const SqliteBackup::FileUser& u : users)
        names << QStringLiteral("%1（进程 %2）")
                     .arg(u.program.isEmpty() ? QStringLiteral("未知程序") : u.program)
                     .arg(u.pid);
    return names.join(QStringLiteral("、"));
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

bool removeCompanions(const QString& database, QString* error)
{
    for (const QString& f : SqliteBackup::CompanionFiles(database))
        if (QFileInfo::exists(f) && !QFile::remove(f)) {
            *error = QStringLiteral("cannot remove %1").arg(QDir::toNativeSeparators(f));
            return false;
        }
    return true;
}

// The damaged file and its logs, renamed together: its log belongs to it.
bool keepUnderAnotherName(const QString& database, const QString& keptAs, QString* error)
{
    const QStringList from = QStringList{database} + SqliteBackup::CompanionFiles(database);
    const QStringList to = QStringList{keptAs} + SqliteBackup::CompanionFiles(keptAs);
    for (int i = 0; i < from.size(); ++i) {
        if (!QFileInfo::exists(from[i]))
            continue;
        if (::rename(QFile::encodeName(from[i]).constData(), QFile::encodeName(to[i]).constData()) != 0) {
            *error = QStringLiteral("cannot rename %1: %2")
                         .arg(QDir::toNativeSeparators(from[i]), QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
    return true;
}

}  // namespace

Restored Restore(const QString& chosen, DbConnection& conn, const QString& folder, int keep, const QDateTime& now,
                 KeepReplaced keepReplaced)
{
    Restored r;
    const QString database = SqliteFileOf(conn);
    if (database.isEmpty()) {
        r.step = Restored::NotSqlite;
        return r;
    }
    const QString temp = database + QStringLiteral(".restoring");
    QFile::remove(temp);
    for (const QString& f : SqliteBackup::CompanionFiles(temp))
        QFile::remove(f);
    auto dropTemp = [&] { QFile::remove(temp); };

    // The chosen file is read through a copy of its own, beside the
    // database, so that what is checked is what is renamed into place.
    const SqliteBackup::Result copied = SqliteBackup::Copy(chosen, temp);
    if (!copied.ok()) {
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

    // Our own connection goes first: the look at the other programs' locks
    // must not see ours, nor drop them.
    conn.close();
    r.users = SqliteBackup::OtherUsers(database);
    if (!r.users.isEmpty()) {
        dropTemp();
        r.step = Restored::InUse;
        reopen(conn, &r);
        if (r.step == Restored::ReconnectFailed)
            r.step = Restored::InUse;
        return r;
    }

    bool rename = keepReplaced == KeepReplaced::Rename;
    if (!rename) {
        const Outcome backup = MakeBackup(database, folder, keep, now);
        if (backup.ok()) {
            r.backup = backup.path;
        } else if (backup.failure == Failure::Damaged) {
            // A damaged database has no backup that counts: the file itself is kept.
            rename = true;
        } else {
            dropTemp();
            r.step = Restored::BackupFailed;
            r.error = backup.error;
            reopen(conn, &r);
            r.step = Restored::BackupFailed;
            return r;
        }
    }
    QString error;
    bool replaced = false;
    if (rename) {
        r.keptAs = database + QStringLiteral(".damaged-") + stamp(now);
        replaced = keepUnderAnotherName(database, r.keptAs, &error);
    } else {
        // The old logs belong to the old file: applied to the new one they
        // would damage it. Its content is in the backup just made.
        replaced = removeCompanions(database, &error);
    }
    if (replaced && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(database).constData()) != 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        replaced = false;
    }
    if (!replaced) {
        dropTemp();
        r.step = Restored::ReplaceFailed;
        r.error = error;
        reopen(conn, &r);
        r.step = Restored::ReplaceFailed;
        return r;
    }
    SqliteBackup::SyncToDisk(QFileInfo(database).absolutePath());
    Log(folder, QStringLiteral("已从 %1 恢复数据库 %2（%3 张发票）")
                    .arg(QDir::toNativeSeparators(chosen), QDir::toNativeSeparators(database))
                    .arg(r.invoices));
    reopen(conn, &r);
    return r;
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
}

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
