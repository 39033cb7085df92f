#include "platform/widgets/DataLinkDialog.h"

#include <QCheckBox>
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

#include "common/Commonu.h"
#include "platform/Database.h"
#include "platform/DialogService.h"

namespace {

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

void add(DataLink& link, const QString& key, const QString& value)
{
    link.keys << key;
    link.properties.insert(key.toLower(), value);
}

// The file named by a "FILE NAME=" connection string, or "".
QString dataLinkFileOf(const QString& connectionString)
{
    const QString s = connectionString.trimmed();
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    if (eq <= 0 || s.left(eq).trimmed().compare(QLatin1String("file name"), Qt::CaseInsensitive) != 0)
        return {};
    return s.mid(eq + 1).trimmed();
}

}  // namespace

DataLinkDialog::DataLinkDialog(Mode mode, QWidget* parent) : QDialog(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("DataLinkDialog"));
    setWindowTitle(mode == Mode::Editor ? QStringLiteral("数据链接属性") : QStringLiteral("数据链接"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cbProvider = new QComboBox(this);
    cbProvider->setObjectName(QStringLiteral("cbProvider"));
    cbProvider->addItems({QStringLiteral("SQLite"), QStringLiteral("PostgreSQL"), QStringLiteral("ODBC")});

    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("pages"));

    // SQLite: the database file.
    auto* sqlitePage = new QWidget(pages);
    auto* sqliteForm = new QFormLayout(sqlitePage);
    auto* fileRow = new QHBoxLayout;
    edtDbFile = lineEdit(sqlitePage, "edtDbFile");
    btnBrowse = new QPushButton(QStringLiteral("浏览..."), sqlitePage);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    fileRow->addWidget(edtDbFile);
    fileRow->addWidget(btnBrowse);
    sqliteForm->addRow(QStringLiteral("数据库文件:"), fileRow);
    pages->addWidget(sqlitePage);

    // PostgreSQL: server, database and login.
    auto* pgPage = new QWidget(pages);
    auto* pgForm = new QFormLayout(pgPage);
    edtHost = lineEdit(pgPage, "edtHost");
    edtHost->setPlaceholderText(QStringLiteral("主机名或套接字目录"));
    edtPort = lineEdit(pgPage, "edtPort");
    edtPort->setPlaceholderText(QStringLiteral("5432"));
    edtDatabase = lineEdit(pgPage, "edtDatabase");
    edtUser = lineEdit(pgPage, "edtUser");
    edtPassword = lineEdit(pgPage, "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    chkSavePassword = new QCheckBox(QStringLiteral("允许保存密码"), pgPage);
    chkSavePassword->setObjectName(QStringLiteral("chkSavePassword"));
    pgForm->addRow(QStringLiteral("服务器:"), edtHost);
    pgForm->addRow(QStringLiteral("端口:"), edtPort);
    pgForm->addRow(QStringLiteral("数据库:"), edtDatabase);
    pgForm->addRow(QStringLiteral("用户名:"), edtUser);
    pgForm->addRow(QStringLiteral("密码:"), edtPassword);
    pgForm->addRow(QString(), chkSavePassword);
    chkSavePassword->setVisible(mode == Mode::Editor);
    pages->addWidget(pgPage);

    // ODBC: a data source name or a whole ODBC connection string.
    auto* odbcPage = new QWidget(pages);
    auto* odbcForm = new QFormLayout(odbcPage);
    edtDsn = lineEdit(odbcPage, "edtDsn");
    edtDsn->setPlaceholderText(QStringLiteral("数据源名称或 ODBC 连接字符串"));
    odbcForm->addRow(QStringLiteral("数据源:"), edtDsn);
    pages->addWidget(odbcPage);

    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);

    btnTest = new QPushButton(QStringLiteral("测试连接"), this);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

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
    return m_filePath.isEmpty() ? QDir::currentPath() : QFileInfo(m_filePath).absolutePath();
}

void DataLinkDialog::setConnectionString(const QString& connectionString)
{
    QString init = connectionString;
    const QString file = dataLinkFileOf(connectionString);
    if (!file.isEmpty()) {
        init.clear();
        QString error;
        if (QFileInfo(file).isFile() && !DataLinkFile::read(file, &init, &error))
            lbInfo->setText(error);
    }
    DataLink link;
    QString error;
    if (init.trimmed().isEmpty() || !DataLinkFile::parseInitString(init, &link, &error)) {
        cbProvider->setCurrentIndex(SQLite);
        return;
    }
    const QString p = link.provider.trimmed().toLower();
    if (p.startsWith(QLatin1String("postgres")) || p == QLatin1String("pgsql")) {
        cbProvider->setCurrentIndex(PostgreSQL);
        edtHost->setText(link.value(QStringLiteral("Data Source")).isEmpty() ? link.value(QStringLiteral("Host"))
                                                                          : link.value(QStringLiteral("Data Source")));
        edtPort->setText(link.value(QStringLiteral("Port")));
        edtDatabase->setText(link.value(QStringLiteral("Initial Catalog")).isEmpty()
                                 ? link.value(QStringLiteral("Database"))
                                 : link.value(QStringLiteral("Initial Catalog")));
        edtUser->setText(link.value(QStringLiteral("User ID")));
        edtPassword->setText(link.value(QStringLiteral("Password")));
        chkSavePassword->setChecked(!link.value(QStringLiteral("Password")).isEmpty());
    } else if (p.startsWith(QLatin1String("sqlite"))) {
        cbProvider->setCurrentIndex(SQLite);
        edtDbFile->setText(link.value(QStringLiteral("Data Source")));
    } else {
        cbProvider->setCurrentIndex(ODBC);
        const QString ext = link.value(QStringLiteral("Extended Properties"));
        const QString dsn = link.value(QStringLiteral("DSN"));
        edtDsn->setText(!ext.isEmpty() ? ext : !dsn.isEmpty() ? dsn : link.value(QStringLiteral("Data Source")));
    }
}

