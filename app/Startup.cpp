#include "app/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/MainFrmLogic.h"
#include "app/Settings.h"
#include "app/SysSetLogic.h"
#include "common/Commonu.h"
#include "common/InvoiceStore.h"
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

const char* const kSettingsFile = "SysConfig.ini";
const char* const kDataLinkFile = "DataConnect.udl";
const char* const kInvoiceDb = "invoice.db";
const char* const kTemplate = "database/发票数据.xls";

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// The SQLite file the folder's data link names, absolute; "" when it names
// another kind of database or cannot be read.
QString linkedSqliteFile(const QDir& folder)
{
    QString initString;
    DataLink link;
    if (!DataLinkFile::read(folder.filePath(QString::fromLatin1(kDataLinkFile)), &initString, nullptr)
        || !DataLinkFile::parseInitString(initString, &link, nullptr)
        || DataLinkFile::driverForProvider(link.provider) != u"QSQLITE")
        return {};
    const QString file = link.firstValue(DataLinkFile::dbFileKeys());
    return file.isEmpty() ? QString() : QDir::cleanPath(folder.absoluteFilePath(file));
}

bool createEmptyStore(const QString& path, QString* error)
{
    if (!CreateSqliteDatabase(path, error))
        return false;
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    if (conn.open() && CreateEmptyInvoiceStore(conn, error))
        return true;
    if (error && error->isEmpty())
        *error = conn.lastError();
    conn.close();
    // A file without the tables would only fail at the next start.
    QFile::remove(path);
    return false;
}

}  // namespace

bool PrepareUserProgramFolder(const QString& folderPath, QString* error)
{
    const QDir folder(folderPath);
    const QString database = folder.filePath(QStringLiteral("database"));
    if (!QDir().mkpath(database))
        return fail(error, QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(database)));

    const QString workbook = folder.filePath(QString::fromUtf8(kTemplate));
    const QString shippedWorkbook = FindSharedDataFile(QString::fromUtf8(kTemplate));
    if (!QFileInfo::exists(workbook) && !shippedWorkbook.isEmpty()) {
        if (!QFile::copy(shippedWorkbook, workbook))
            return fail(error, QStringLiteral("无法复制 %1").arg(QDir::toNativeSeparators(workbook)));
        // The package's copy is read-only; the user's own is the user's.
        QFile::setPermissions(workbook, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    const QString settings = folder.filePath(QString::fromLatin1(kSettingsFile));
    if (!QFileInfo::exists(settings)) {
        QString why;
        if (!SysSetLogic::SaveSettings(DefaultBuyerInfo(), QString(), settings, &why))
            return fail(error, why);
    }

    const QString dataLink = folder.filePath(QString::fromLatin1(kDataLinkFile));
    if (!QFileInfo::exists(dataLink)
        && !DataLinkFile::write(
            dataLink, QStringLiteral("Provider=SQLite;Data Source=") + QString::fromLatin1(kInvoiceDb), error))
        return false;

    const QString store = QDir::cleanPath(folder.absoluteFilePath(QString::fromLatin1(kInvoiceDb)));
    if (linkedSqliteFile(folder) == store && !QFileInfo::exists(store))
        return createEmptyStore(store, error);
    return true;
}

bool PrepareProgramFolder(QString* error)
{
    const ProgramFolderChoice choice = ChosenProgramFolder();
    if (choice.kind != ProgramFolderKind::User)
        return true;
    return PrepareUserProgramFolder(choice.folder, error);
}
