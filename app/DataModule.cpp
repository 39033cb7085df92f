#include "app/DataModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/Startup.h"
#include "common/Commonu.h"
#include "common/InvoiceStore.h"
#include "platform/widgets/DataLinkDialog.h"

TDataModule1* DataModule1 = nullptr;

void WidgetDataLinkUi::editFile(const QString& path)
{
    DataLinkDialog::editFile(nullptr, path);
}

QString WidgetDataLinkUi::promptConnectionString(const QString& current)
{
    return DataLinkDialog::promptConnectionString(nullptr, current, QDir(ProgramFolder()).absolutePath());
}

TDataModule1::TDataModule1(DataLinkUi* ui) : m_ui(ui ? ui : &m_widgetUi)
{
    DataModule1 = this;
    ::CommDBConn = &CommDBConn;
}

TDataModule1::~TDataModule1()
{
    // The shared queries hold the connection; they go first.
    if (::CommDBConn == &CommDBConn) {
        FreeSharedQueries();
        ::CommDBConn = nullptr;
    }
    CommDBConn.close();
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

QString TDataModule1::DataLinkFilePath()
{
    return QDir(ProgramFolder()).absoluteFilePath(QStringLiteral("DataConnect.udl"));
}

QString TDataModule1::DataLinkConnectionString()
{
    return DataLinkFile::fileNameString(DataLinkFilePath());
}

bool OpenInvoiceDatabase(DbConnection& conn, const QString& connectionString, QString* why)
{
    conn.close();
    QString init;
    QString error;
    if (!DataLinkFile::resolve(connectionString, QDir(ProgramFolder()).absolutePath(), &init, &error)) {
        if (why)
            *why = QStringLiteral("Cannot open the database: ") + error;
        return false;
    }
    conn.setConnectionString(init);
    if (conn.open())
        return true;
    if (why)
        *why = conn.lastError();
    return false;
}

bool TDataModule1::DataModuleCreate()
{
    QString current = DataLinkConnectionString();
    if (OpenInvoiceDatabase(CommDBConn, current, nullptr))
        return true;

    const QString fileName = DataLinkFile::fileNameOf(current);
    if (QFileInfo(fileName).isFile()) {
        m_ui->editFile(fileName);
    } else {
        // Used for this run only; nothing is written.
        current = m_ui->promptConnectionString(current);
    }

    if (OpenInvoiceDatabase(CommDBConn, current, nullptr))
        return true;
    PlainMessage(nullptr, QStringLiteral("数据库连接失败，请与系统管理员联系!"));
    return false;
}

namespace {
// The file as it was before the editor saved it; false when it cannot be.
bool restoreDataLinkFile(const QString& path, const QByteArray& previous, bool existed)
{
    if (!existed)
        return QFile::remove(path);
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(previous) == previous.size() && file.commit();
}

// The SQLite file of a link that names an existing file of 0 bytes: a new
// file made to hold a database. "" for any other link.
QString emptySqliteFile(const QString& udlPath)
{
    QString init;
    DataLink link;
    if (!DataLinkFile::resolve(DataLinkFile::fileNameString(udlPath), QDir(ProgramFolder()).absolutePath(), &init,
                               nullptr)
        || !DataLinkFile::parseInitString(init, &link, nullptr)
        || DataLinkFile::driverForProvider(link.provider) != u"QSQLITE")
        return {};
    const QFileInfo file(link.firstValue(DataLinkFile::dbFileKeys()));
    return file.isFile() && file.size() == 0 ? file.absoluteFilePath() : QString();
}

QString tableList(const QStringList& tables)
{
    return tables.join(QStringLiteral("、"));
}
}  // namespace

const char* const DataLinkSetUpQuestion =
    "所选的数据库是空的。要把它建成新的发票数据库吗？（建立发票数据表和用户 admin，admin 的密码为空）";

DataLinkChange ApplyDataLinkFile(const QString& path, const QByteArray& previous, bool existed, QString* why,
                                 const std::function<bool(const QString&)>& offerSetUp)
{
    auto refuse = [&](const QString& reason) {
        if (why) {
            *why = reason;
            if (!restoreDataLinkFile(path, previous, existed))
                *why += QStringLiteral("（数据链接文件无法恢复原样）");
        }
        return DataLinkChange::Refused;
    };
    if (!CommDBConn)
        return refuse(QStringLiteral("没有打开的数据库连接。"));
    auto offered = [&] { return offerSetUp && offerSetUp(QString::fromUtf8(DataLinkSetUpQuestion)); };
    const QString declined = QStringLiteral("所选的数据库没有建成发票数据库。");

    // The new database is tried on a connection of its own first, so that
    // the running one is let go only for a database that opens and holds
    // the invoice store.
    DbConnection probe;
    QString reason;
    if (!OpenInvoiceDatabase(probe, DataLinkFile::fileNameString(path), &reason)) {
        const QString newFile = emptySqliteFile(path);
        if (newFile.isEmpty())
            return refuse(reason);
        if (!offered())
            return refuse(declined);
        // The file of 0 bytes is replaced by the store, built beside it.
        QString made;
        if (!CreateInvoiceStoreFile(newFile, &made))
            return refuse(made);
        if (!OpenInvoiceDatabase(probe, DataLinkFile::fileNameString(path), &reason))
            return refuse(reason);
    }
    QStringList missing;
    QString readError;
    switch (ReadInvoiceStoreState(probe, &missing, &readError)) {
    case InvoiceStoreState::Complete:
        break;
    case InvoiceStoreState::Empty:
        if (!offered())
            return refuse(declined);
        if (!SetUpEmptyInvoiceStore(probe, &reason))
            return refuse(QStringLiteral("无法建立发票数据表：") + reason);
        break;
    case InvoiceStoreState::Foreign:
        if (!readError.isEmpty())
            return refuse(QStringLiteral("无法读取数据库中的数据表：") + readError);
        return refuse(QStringLiteral("所选的数据库不是发票数据库，缺少数据表 ") + tableList(missing) + u'。');
    }
    const QString init = probe.connectionString();
    probe.close();
    if (init == CommDBConn->connectionString() && CommDBConn->isOpen())
        return DataLinkChange::Unchanged;

    const QString old = CommDBConn->connectionString();
    CommDBConn->close();
    CommDBConn->setConnectionString(init);
    if (!CommDBConn->open()) {
        reason = CommDBConn->lastError();
        CommDBConn->setConnectionString(old);
        CommDBConn->open();
        InitSharedQueries();
        return refuse(reason);
    }
    InitSharedQueries();
    return DataLinkChange::Reconnected;
}