DataLink DataLinkDialog::buildLink(bool forTest) const
{
    DataLink link;
    switch (cbProvider->currentIndex()) {
    case PostgreSQL: {
        link.provider = QStringLiteral("PostgreSQL");
        add(link, QStringLiteral("Data Source"), edtHost->text().trimmed());
        if (!edtPort->text().trimmed().isEmpty())
            add(link, QStringLiteral("Port"), edtPort->text().trimmed());
        add(link, QStringLiteral("Initial Catalog"), edtDatabase->text().trimmed());
        add(link, QStringLiteral("User ID"), edtUser->text().trimmed());
        // The editor writes the password into the file only when allowed;
        // the dialog's string lives in memory for this run only.
        const bool persist = m_mode == Mode::Editor && chkSavePassword->isChecked();
        const bool withPassword = forTest || m_mode == Mode::Prompt || persist;
        if (withPassword && !edtPassword->text().isEmpty())
            add(link, QStringLiteral("Password"), edtPassword->text());
        add(link, QStringLiteral("Persist Security Info"), persist ? QStringLiteral("True") : QStringLiteral("False"));
        break;
    }
    case ODBC: {
        link.provider = QStringLiteral("MSDASQL");
        const QString text = edtDsn->text().trimmed();
        add(link, text.contains(QLatin1Char('=')) ? QStringLiteral("Extended Properties") : QStringLiteral("Data Source"),
            text);
        break;
    }
    default: {
        link.provider = QStringLiteral("SQLite");
        QString file = edtDbFile->text().trimmed();
        // A relative file is taken from the data link file's folder.
        if (forTest && !file.isEmpty() && QDir::isRelativePath(file))
            file = QDir(baseDir()).absoluteFilePath(file);
        add(link, QStringLiteral("Data Source"), file);
        break;
    }
    }
    return link;
}

QString DataLinkDialog::initString() const
{
    return DataLinkFile::toInitString(buildLink(false));
}

bool DataLinkDialog::loadFile(const QString& path)
{
    m_filePath = path;
    setWindowTitle(QStringLiteral("数据链接属性 - ") + QFileInfo(path).fileName());
    QString init, error;
    if (!DataLinkFile::read(path, &init, &error)) {
        lbInfo->setText(error);
        return false;
    }
    setConnectionString(init);
    return true;
}

void DataLinkDialog::btnBrowseClick()
{
    const QString start = edtDbFile->text().isEmpty() ? baseDir() : QFileInfo(edtDbFile->text()).absolutePath();
    const QString name = DialogService::instance().getOpenFileName(
        this, QStringLiteral("选择数据库文件"), start, QStringLiteral("SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)"));
    if (!name.isEmpty())
        edtDbFile->setText(QDir::toNativeSeparators(name));
}

void DataLinkDialog::btnTestClick()
{
    DbConnection conn;
    conn.setConnectionString(DataLinkFile::toInitString(buildLink(true)));
    if (conn.open()) {
        conn.close();
        MsgBox(this, QStringLiteral("测试连接成功。"), 0);
    } else {
        MsgBox(this, QStringLiteral("测试连接失败:") + conn.lastError(), 2);
    }
}

void DataLinkDialog::btnOkClick()
{
    if (m_mode == Mode::Editor) {
        QString error;
        if (!DataLinkFile::write(m_filePath, initString(), &error)) {
            MsgBox(this, QStringLiteral("无法保存数据链接文件:") + error, 2);
            return;
        }
    }
    accept();
}

QString DataLinkDialog::promptConnectionString(QWidget* parent, const QString& current)
{
    DataLinkDialog dlg(Mode::Prompt, parent);
    dlg.setConnectionString(current);
    if (dlg.exec() != QDialog::Accepted)
        return current;
    return dlg.initString();
}

bool DataLinkDialog::editFile(QWidget* parent, const QString& path)
{
    DataLinkDialog dlg(Mode::Editor, parent);
    dlg.loadFile(path);
    return dlg.exec() == QDialog::Accepted;
}
