/*
 * Builds the data link window and moves a connection between text and form. setConnectionString
 * parses a string, or the file it names, into m_loaded, binds the edits of the matching page to
 * the link's own keys in m_fields and remembers their loaded text. buildLink later starts from
 * m_loaded and writes back only the fields whose text changed, or builds a fresh link when another
 * provider is chosen. The Purpose passed to buildLink decides whether a typed PostgreSQL password
 * is added and whether a relative database file is resolved. In the editor, OK saves initString()
 * to the loaded file; the prompt returns the run's string instead.
 */
#include "platform/widgets/DataLinkDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"
#include "platform/widgets/WindowKit.h"

namespace {

// Shown in place of each ODBC password read, and matched again by unmaskOdbcPasswords, so the same
// text must be passed to both calls.
const QString kMask = QStringLiteral("******");

// Sets a value, keeping the key where it stands when the link has it.
void setValue(DataLink& link, const QString& key, const QString& value)
{
    // Properties are stored under the lower-case key, while keys keeps the spelling and order of
    // the file. With keys ["Data Source"], setting "DATA SOURCE" replaces the value and leaves the
    // spelling "Data Source" in keys.
    const QString lower = key.toLower();
    if (!link.properties.contains(lower))
        link.keys << key;
    link.properties.insert(lower, value);
}

// Removes every spelling of the key from keys, not only the first, so no key can stay listed
// without a property.
void removeKey(DataLink& link, const QString& key)
{
    const QString lower = key.toLower();
    link.properties.remove(lower);
    link.keys.removeIf([&](const QString& k) { return k.toLower() == lower; });
}

// The key of the link a field stands for: the first of its names with a
// value (the one the connection uses), else the first the link has, else
// the usual name.
QString keyOf(const DataLink& link, const QStringList& names)
{
    // With names {"Data Source", "Server"} and a link holding Server=db1 and an empty Data Source,
    // this loop returns "Server".
    for (const QString& n : names)
        if (!link.value(n).isEmpty())
            return n;
    // No name has a value: the link's own spelling is returned, so a later setValue keeps that key
    // where it stands.
    for (const QString& n : names)
        for (const QString& k : link.keys)
            if (k.compare(n, Qt::CaseInsensitive) == 0)
                return k;
    // names must not be empty, since first() needs an element.
    return names.first();
}

}  // namespace

