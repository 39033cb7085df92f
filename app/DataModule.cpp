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
}

TDataModule1::~TDataModule1()
{
    Replace(nullptr);
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

void TDataModule1::Replace(std::unique_ptr<InvoiceDatabase> db)
{
    if (m_database && CurrentDatabase() == m_database.get())
        SetCurrentDatabase(nullptr);
    m_database = std::move(db);
    if (m_database)
        SetCurrentDatabase(m_database.get());
}

bool TDataModule1::Reopen(QString* why)
{
    if (!m_database) {
        if (why)
            *why = QStringLiteral("没有打开的数据库连接。");
        return false;
    }
    // The old object lets the file go first: a restore has just put
    // another file under its name.
    const QString init = m_database->connection().connectionString();
    m_database->connection().close();
    std::unique_ptr<InvoiceDatabase> db = InvoiceDatabase::open(init, ProgramFolder(), why);
    if (!db) {
        m_database->connection().open();
        InitSharedQueries();
        return false;
    }
    Replace(std::move(db));
    return true;
}

bool ReopenAfterRestore(QString* why)
{
    return !DataModule1 || DataModule1->Reopen(why);
}

QString TDataModule1::DataLinkFilePath()
{
    return InvoiceDatabase::dataLinkFilePath(ProgramFolder());
}

QString TDataModule1::DataLinkConnectionString()
{
    return DataLinkFile::fileNameString(DataLinkFilePath());
}

bool TDataModule1::DataModuleCreate()
{
    QString current = DataLinkConnectionString();
    std::unique_ptr<InvoiceDatabase> db = InvoiceDatabase::open(current, ProgramFolder(), nullptr);
    if (!db) {
        const QString fileName = DataLinkFile::fileNameOf(current);
        if (QFileInfo(fileName).isFile()) {
            m_ui->editFile(fileName);
        } else {
            // Used for this run only; nothing is written.
            current = m_ui->promptConnectionString(current);
        }
        db = InvoiceDatabase::open(current, ProgramFolder(), nullptr);
    }
    if (db) {
        Replace(std::move(db));
        return true;
    }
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
    if (!DataModule1 || !DataModule1->Database())
        return refuse(QStringLiteral("没有打开的数据库连接。"));
    auto offered = [&] { return offerSetUp && offerSetUp(QString::fromUtf8(DataLinkSetUpQuestion)); };
    const QString declined = QStringLiteral("所选的数据库没有建成发票数据库。");

    // The new database is tried on a connection of its own first, so that
    // the running one is let go only for a database that opens and holds
    // the invoice store.
    DbConnection probe;
    QString reason;
    auto openProbe = [&] {
        QString init;
        if (!DataLinkFile::resolve(DataLinkFile::fileNameString(path), QDir(ProgramFolder()).absolutePath(), &init,
                                   &reason)) {
            reason = QStringLiteral("Cannot open the database: ") + reason;
            return false;
        }
        probe.setConnectionString(init);
        if (probe.open())
            return true;
        reason = probe.lastError();
        return false;
    };
    if (!openProbe()) {
        const QString newFile = emptySqliteFile(path);
        if (newFile.isEmpty())
            return refuse(reason);
        if (!offered())
            return refuse(declined);
        // The file of 0 bytes is replaced by the store, built beside it.
        QString made;
        if (!CreateInvoiceStoreFile(newFile, &made))
            return refuse(made);
        if (!openProbe())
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
    DbConnection& running = DataModule1->Database()->connection();
    if (init == running.connectionString() && running.isOpen())
        return DataLinkChange::Unchanged;

    // A new object for the new database: what the old one found out
    // (history, roles, record) belongs to the old database.
    std::unique_ptr<InvoiceDatabase> db = InvoiceDatabase::open(init, ProgramFolder(), &reason);
    if (!db)
        return refuse(reason);
    DataModule1->Replace(std::move(db));
    return DataLinkChange::Reconnected;
}
