#include "app/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTranslator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "app/DatabaseBackup.h"
#include "app/MainFrmLogic.h"
#include "app/Settings.h"
#include "app/SysSetLogic.h"
#include "common/Commonu.h"
#include "common/InvoiceStore.h"
#include "platform/FailureCause.h"
#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"

QTranslator* SetUpApplication()
{
    DialogService::setErrorCaption(QString::fromUtf8(MainFrmLogic::MainFrmCaption));
    // The users' own systems are Chinese: OK, Yes, No, Cancel read 确定, 是,
    // 否, 取消 there, and so they do here on a machine of any locale.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

namespace {

const char* const kInvoiceDb = "invoice.db";
const char* const kTemplate = "database/发票数据.xls";

// The company's invoices and users are nobody else's business on a shared
// machine: what the program makes in its own folder is the user's alone,
// whatever the umask.
constexpr mode_t kOwnFolderMode = 0700;
// Less free space than this when the store cannot be made: the disk is full,
// whatever the engine calls it (an empty store with its log takes some
// hundred kilobytes).
constexpr qint64 kStoreRoom = 1024 * 1024;
constexpr QFileDevice::Permissions kOwnFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// What could not be made, and why in plain words.
QString cannotMake(const QString& what, const QString& engineText)
{
    return what + QStringLiteral("，原因：") + ExplainedFailure(engineText);
}

// What the first start says when it cannot finish, and that a start after
// the cause is gone makes the rest.
QString firstStart(const QString& failure)
{
    return QStringLiteral("首次启动未能完成：") + failure
           + QStringLiteral("。释放磁盘空间或让该文件夹可以写入后，重新启动程序即可。");
}

QString firstStartFailure(const QString& what, const QString& engineText)
{
    return firstStart(cannotMake(what, engineText));
}

// Makes path and its missing parents, each the user's alone (the XDG base
// directory rules ask that of a data home made on the way). A folder that
// exists keeps its mode.
bool makeOwnFolder(const QString& path, QString* error)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = clean; !QFileInfo(at).isDir(); at = QFileInfo(at).absolutePath()) {
        missing.prepend(at);
        if (QFileInfo(at).absolutePath() == at)
            break;
    }
    for (const QString& folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), kOwnFolderMode) != 0 && errno != EEXIST)
            return fail(error,
                        firstStartFailure(QStringLiteral("无法创建文件夹 ") + native(folder), systemError(errno)));
    }
    return true;
}

// Whether a file can be made in folder; *error says why not.
bool folderWritable(const QString& folder, QString* error)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".fprz-probe-XXXXXX")));
    if (probe.open())
        return true;
    return fail(error, firstStartFailure(QStringLiteral("文件夹 ") + native(folder) + QStringLiteral(" 无法写入"),
                                         probe.errorString()));
}

// Writes bytes to path whole or not at all, the user's alone.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.setPermissions(kOwnFile)
        && file.write(bytes) == bytes.size() && file.commit())
        return true;
    const QString why = file.errorString();
    file.cancelWriting();
    return fail(error, firstStartFailure(QStringLiteral("无法创建 ") + native(path), why));
}

// The SQLite file the folder's data link names, absolute; "" when it names
// another kind of database or cannot be read.
QString linkedSqliteFile(const QDir& folder)
{
    return LinkedSqliteFile(folder.path());
}

// What a killed backup or restore of an earlier run left: a restore that
// got as far as a missing database is finished, its other remains and the
// copies in progress of killed backups go.
void recoverDatabaseFiles(const QDir& folder, const QString& store)
{
    if (!store.isEmpty()) {
        DatabaseBackup::FinishInterruptedRestore(store);
        DatabaseBackup::RemoveRestoreLeftovers(store);
    }
    DatabaseBackup::RemoveAbandonedParts(folder.filePath(QStringLiteral("backup")));
}

}  // namespace

QString LinkedSqliteFile(const QString& folderPath)
{
    const QDir folder(folderPath);
    QString initString;
    DataLink link;
    if (!DataLinkFile::read(folder.filePath(QString::fromLatin1(DataLinkFileName)), &initString, nullptr)
        || !DataLinkFile::parseInitString(initString, &link, nullptr)
        || DataLinkFile::driverForProvider(link.provider) != u"QSQLITE")
        return {};
    const QString file = link.firstValue(DataLinkFile::dbFileKeys());
    return file.isEmpty() ? QString() : QDir::cleanPath(folder.absoluteFilePath(file));
}