DataLinkDialog::DataLinkDialog(Mode mode, QWidget* parent) : QDialog(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("DataLinkDialog"));
    setWindowTitle(mode == Mode::Editor ? QStringLiteral("数据链接属性") : QStringLiteral("数据链接"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cbProvider = Named(new QComboBox(this), QStringLiteral("cbProvider"));
    // The item order must match the Provider values and the order in which the pages are added
    // below, because providerChanged uses the combo index as the page index.
    cbProvider->addItems({QStringLiteral("SQLite"), QStringLiteral("PostgreSQL"), QStringLiteral("ODBC")});

    pages = Named(new QStackedWidget(this), QStringLiteral("pages"));

    // SQLite: the database file.
    auto* sqlitePage = new QWidget(pages);
    auto* sqliteForm = new QFormLayout(sqlitePage);
    auto* fileRow = new QHBoxLayout;
    edtDbFile = Named(new QLineEdit(sqlitePage), QStringLiteral("edtDbFile"));
    btnBrowse = Named(new QPushButton(QStringLiteral("浏览..."), sqlitePage), QStringLiteral("btnBrowse"));
    fileRow->addWidget(edtDbFile);
    fileRow->addWidget(btnBrowse);
    sqliteForm->addRow(QStringLiteral("数据库文件:"), fileRow);
    pages->addWidget(sqlitePage);

    // PostgreSQL: server, database and login.
    auto* pgPage = new QWidget(pages);
    auto* pgForm = new QFormLayout(pgPage);
    edtHost = Named(new QLineEdit(pgPage), QStringLiteral("edtHost"));
    edtHost->setPlaceholderText(QStringLiteral("主机名或套接字目录"));
    edtPort = Named(new QLineEdit(pgPage), QStringLiteral("edtPort"));
    edtPort->setPlaceholderText(QStringLiteral("5432"));
    edtDatabase = Named(new QLineEdit(pgPage), QStringLiteral("edtDatabase"));
    edtUser = Named(new QLineEdit(pgPage), QStringLiteral("edtUser"));
    edtPassword = Named(new QLineEdit(pgPage), QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);
    lbPasswordHint = Named(new QLabel(pgPage), QStringLiteral("lbPasswordHint"));
    lbPasswordHint->setWordWrap(true);
    pgForm->addRow(QStringLiteral("服务器:"), edtHost);
    pgForm->addRow(QStringLiteral("端口:"), edtPort);
    pgForm->addRow(QStringLiteral("数据库:"), edtDatabase);
    pgForm->addRow(QStringLiteral("用户名:"), edtUser);
    pgForm->addRow(QStringLiteral("密码:"), edtPassword);
    pgForm->addRow(QString(), lbPasswordHint);
    // Called while m_loadedProvider is -1, so the editor's hint is shown here without the note
    // about a password in the file.
    updatePasswordHint();
    pages->addWidget(pgPage);

    // ODBC: a data source name or a whole ODBC connection string.
    auto* odbcPage = new QWidget(pages);
    auto* odbcForm = new QFormLayout(odbcPage);
    edtDsn = Named(new QLineEdit(odbcPage), QStringLiteral("edtDsn"));
    edtDsn->setPlaceholderText(QStringLiteral("数据源名称或 ODBC 连接字符串"));
    odbcForm->addRow(QStringLiteral("数据源:"), edtDsn);
    pages->addWidget(odbcPage);

    lbInfo = Named(new QLabel(this), QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);

    btnTest = Named(new QPushButton(QStringLiteral("测试连接"), this), QStringLiteral("btnTest"));
    btnOk = Named(new QPushButton(QStringLiteral("确定"), this), QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(QStringLiteral("取消"), this), QStringLiteral("btnCancel"));

    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("提供程序:"), cbProvider);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnTest);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pages);
    layout->addWidget(lbInfo);
    layout->addLayout(buttons);
    // Width is fixed at 440; the height follows the layout's size hint.
    resize(440, sizeHint().height());

    connect(cbProvider, &QComboBox::currentIndexChanged, this, &DataLinkDialog::providerChanged);
    connect(btnBrowse, &QPushButton::clicked, this, &DataLinkDialog::btnBrowseClick);
    connect(btnTest, &QPushButton::clicked, this, &DataLinkDialog::btnTestClick);
    connect(btnOk, &QPushButton::clicked, this, &DataLinkDialog::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DataLinkDialog::providerChanged(int index)
{
    pages->setCurrentIndex(index);
}

QString DataLinkDialog::baseDir() const
{
    // A loaded data link file wins over setBaseDir; with neither set, the process's current
    // directory is used.
    if (!m_filePath.isEmpty())
        return QFileInfo(m_filePath).absolutePath();
    return m_baseDir.isEmpty() ? QDir::currentPath() : m_baseDir;
}

void DataLinkDialog::setConnectionString(const QString& connectionString)
{
    // Every field and all loaded state are cleared first, so a second call keeps nothing from the
    // previous link.
    for (QLineEdit* e : {edtDbFile, edtHost, edtPort, edtDatabase, edtUser, edtPassword, edtDsn})
        e->clear();
    m_loaded = DataLink();
    m_loadedProvider = -1;
    m_fields.clear();
    m_odbcSecrets.clear();

    QString init = connectionString;
    const QString file = DataLinkFile::fileNameOf(connectionString);
    // For a file name, the text of the string itself is never parsed. A file that does not exist
    // leaves init empty, and the form opens blank on the SQLite page. A read error is shown in
    // lbInfo.
    if (!file.isEmpty()) {
        init.clear();
        QString error;
        if (QFileInfo(file).isFile() && !DataLinkFile::read(file, &init, &error))
            lbInfo->setText(error);
    }
    DataLink link;
    QString error;
    // Nothing usable was read: m_loadedProvider stays -1, so buildLink will build a new link from
    // the fields of whichever page is chosen.
    if (init.trimmed().isEmpty() || !DataLinkFile::parseInitString(init, &link, &error)) {
        cbProvider->setCurrentIndex(SQLite);
        updatePasswordHint();
        return;
    }
    const QString driver = DataLinkFile::driverForProvider(link.provider);
    // Each bound edit records its key and its text as read. buildLink compares the current text
    // with that recorded text to tell an edit from no edit. The password edit is never bound.
    auto bind = [&](QLineEdit* edit, const QStringList& names) {
        const QString key = keyOf(link, names);
        const QString text = link.value(key);
        edit->setText(text);
        m_fields << Field{edit, key, text};
    };
    int provider = ODBC;
    if (driver == QLatin1String("QPSQL")) {
        provider = PostgreSQL;
        bind(edtHost, DataLinkFile::hostKeys());
        bind(edtPort, DataLinkFile::portKeys());
        bind(edtDatabase, DataLinkFile::databaseKeys());
        bind(edtUser, DataLinkFile::userKeys());
    } else if (driver == QLatin1String("QSQLITE")) {
        provider = SQLite;
        bind(edtDbFile, DataLinkFile::dbFileKeys());
    } else {
        // ODBC, and every other provider (Jet, Oracle ...): the page of the
        // data source; the provider itself stays as written.
        bind(edtDsn, DataLinkFile::odbcSourceKeys());
        // A password in the ODBC string stays in the file but is never shown.
        const QString masked = DataLinkFile::maskOdbcPasswords(edtDsn->text(), kMask, &m_odbcSecrets);
        // The recorded text is replaced with the masked form (m_fields.last() is the entry just
        // bound), so an untouched field still compares equal and is not rewritten.
        edtDsn->setText(masked);
        m_fields.last().loaded = masked;
    }
    // Both members must be set before updatePasswordHint, which reads them to decide on the note
    // about a password already in the file.
    m_loaded = link;
    m_loadedProvider = provider;
    cbProvider->setCurrentIndex(provider);
    updatePasswordHint();
}

void DataLinkDialog::updatePasswordHint()
{
    if (m_mode == Mode::Prompt) {
        lbPasswordHint->setText(QStringLiteral("此处输入的密码只用于本次运行，不写入任何文件。"));
        return;
    }
    QString text =
        QStringLiteral("密码不写入数据链接文件：PostgreSQL 的密码请放在用户的 ~/.pgpass 文件中（权限 0600），"
                       "或使用本机的 peer 认证；连接字符串不含密码时 libpq 会自行读取 ~/.pgpass。"
                       "此处输入的密码只用于测试连接。");
    // True when any of the password keys holds a non-empty value in the link read.
    bool filePassword = false;
    for (const QString& k : DataLinkFile::passwordKeys())
        filePassword = filePassword || !m_loaded.value(k).isEmpty();
    if (m_loadedProvider == PostgreSQL && filePassword)
        text += QStringLiteral("此文件中已有的密码保持不变。");
    lbPasswordHint->setText(text);
}

DataLink DataLinkDialog::buildLink(Purpose purpose) const
{
    const int provider = cbProvider->currentIndex();
    DataLink link;
    // Only reached when something was parsed and the same provider is still chosen. Pages of other
    // providers are ignored.
    if (provider == m_loadedProvider) {
        // The link as read, with the fields the user changed.
        link = m_loaded;
        for (const Field& f : m_fields) {
            const QString text = f.edit->text().trimmed();
            // Compared after trimming, so an unchanged field keeps its value exactly as the file
            // wrote it, spacing included.
            if (text == f.loaded.trimmed())
                continue;
            // An emptied port removes the key. Any other emptied field is kept with an empty
            // value.
            if (f.edit == edtPort && text.isEmpty()) {
                removeKey(link, f.key);
            } else if (f.edit == edtDsn) {
                // The masked passwords, where they still stand, are the ones read.
                const QString source = DataLinkFile::unmaskOdbcPasswords(text, kMask, m_odbcSecrets);
                // A whole ODBC connection string goes to Extended Properties,
                // a data source name to Data Source.
                const bool full = source.contains(QLatin1Char('='));
                const bool wasFull = f.key.compare(QLatin1String("Extended Properties"), Qt::CaseInsensitive) == 0;
                // The kind of text decides the key. If "MyDsn" was read under Data Source and
                // "DSN=MyDsn;UID=a" is typed, Data Source is removed and Extended Properties is
                // added at the end of keys.
                if (full == wasFull) {
                    setValue(link, f.key, source);
                } else {
                    removeKey(link, f.key);
                    setValue(link, full ? QStringLiteral("Extended Properties") : QStringLiteral("Data Source"),
                             source);
                }
            } else {
                setValue(link, f.key, text);
            }
        }
    } else {
        // Another provider than the one read: a new link of the fields.
        switch (provider) {
        case PostgreSQL:
            link.provider = QStringLiteral("PostgreSQL");
            setValue(link, QStringLiteral("Data Source"), edtHost->text().trimmed());
            if (!edtPort->text().trimmed().isEmpty())
                setValue(link, QStringLiteral("Port"), edtPort->text().trimmed());
            setValue(link, QStringLiteral("Initial Catalog"), edtDatabase->text().trimmed());
            setValue(link, QStringLiteral("User ID"), edtUser->text().trimmed());
            break;
        // Same rule as above: text with "=" goes under Extended Properties, otherwise under Data
        // Source.
        case ODBC: {
            link.provider = QStringLiteral("MSDASQL");
            const QString text = edtDsn->text().trimmed();
            setValue(link,
                     text.contains(QLatin1Char('=')) ? QStringLiteral("Extended Properties")
                                                     : QStringLiteral("Data Source"),
                     text);
            break;
        }
        default:
            link.provider = QStringLiteral("SQLite");
            setValue(link, QStringLiteral("Data Source"), edtDbFile->text().trimmed());
            break;
        }
    }

    // A typed password is for this run and the test only; a password the
    // link already had is left as it was.
    if (purpose != Purpose::File && provider == PostgreSQL && !edtPassword->text().isEmpty())
        setValue(link, keyOf(link, DataLinkFile::passwordKeys()), edtPassword->text());

    // Only the test resolves a relative database file, against baseDir(); the file and the run
    // string keep the path as typed.
    if (purpose == Purpose::Test)
        link = DataLinkFile::withAbsoluteFile(link, baseDir());
    return link;
}

QString DataLinkDialog::initString() const
{
    return DataLinkFile::toInitString(buildLink(Purpose::File));
}

bool DataLinkDialog::loadFile(const QString& path)
{
    // Set before reading, so the title and baseDir() follow the path even when the read fails.
    m_filePath = path;
    setWindowTitle(QStringLiteral("数据链接属性 - ") + QFileInfo(path).fileName());
    QString init, error;
    // On failure the fields keep their state and the error is shown; editFile opens the window
    // anyway, and OK then writes to this path.
    if (!DataLinkFile::read(path, &init, &error)) {
        lbInfo->setText(error);
        return false;
    }
    setConnectionString(init);
    return true;
}

void DataLinkDialog::btnBrowseClick()
{
    // A relative path in the field is taken by QFileInfo against the current directory, not
    // against baseDir().
    const QString start = edtDbFile->text().isEmpty() ? baseDir() : QFileInfo(edtDbFile->text()).absolutePath();
    const QString name = DialogService::instance().getOpenFileName(
        this, QStringLiteral("选择数据库文件"), start,
        QStringLiteral("SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)"));
    if (!name.isEmpty())
        edtDbFile->setText(QDir::toNativeSeparators(name));
}

void DataLinkDialog::btnTestClick()
{
    DbConnection conn;
    // Opened only to check it and closed at once; the test string may contain the typed password.
    conn.setConnectionString(DataLinkFile::toInitString(buildLink(Purpose::Test)));
    if (conn.open()) {
        conn.close();
        DialogService::instance().standardBox(this, QStringLiteral("测试连接成功。"),
                                              DialogService::Standard::Information);
    } else {
        DialogService::instance().standardBox(this, QStringLiteral("测试连接失败:") + conn.lastError(),
                                              DialogService::Standard::Error);
    }
}

void DataLinkDialog::btnOkClick()
{
    // The prompt never writes a file. A failed save keeps the editor open, so the entry is not
    // lost.
    if (m_mode == Mode::Editor) {
        QString error;
        if (!DataLinkFile::write(m_filePath, initString(), &error)) {
            DialogService::instance().standardBox(this, QStringLiteral("无法保存数据链接文件:") + error,
                                                  DialogService::Standard::Error);
            return;
        }
    }
    accept();
}

QString DataLinkDialog::promptConnectionString(QWidget* parent, const QString& current, const QString& baseDir)
{
    DataLinkDialog dlg(Mode::Prompt, parent);
    // Set before the dialog runs, so browsing and the connection test resolve against it.
    dlg.setBaseDir(baseDir);
    dlg.setConnectionString(current);
    // On cancel, current is returned unchanged, including a "FILE NAME=" string.
    if (dlg.exec() != QDialog::Accepted)
        return current;
    // For this run only: the typed password is part of it.
    return DataLinkFile::toInitString(dlg.buildLink(Purpose::Run));
}

bool DataLinkDialog::editFile(QWidget* parent, const QString& path)
{
    DataLinkDialog dlg(Mode::Editor, parent);
    dlg.loadFile(path);
    // True only when OK was pressed and the save succeeded, since btnOkClick does not accept after
    // a failed write.
    return dlg.exec() == QDialog::Accepted;
}
