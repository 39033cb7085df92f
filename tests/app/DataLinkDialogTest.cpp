#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "platform/Database.h"
#include "platform/widgets/DataLinkDialog.h"

namespace {

class DataLinkDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DialogService::setInstance(&dialogs);
        QFile db(path("invoice.db"));
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    }
    void TearDown() override { DialogService::setInstance(nullptr); }
    QString path(const QString& name) const { return dir.filePath(name); }
    DataLink parse(const QString& init)
    {
        DataLink link;
        QString error;
        EXPECT_TRUE(DataLinkFile::parseInitString(init, &link, &error)) << error.toStdString();
        return link;
    }

    QTemporaryDir dir;
    ScriptedDialogService dialogs;
};

TEST_F(DataLinkDialogTest, FieldsOfEachProviderGiveItsInitString)
{
    struct Case {
        QString given;
        int provider;
        QString field, fieldText;
        QStringList keysValues;   // key, value, key, value ...
    };
    const QList<Case> cases = {
        {"Provider=SQLite;Data Source=inv.db", DataLinkDialog::SQLite, "edtDbFile", "inv.db",
         {"Data Source", "inv.db"}},
        {"Provider=PostgreSQL;Data Source=/run/pg;Port=5433;Initial Catalog=fp;User ID=u;Password=s3",
         DataLinkDialog::PostgreSQL, "edtDatabase", "fp",
         {"Data Source", "/run/pg", "Port", "5433", "Initial Catalog", "fp", "User ID", "u", "Password", "s3"}},
        {"Provider=MSDASQL;Data Source=发票库", DataLinkDialog::ODBC, "edtDsn", "发票库", {"Data Source", "发票库"}},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={X};DBQ=a.mdb\"", DataLinkDialog::ODBC, "edtDsn",
         "DRIVER={X};DBQ=a.mdb", {"Extended Properties", "DRIVER={X};DBQ=a.mdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        DataLinkDialog dlg(DataLinkDialog::Mode::Prompt);
        dlg.setConnectionString(c.given);
        EXPECT_EQ(child<QComboBox>(&dlg, "cbProvider")->currentIndex(), c.provider);
        EXPECT_EQ(textOf(&dlg, c.field.toLatin1()), c.fieldText);
        const DataLink link = parse(dlg.initString());
        for (int i = 0; i + 1 < c.keysValues.size(); i += 2)
            EXPECT_EQ(link.value(c.keysValues[i]), c.keysValues[i + 1]) << c.keysValues[i].toStdString();
    }
}

TEST_F(DataLinkDialogTest, EditorSavesTheFileInTheWindowsFormatWithoutThePasswordUnlessAllowed)
{
    const QString udl = path("DataConnect.udl");
    for (bool allowPassword : {false, true}) {
        SCOPED_TRACE(allowPassword);
        ASSERT_TRUE(DataLinkFile::write(udl, "Provider=SQLite;Data Source=invoice.db", nullptr));
        DataLinkDialog dlg(DataLinkDialog::Mode::Editor);
        ASSERT_TRUE(dlg.loadFile(udl));
        EXPECT_EQ(textOf(&dlg, "edtDbFile"), "invoice.db");
        child<QComboBox>(&dlg, "cbProvider")->setCurrentIndex(DataLinkDialog::PostgreSQL);
        setText(&dlg, "edtHost", "db.example");
        setText(&dlg, "edtDatabase", "发票");
        setText(&dlg, "edtUser", "fp");
        setText(&dlg, "edtPassword", "secret");
        child<QCheckBox>(&dlg, "chkSavePassword")->setChecked(allowPassword);
        click(&dlg, "btnOk");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);

        QFile f(udl);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith("\xff\xfe")) << "UTF-16LE with BOM";
        EXPECT_TRUE(bytes.contains(QByteArray("\r\0\n\0", 4))) << "CRLF";
        QString init;
        ASSERT_TRUE(DataLinkFile::read(udl, &init, nullptr));
        const DataLink link = parse(init);
        EXPECT_EQ(link.value("Initial Catalog"), "发票");
        EXPECT_EQ(link.value("Password"), allowPassword ? "secret" : "");
    }
}

TEST_F(DataLinkDialogTest, TestConnectionReportsTheOutcome)
{
    struct Case {
        QString file;
        bool ok;
    };
    for (const Case& c : {Case{path("invoice.db"), true}, Case{path("missing.db"), false}}) {
        SCOPED_TRACE(c.file.toStdString());
        dialogs.clear();
        DataLinkDialog dlg(DataLinkDialog::Mode::Prompt);
        setText(&dlg, "edtDbFile", c.file);
        click(&dlg, "btnTest");
        ASSERT_EQ(dialogs.shown().size(), 1);
        const auto& shown = dialogs.shown().first();
        EXPECT_EQ(shown.icon, c.ok ? DialogService::Icon::Information : DialogService::Icon::Critical);
        EXPECT_EQ(shown.text.startsWith("测试连接成功"), c.ok) << shown.text.toStdString();
    }
}

TEST_F(DataLinkDialogTest, PromptGivesTheNewStringOrTheOldOneWhenCancelled)
{
    const QString current = "FILE NAME=" + path("DataConnect.udl");
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        ModalScript script;
        script.add("DataLinkDialog", [&](QDialog* w) {
            setText(w, "edtDbFile", path("invoice.db"));
            click(w, cancel ? "btnCancel" : "btnOk");
        });
        const QString result = DataLinkDialog::promptConnectionString(nullptr, current);
        script.stop();
        EXPECT_TRUE(script.failures().isEmpty());
        if (cancel) {
            EXPECT_EQ(result, current);
        } else {
            EXPECT_EQ(parse(result).value("Data Source"), path("invoice.db"));
            EXPECT_FALSE(QFile::exists(path("DataConnect.udl")));
        }
    }
}

}  // namespace
