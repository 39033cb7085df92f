#include "app/DataModule.h"

#include <QDir>
#include <QFileInfo>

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
