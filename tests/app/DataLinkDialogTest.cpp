/*
 * Tests the data link dialog in its two modes: Prompt, where the connection string comes back to
 * the caller, and Editor, where a data link file is loaded and written back when OK is clicked.
 * The fixture gives each test a temporary folder that holds an SQLite database called invoice.db.
 * It also installs a ScriptedDialogService, so message boxes are recorded and never shown. Windows
 * that run modally, which promptConnectionString opens, are driven by a ModalScript. Each step
 * fills in fields by object name and then clicks a button.
 */
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "platform/sql/Database.h"
#include "platform/widgets/DataLinkDialog.h"

namespace {

// Each test gets a fresh temporary folder and a fresh recorder for boxes, so nothing written or
// shown carries over between tests.
class DataLinkDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The instance is set before anything can raise a box. TearDown clears it again, because
        // `dialogs` dies with the fixture and the service would otherwise keep a dangling pointer.
        DialogService::setInstance(&dialogs);
        ASSERT_TRUE(CreateSqliteDatabase(path("invoice.db")));
    }
    void TearDown() override { DialogService::setInstance(nullptr); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Parses an init string into a DataLink through DataLinkFile::parseInitString. A parse failure
    // fails the test with the parser's message, but the default link is still returned, so the
    // caller keeps running and reports its own mismatches too.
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

// For each provider, the given string is loaded with setConnectionString. The combo must select
// that provider, and the provider's key field must show fieldText. Reparsing initString() must
// then give back every listed key and value. In the last case the quoted Extended Properties value
// is shown without its outer quotes, as DRIVER={X};DBQ=a.mdb.
TEST_F(DataLinkDialogTest, FieldsOfEachProviderGiveItsInitString)
{
    struct Case {
        QString given;
        int provider;
        QString field, fieldText;
        QStringList keysValues;  // key, value, key, value ...
    };
    const QList<Case> cases = {
        {"Provider=SQLite;Data Source=inv.db",
         DataLinkDialog::SQLite,
         "edtDbFile",
         "inv.db",
         {"Data Source", "inv.db"}},
        {"Provider=PostgreSQL;Data Source=/run/pg;Port=5433;Initial Catalog=fp;User ID=u;Password=s3",
         DataLinkDialog::PostgreSQL,
         "edtDatabase",
         "fp",
         {"Data Source", "/run/pg", "Port", "5433", "Initial Catalog", "fp", "User ID", "u", "Password", "s3"}},
        {"Provider=MSDASQL;Data Source=发票库", DataLinkDialog::ODBC, "edtDsn", "发票库", {"Data Source", "发票库"}},
        {"Provider=MSDASQL;Extended Properties=\"DRIVER={X};DBQ=a.mdb\"",
         DataLinkDialog::ODBC,
         "edtDsn",
         "DRIVER={X};DBQ=a.mdb",
         {"Extended Properties", "DRIVER={X};DBQ=a.mdb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        DataLinkDialog dlg(DataLinkDialog::Mode::Prompt);
        dlg.setConnectionString(c.given);
        EXPECT_EQ(child<QComboBox>(&dlg, "cbProvider")->currentIndex(), c.provider);
        EXPECT_EQ(textOf(&dlg, c.field.toLatin1()), c.fieldText);
        const DataLink link = parse(dlg.initString());
        // The loop steps by pairs. The `i + 1 < size` test means a trailing key with no value is
        // never read past the end.
        for (int i = 0; i + 1 < c.keysValues.size(); i += 2)
            EXPECT_EQ(link.value(c.keysValues[i]), c.keysValues[i + 1]) << c.keysValues[i].toStdString();
    }
}

// The expected text is toInitString of the parsed original, not the original text itself. The
// editor may therefore put the file into that canonical form, but it must lose no key, no password
// and no unknown provider. That covers the Jet, Oracle and MSDASQL.1 cases.
TEST_F(DataLinkDialogTest, EditorOkWithNothingChangedKeepsTheFileAsItWas)
{
    // Providers the form has no page of its own for, keys it does not
    // show, and a password an administrator already put there all survive.
    const QStringList files = {
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=invoice.mdb;Persist Security Info=False",
        "Provider=MSDASQL.1;Data Source=发票库;User ID=fp;Password=s3",
        "Provider=SQLite;Data Source=invoice.db;Mode=ReadWrite",
        "Provider=PostgreSQL;Data Source=/run/pg;Port=5433;Initial Catalog=fp;User ID=u;Password=s3;"
        "Extended Properties=sslmode=require",
        "Provider=OraOLEDB.Oracle;Data Source=ORCL;User ID=fp",
    };
    const QString udl = path("DataConnect.udl");
    for (const QString& init : files) {
        SCOPED_TRACE(init.toStdString());
        ASSERT_TRUE(DataLinkFile::write(udl, init, nullptr));
        DataLinkDialog dlg(DataLinkDialog::Mode::Editor);
        ASSERT_TRUE(dlg.loadFile(udl));
        // Clicking OK in Editor mode both writes the file and accepts the dialog. Both are checked
        // below.
        click(&dlg, "btnOk");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        QString saved;
        ASSERT_TRUE(DataLinkFile::read(udl, &saved, nullptr));
        EXPECT_EQ(saved, DataLinkFile::toInitString(parse(init)));
    }
}

// The file's provider is SQLite3, not the plain SQLite the form offers. Editing only the database
// file must still keep that provider name and the Mode key, and must change just Data Source.
TEST_F(DataLinkDialogTest, EditorChangesOnlyTheFieldEdited)
{
    const QString udl = path("DataConnect.udl");
    ASSERT_TRUE(DataLinkFile::write(udl, "Provider=SQLite3;Data Source=invoice.db;Mode=ReadWrite", nullptr));
    DataLinkDialog dlg(DataLinkDialog::Mode::Editor);
    ASSERT_TRUE(dlg.loadFile(udl));
    setText(&dlg, "edtDbFile", "other.db");
    click(&dlg, "btnOk");
    QString saved;
    ASSERT_TRUE(DataLinkFile::read(udl, &saved, nullptr));
    EXPECT_EQ(saved, "Provider=SQLite3;Data Source=other.db;Mode=ReadWrite");
}

// A password inside the ODBC string is shown masked and stays in the file
// as it was, whatever else of the string is edited.
TEST_F(DataLinkDialogTest, OdbcPasswordInTheFileIsShownMasked)
{
    // odbc is the Extended Properties value in the file, shown is what edtDsn displays, edited is
    // what the test types, and saved is what the file must hold afterwards. In the first case DSN
    // is changed from inv to inv2 while ****** is left alone, so s3cret comes back. In the third
    // case a new password is typed, so it replaces the old one.
    const QString udl = path("DataConnect.udl");
    const struct {
        QString odbc, shown, edited, saved;
    } cases[] = {
        {"DSN=inv;UID=fp;PWD=s3cret", "DSN=inv;UID=fp;PWD=******", "DSN=inv2;UID=fp;PWD=******",
         "DSN=inv2;UID=fp;PWD=s3cret"},
        {"DRIVER={X};Password={a;b};DBQ=a.mdb", "DRIVER={X};Password=******;DBQ=a.mdb",
         "DRIVER={X};Password=******;DBQ=b.mdb", "DRIVER={X};Password={a;b};DBQ=b.mdb"},
        {"DSN=inv;pwd=old", "DSN=inv;pwd=******", "DSN=inv;pwd=new", "DSN=inv;pwd=new"},
        // An escaped brace inside a braced value, and a password key twice.
        {"DSN=inv;PWD={Ab}}Secret99};UID=fp", "DSN=inv;PWD=******;UID=fp", "DSN=inv2;PWD=******;UID=fp",
         "DSN=inv2;PWD={Ab}}Secret99};UID=fp"},
        {"DSN=inv;PWD=first;Password={se;cond}", "DSN=inv;PWD=******;Password=******",
         "DSN=inv;PWD=******;Password=******;UID=fp", "DSN=inv;PWD=first;Password={se;cond};UID=fp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.odbc.toStdString());
        const QString init = "Provider=MSDASQL;Extended Properties=\"" + c.odbc + "\"";
        ASSERT_TRUE(DataLinkFile::write(udl, init, nullptr));
        DataLinkDialog dlg(DataLinkDialog::Mode::Editor);
        ASSERT_TRUE(dlg.loadFile(udl));
        EXPECT_EQ(textOf(&dlg, "edtDsn"), c.shown);
        // Before any edit, initString() still holds the real password. The masking applies only to
        // the displayed text.
        EXPECT_EQ(parse(dlg.initString()).value("Extended Properties"), c.odbc);  // unchanged: as it was
        setText(&dlg, "edtDsn", c.edited);
        click(&dlg, "btnOk");
        QString saved;
        ASSERT_TRUE(DataLinkFile::read(udl, &saved, nullptr));
        EXPECT_EQ(parse(saved).value("Extended Properties"), c.saved);
    }
}

// For every file, the test switches the form to PostgreSQL and types a password. The file written
// must never contain it. stored is the Password value expected afterwards: empty when the file had
// none, and the old one when an administrator had put it there.
TEST_F(DataLinkDialogTest, TypedPasswordServesThisRunButNeverTheFile)
{
    struct Case {
        QString file;    // the data link file before the editor
        QString stored;  // the password the file must hold afterwards
    };
    const QList<Case> cases = {
        {"Provider=SQLite;Data Source=invoice.db", ""},
        {"Provider=PostgreSQL;Data Source=db.example;Initial Catalog=fp;User ID=fp", ""},
        {"Provider=PostgreSQL;Data Source=db.example;Initial Catalog=fp;User ID=fp;Password=old", "old"},
    };
    const QString udl = path("DataConnect.udl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(DataLinkFile::write(udl, c.file, nullptr));
        DataLinkDialog dlg(DataLinkDialog::Mode::Editor);
        ASSERT_TRUE(dlg.loadFile(udl));
        // The SQLite case is switched to PostgreSQL here. The file's provider therefore changes
        // along with the fields.
        child<QComboBox>(&dlg, "cbProvider")->setCurrentIndex(DataLinkDialog::PostgreSQL);
        setText(&dlg, "edtHost", "db.example");
        setText(&dlg, "edtDatabase", "发票");
        setText(&dlg, "edtUser", "fp");
        setText(&dlg, "edtPassword", "typed-secret");
        // Where the password belongs instead.
        QLabel* hint = child<QLabel>(&dlg, "lbPasswordHint");
        ASSERT_NE(hint, nullptr);
        // A typed password shows the hint, which names .pgpass as the place where the password
        // belongs.
        EXPECT_FALSE(hint->isHidden());
        EXPECT_TRUE(hint->text().contains(".pgpass")) << hint->text().toStdString();
        click(&dlg, "btnOk");
        EXPECT_EQ(dlg.result(), QDialog::Accepted);

        QFile f(udl);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The file is written as UTF-16LE with a BOM, the bytes FF FE. Its line ends are CRLF,
        // which in that encoding is the four bytes 0D 00 0A 00.
        EXPECT_TRUE(bytes.startsWith("\xff\xfe")) << "UTF-16LE with BOM";
        EXPECT_TRUE(bytes.contains(QByteArray("\r\0\n\0", 4))) << "CRLF";
        QString init;
        ASSERT_TRUE(DataLinkFile::read(udl, &init, nullptr));
        EXPECT_FALSE(init.contains("typed-secret")) << init.toStdString();
        const DataLink link = parse(init);
        EXPECT_EQ(link.value("Initial Catalog"), "发票");
        EXPECT_EQ(link.value("Password"), c.stored);
    }

    // The start-up dialog's string lives in memory for this run: there the
    // typed password is part of it.
    ModalScript script;
    script.add("DataLinkDialog", [&](QDialog* w) {
        child<QComboBox>(w, "cbProvider")->setCurrentIndex(DataLinkDialog::PostgreSQL);
        setText(w, "edtHost", "db.example");
        setText(w, "edtPassword", "typed-secret");
        click(w, "btnOk");
    });
    // The data link file named here does not exist. The prompt dialog therefore opens, and its
    // result is the string kept in memory.
    const QString result = DataLinkDialog::promptConnectionString(nullptr, "FILE NAME=" + path("none.udl"), dir.path());
    // The script is stopped before the checks so that its timer ignores any later window. An empty
    // failures list means the window that came up was a DataLinkDialog.
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty());
    EXPECT_EQ(parse(result).value("Password"), "typed-secret");
}

// Each Test click must raise exactly one box: Information on success, Critical on failure. The
// bare name invoice.db is resolved against setBaseDir's folder. The checks never change the
// current folder, so the relative case can only succeed through that base.
TEST_F(DataLinkDialogTest, TestConnectionReportsTheOutcome)
{
    struct Case {
        QString file;
        bool ok;
    };
    // A relative file is the base folder's (the program folder), not the
    // current folder's.
    for (const Case& c : {Case{path("invoice.db"), true}, Case{path("missing.db"), false}, Case{"invoice.db", true}}) {
        SCOPED_TRACE(c.file.toStdString());
        // The recorder is cleared for each case so that the count of one box refers to this click
        // only.
        dialogs.clear();
        DataLinkDialog dlg(DataLinkDialog::Mode::Prompt);
        dlg.setBaseDir(dir.path());
        setText(&dlg, "edtDbFile", c.file);
        click(&dlg, "btnTest");
        ASSERT_EQ(dialogs.shown().size(), 1);
        const auto& shown = dialogs.shown().first();
        EXPECT_EQ(shown.icon, c.ok ? DialogService::Icon::Information : DialogService::Icon::Critical);
        // Success is recognised by the fixed opening of the success text.
        EXPECT_EQ(shown.text.startsWith("测试连接成功"), c.ok) << shown.text.toStdString();
    }
}

// On Cancel, the prompt must return the current string unchanged. On OK, it must return the new
// string, whose Data Source is the absolute path that was typed. The data link file named in the
// current string must not be created.
TEST_F(DataLinkDialogTest, PromptGivesTheNewStringOrTheOldOneWhenCancelled)
{
    const QString current = "FILE NAME=" + path("DataConnect.udl");
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        // A new script is made for each run, because the previous one has been stopped.
        ModalScript script;
        script.add("DataLinkDialog", [&](QDialog* w) {
            setText(w, "edtDbFile", path("invoice.db"));
            click(w, cancel ? "btnCancel" : "btnOk");
        });
        const QString result = DataLinkDialog::promptConnectionString(nullptr, current, dir.path());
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