namespace {

// No store there, or the file of 0 bytes an interrupted start of an
// earlier version left, which no engine opens.
bool storeAbsent(const QString& path)
{
    const QFileInfo file(path);
    return !file.exists() || (file.isFile() && file.size() == 0);
}

void removeSqliteFiles(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

// The empty store in the new SQLite file path; "" when it is whole, else
// the engine's text.
QString buildStore(const QString& path)
{
    static int serial = 0;
    const QString name = QStringLiteral("fprz_store_%1").arg(++serial);
    QString why;
    {
        // The connection opens no file of 0 bytes: the file's first page
        // (the switch to WAL) is written here.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                why = q.lastError().text();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (why.isEmpty() && QFileInfo(path).size() == 0)
        why = QStringLiteral("the database's first page was not written");
    if (!why.isEmpty())
        return why;
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    if (!conn.open() || !CreateEmptyInvoiceStore(conn, &why))
        return why.isEmpty() ? conn.lastError() : why;
    // The log moved into the file: the file alone is the whole store, and
    // can be renamed. (A full disk shows here, as the file grows.)
    {
        QSqlQuery checkpoint(conn.database());
        if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
            return checkpoint.lastError().text();
        if (checkpoint.next() && checkpoint.value(0).toInt() != 0)
            return QStringLiteral("database is locked");
    }
    conn.close();
    if (QFileInfo::exists(path + QStringLiteral("-wal")))
        return QStringLiteral("the database's log could not be written into the file");
    return {};
}

}  // namespace

bool CreateInvoiceStoreFile(const QString& path, QString* error)
{
    const QFileInfo target(path);
    if (target.exists() && !(target.isFile() && target.size() == 0))
        return fail(error, QStringLiteral("%1 已经存在").arg(native(path)));
    // Built under a name of its own beside the target, the user's alone (the
    // engine gives its log and shared-memory files the mode of the
    // database), and renamed into place only when whole.
    QTemporaryFile temp(target.absoluteFilePath() + QStringLiteral(".XXXXXX.part"));
    temp.setAutoRemove(false);
    if (!temp.open())
        return fail(error, cannotMake(QStringLiteral("无法创建数据库 ") + native(path), temp.errorString()));
    const QString building = temp.fileName();
    temp.close();
    QString why = buildStore(building);
    if (why.isEmpty()) {
        // Logs of a database that is no more would be taken for the new one's.
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
        if (::rename(QFile::encodeName(building).constData(), QFile::encodeName(path).constData()) != 0)
            why = systemError(errno);
    }
    if (why.isEmpty())
        return true;
    removeSqliteFiles(building);
    // The engine calls a full disk by other names too ("disk I/O error",
    // a first page that was never written); the space left tells.
    if (PlainFailureCause(why).isEmpty() && QStorageInfo(target.absolutePath()).bytesAvailable() < kStoreRoom)
        return fail(error, QStringLiteral("无法创建数据库 ") + native(path) + QStringLiteral("，原因：")
                               + FailureWithCause(QString::fromUtf8(FailureCauses::kDiskFull), why));
    return fail(error, cannotMake(QStringLiteral("无法创建数据库 ") + native(path), why));
}

bool PrepareUserProgramFolder(const QString& folderPath, QString* error)
{
    const QDir folder(QDir::cleanPath(QDir(folderPath).absolutePath()));
    const QString settings = folder.filePath(QString::fromLatin1(SettingsFileName));
    const QString dataLink = folder.filePath(QString::fromLatin1(DataLinkFileName));
    const QString store = folder.filePath(QString::fromLatin1(kInvoiceDb));
    const QString database = folder.filePath(QStringLiteral("database"));
    const QString workbook = folder.filePath(QString::fromUtf8(kTemplate));
    const QString shippedWorkbook = FindSharedDataFile(QString::fromUtf8(kTemplate));

    // Each file is made whole under a name of its own and renamed into
    // place, so that a start that fails halfway (a full disk, a kill)
    // leaves only whole files, and the next start makes what is missing.
    const bool workbookMissing = !QFileInfo::exists(workbook) && !shippedWorkbook.isEmpty();
    const bool settingsMissing = !QFileInfo::exists(settings);
    const bool dataLinkMissing = !QFileInfo::exists(dataLink);
    // A database missing next to a restore in progress is that restore to
    // finish, never a first start with an empty store.
    recoverDatabaseFiles(folder, dataLinkMissing ? store : linkedSqliteFile(folder));
    const bool storeMissing = (dataLinkMissing || linkedSqliteFile(folder) == store) && storeAbsent(store);
    if (!QFileInfo(database).isDir() || workbookMissing || settingsMissing || dataLinkMissing || storeMissing) {
        if (!makeOwnFolder(folder.path(), error) || !folderWritable(folder.path(), error)
            || !makeOwnFolder(database, error))
            return false;
    }

    if (workbookMissing) {
        QFile shipped(shippedWorkbook);
        if (!shipped.open(QIODevice::ReadOnly))
            return fail(
                error, firstStartFailure(QStringLiteral("无法读取 ") + native(shippedWorkbook), shipped.errorString()));
        if (!writeWhole(workbook, shipped.readAll(), error))
            return false;
    }

    if (settingsMissing) {
        QString why;
        if (!SysSetLogic::SaveSettings(DefaultBuyerInfo(), QString(), settings, &why))
            return fail(error, firstStartFailure(QStringLiteral("无法创建 ") + native(settings), why));
    }

    if (dataLinkMissing) {
        QString why;
        if (!DataLinkFile::write(
                dataLink, QStringLiteral("Provider=SQLite;Data Source=") + QString::fromLatin1(kInvoiceDb), &why))
            return fail(error, firstStartFailure(QStringLiteral("无法创建 ") + native(dataLink), why));
    }

    if (linkedSqliteFile(folder) == store && storeAbsent(store)) {
        QString why;
        if (!CreateInvoiceStoreFile(store, &why))
            return fail(error, firstStart(why));
    }
    return true;
}

bool PrepareProgramFolder(QString* error)
{
    const ProgramFolderChoice choice = ChosenProgramFolder();
    if (choice.kind != ProgramFolderKind::User) {
        const QDir folder(ProgramFolder());
        recoverDatabaseFiles(folder, linkedSqliteFile(folder));
        return true;
    }
    return PrepareUserProgramFolder(choice.folder, error);
}
