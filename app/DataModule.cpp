#include "app/DataModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "common/Commonu.h"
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
}  // namespace

DataLinkChange ApplyDataLinkFile(const QString& path, const QByteArray& previous, bool existed, QString* why)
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
    // The new database is tried on a connection of its own first, so that
    // the running one is let go only for a database that opens.
    DbConnection probe;
    QString reason;
    if (!OpenInvoiceDatabase(probe, DataLinkFile::fileNameString(path), &reason))
        return refuse(reason);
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
