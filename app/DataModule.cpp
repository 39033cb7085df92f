#include "app/DataModule.h"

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
    return DataLinkDialog::promptConnectionString(nullptr, current);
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

QString TDataModule1::DataLinkConnectionString()
{
    return DataLinkFile::fileNameString(AddPathDelim(ProgramFolder()) + QStringLiteral("DataConnect.udl"));
}

bool TDataModule1::DataModuleCreate()
{
    CommDBConn.close();
    CommDBConn.setConnectionString(DataLinkConnectionString());
    if (CommDBConn.open())
        return true;

    const QString current = CommDBConn.connectionString();
    const QString fileName = DataLinkFile::fileNameOf(current);
    if (QFileInfo(fileName).isFile()) {
        m_ui->editFile(fileName);
    } else {
        // Used for this run only; nothing is written.
        CommDBConn.setConnectionString(m_ui->promptConnectionString(current));
    }

    CommDBConn.close();
    if (CommDBConn.open())
        return true;
    PlainMessage(nullptr, QStringLiteral("数据库连接失败，请与系统管理员联系!"));
    return false;
}
