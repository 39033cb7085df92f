/*
 * Tests the data link file reader and writer and the helpers around them. Each case builds a file
 * byte by byte in a temporary folder, in a chosen encoding and line style. DataLinkFile::read must
 * then return the single init string line, or fail with an error that contains a known phrase.
 * Later tests cover several more areas: writing the UTF-16LE-with-BOM form, refusing strings one
 * line cannot hold, parsing and rebuilding init strings, failed opens of DbConnection, taking the
 * FILE NAME out of a connection string, mapping providers to Qt SQL driver names, resolving
 * relative database paths, and masking ODBC passwords.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"

namespace {

// The fixed comment line each generated file carries between the header and the init string; read
// has to pass over it and return the line after it.
const QString kComment = QStringLiteral("; Everything after this line is an OLE DB initstring");

// Puts the UTF-16LE byte order mark FF FE in front of the encoded text, giving the exact bytes the
// write test expects. Every character here encodes to two bytes, so cutting one byte off the end
// leaves an odd length, which the truncated case relies on.
QByteArray utf16leWithBom(const QString& text)
{
    QStringEncoder enc(QStringEncoder::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

// Lays out header, comment and init string as three lines, each ended by CRLF as in the Windows
// form.
QString udlText(const QString& init)
{
    return QStringLiteral("[oledb]\r\n") + kComment + QStringLiteral("\r\n") + init + QStringLiteral("\r\n");
}

// An ASSERT here only returns from this helper, so a failed write does not stop the calling test;
// the read that follows then reports on whatever is on disk.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The data source holds non-Latin characters and a backslash, so each encoding case must carry
// more than ASCII through the read.
const QString kInit = QStringLiteral("Provider=SQLite;Data Source=发票库\\invoice.db;Persist Security Info=False");

}  // namespace

TEST(DataLinkFile, ReadsEveryEncodingAndRejectsBrokenFiles)
{
    // ok says whether read should succeed; the last field is the init string expected on success
    // or a phrase the error must contain on failure.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool ok;
        QString expectedInitOrError;
    };
    const QByteArray windows = utf16leWithBom(udlText(kInit));
    QByteArray garbage;
    // Fills 300 bytes from a fixed formula so the run is repeatable; 73 is odd, so the first 256
    // values are all different and every byte value occurs once, including bytes that are not
    // valid UTF-8.
    for (int i = 0; i < 300; ++i)
        garbage.append(static_cast<char>((i * 73 + 11) % 256));
    // The header case shows the header is matched regardless of case, blank lines are skipped and
    // the last line may lack a line ending. only_bom decodes to empty text yet must fail at the
    // header, not as an empty file. The last case is valid UTF-8 with no header.
    const Case cases[] = {
        {"utf16le_bom_as_windows_writes", windows, true, kInit},
        {"utf8_with_bom", QByteArray("\xEF\xBB\xBF") + udlText(kInit).toUtf8(), true, kInit},
        {"utf8_plain_lf_lines", QStringLiteral("[oledb]\n%1\n%2\n").arg(kComment, kInit).toUtf8(), true, kInit},
        {"gbk_ansi", Gbk::fromUnicode(udlText(kInit)), true, kInit},
        {"header_case_and_blank_lines",
         utf16leWithBom(QStringLiteral("\r\n[OLEDB]\r\n\r\n") + kComment + QStringLiteral("\r\n\r\n") + kInit), true,
         kInit},
        {"no_init_string", utf16leWithBom(QStringLiteral("[oledb]\r\n") + kComment + QStringLiteral("\r\n")), false,
         QStringLiteral("no connection string")},
        {"empty_file", QByteArray(), false, QStringLiteral("empty")},
        {"truncated_utf16", windows.left(windows.size() - 1), false, QStringLiteral("truncated")},
        {"only_bom", QByteArray("\xFF\xFE", 2), false, QStringLiteral("no [oledb] line")},
        {"garbage_bytes", garbage, false, QStringLiteral("not a data link file")},
        {"init_string_without_header", kInit.toUtf8(), false, QStringLiteral("not a data link file")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One file per case, named after it, so a failing case leaves a file that is easy to find.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".udl"));
        writeBytes(path, c.bytes);
        QString init, error;
        EXPECT_EQ(DataLinkFile::read(path, &init, &error), c.ok) << error.toStdString();
        if (c.ok)
            EXPECT_EQ(init, c.expectedInitOrError);
        else
            EXPECT_TRUE(error.contains(c.expectedInitOrError)) << error.toStdString();
    }
    // The missing file is checked outside the table because writeBytes would have created it.
    QString init, error;
    EXPECT_FALSE(DataLinkFile::read(dir.filePath(QStringLiteral("missing.udl")), &init, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("does not exist"))) << error.toStdString();
}

TEST(DataLinkFile, WritesTheWindowsFormatAndReadsItBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DataConnect.udl"));
    QString error;
    // Writes, then compares the raw bytes with the Windows form: BOM, UTF-16LE, CRLF lines and the
    // comment line.
    ASSERT_TRUE(DataLinkFile::write(path, kInit, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), utf16leWithBom(udlText(kInit)));
    QString init;
    ASSERT_TRUE(DataLinkFile::read(path, &init, &error));
    EXPECT_EQ(init, kInit);

    // a folder that cannot hold the file reports the failure
    EXPECT_FALSE(DataLinkFile::write(dir.filePath(QStringLiteral("no/such/folder/x.udl")), kInit, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The file holds the string as one line after the comment; a string that
// line cannot give back is refused with a message and the old file stays.
TEST(DataLinkFile, RefusesAStringItsLineCannotHold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DataConnect.udl"));
    QString error;
    // A good file is written first so that each refused write below can be shown to leave it
    // unchanged.
    ASSERT_TRUE(DataLinkFile::write(path, kInit, &error)) << error.toStdString();
    // LF and CR would split the line. A leading semicolon starts the line the way the comment line
    // starts. A string of spaces would read back as a blank line, which read skips.
    const QString refused[] = {
        QStringLiteral("Provider=SQLite;Data Source=a\nb.db;Mode=ReadWrite"),
        QStringLiteral("Provider=SQLite;Data Source=a.db\rMode=ReadWrite"),
        QStringLiteral(";Provider=SQLite;Data Source=a.db"),
        QStringLiteral("  "),
    };
    for (const QString& init : refused) {
        SCOPED_TRACE(init.toStdString());
        // Cleared so that the non-empty check proves this very call set the error.
        error.clear();
        EXPECT_FALSE(DataLinkFile::write(path, init, &error));
        EXPECT_FALSE(error.isEmpty());
        QString back;
        // The read that follows must still find the first init string, so a refused write never
        // touched the file.
        ASSERT_TRUE(DataLinkFile::read(path, &back, &error));
        EXPECT_EQ(back, kInit);
    }
}

TEST(DataLinkFile, ParsesInitStrings)
{
    struct Case {
        QString text;
        bool ok;
        QString provider;
        // Pairs are checked through link.value, which the second case shows looks keys up
        // regardless of case.
        QList<QPair<QString, QString>> values;
    };
    // Spaces around keys and values are trimmed and a trailing semicolon is allowed. A
    // double-quoted value may hold semicolons and equals signs. Inside quotes a doubled quote
    // stands for one. An empty value is kept. Parsing fails on a string without Provider, on an
    // empty string, and on a part that has no equals sign.
    const Case cases[] = {
        {"Provider=SQLite;Data Source=a.db", true, "SQLite", {{"Data Source", "a.db"}}},
        {" provider = PostgreSQL ; DATA SOURCE = /tmp/s ;Port=5499;",
         true,
         "PostgreSQL",
         {{"data source", "/tmp/s"}, {"port", "5499"}}},
        {"Provider=MSDASQL.1;Extended Properties=\"DSN=x;UID=a;PWD=b\"",
         true,
         "MSDASQL.1",
         {{"Extended Properties", "DSN=x;UID=a;PWD=b"}}},
        {"Provider=PostgreSQL;Password='it''s;=x'", true, "PostgreSQL", {{"password", "it's;=x"}}},
        {"Provider=PostgreSQL;Password=\"say \"\"hi\"\"\"", true, "PostgreSQL", {{"password", "say \"hi\""}}},
        {"Provider=SQLite;Data Source=", true, "SQLite", {{"data source", ""}}},
        {"Data Source=a.db", false, {}, {}},
        {"", false, {}, {}},
        {"Provider=SQLite;garbage", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        DataLink link;
        QString error;
        ASSERT_EQ(DataLinkFile::parseInitString(c.text, &link, &error), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        EXPECT_EQ(link.provider, c.provider);
        for (const auto& [key, value] : c.values)
            EXPECT_EQ(link.value(key), value) << key.toStdString();
        // the built string parses back to the same link
        DataLink again;
        // toInitString has to quote values such as the ones holding semicolons or quotes, or this
        // reparse would split or alter them; the whole properties lists are compared.
        ASSERT_TRUE(DataLinkFile::parseInitString(DataLinkFile::toInitString(link), &again, &error));
        EXPECT_EQ(again.provider, link.provider);
        EXPECT_EQ(again.properties, link.properties);
    }
}

TEST(DataLinkFile, OpenFailsWithAClearMessage)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.udl"));
    // An empty file and 12 bytes of junk give the read errors; write accepts nullptr for the
    // error.
    writeBytes(empty, QByteArray());
    const QString garbage = dir.filePath(QStringLiteral("garbage.udl"));
    writeBytes(garbage, QByteArray("\x00\x01\x02\xFF\xFE\x80 junk \x00", 12));
    const QString missingDb = dir.filePath(QStringLiteral("missingdb.udl"));
    ASSERT_TRUE(DataLinkFile::write(missingDb, QStringLiteral("Provider=SQLite;Data Source=nothere.db"), nullptr));
    const QString noProvider = dir.filePath(QStringLiteral("noprovider.udl"));
    ASSERT_TRUE(DataLinkFile::write(noProvider, QStringLiteral("Data Source=x.db"), nullptr));

    struct Case {
        QString connectionString;
        QString message;
    };
    // The relative nothere.db resolves against the data link file's folder, which is dir, so that
    // is the path checked at the end. The PostgreSQL case points at a socket folder and port where
    // no server answers. An empty string gives its own capitalized message, unlike the read error
    // for a file without one.
    const Case cases[] = {
        {"FILE NAME=" + dir.filePath("absent.udl"), "does not exist"},
        {"FILE NAME=" + empty, "empty"},
        {"FILE NAME=" + garbage, "not a data link file"},
        {"FILE NAME=" + noProvider, "no provider"},
        {"FILE NAME=" + missingDb, "nothere.db does not exist"},
        {"Provider=Foo.Bar.1;Data Source=x", "unknown provider \"Foo.Bar.1\""},
        {"Provider=Oracle;Data Source=orcl", "not installed"},
        {"Provider=SQLite", "names no database file"},
        {"Provider=PostgreSQL;Data Source=/nonexistent-socket-dir;Port=1;Initial Catalog=x;User ID=u", "Cannot open"},
        {"Provider=MSDASQL;Data Source=NoSuchDsn", "NoSuchDsn"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=nothere.mdb", "nothere.mdb"},
        {"", "No connection string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connectionString.toStdString());
        // A fresh connection per case, so no error text carries over from the previous case.
        DbConnection conn;
        conn.setConnectionString(c.connectionString);
        EXPECT_FALSE(conn.open());
        EXPECT_FALSE(conn.isOpen());
        EXPECT_TRUE(conn.lastError().contains(c.message)) << conn.lastError().toStdString();
    }
    // the missing database was not created as an empty file
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nothere.db"))));
}

// The three readers of a connection string (the connection, the start-up
// and the editor) go through one rule: the name is unquoted, may stand
// among other properties, and a path the writer quoted comes back whole.
TEST(DataLinkFile, FileNameOfAConnectionString)
{
    // The key matches regardless of case and spacing and may follow other properties. A quoted
    // value comes back unquoted even when it holds a semicolon. A string without FILE NAME gives
    // an empty result.
    const struct {
        const char* connectionString;
        const char* file;
    } cases[] = {
        {"FILE NAME=/opt/fprz/DataConnect.udl", "/opt/fprz/DataConnect.udl"},
        {"  file name = /opt/fprz/DataConnect.udl  ", "/opt/fprz/DataConnect.udl"},
        {"Provider=SQLite;File Name=\"/a b/x.udl\"", "/a b/x.udl"},
        {"FILE NAME='/odd;dir/x.udl'", "/odd;dir/x.udl"},
        {"Provider=SQLite;Data Source=invoice.db", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromUtf8(c.file), DataLinkFile::fileNameOf(QString::fromUtf8(c.connectionString)))
            << c.connectionString;

    // These paths hold a semicolon, non-Latin characters, an apostrophe and double quotes, so
    // fileNameString must quote them in a way fileNameOf undoes exactly.
    for (const QString& path : {QStringLiteral("/opt/fprz/DataConnect.udl"), QStringLiteral("/odd;dir/发票 x.udl"),
                                QStringLiteral("/it's \"here\";/x.udl")})
        EXPECT_EQ(path, DataLinkFile::fileNameOf(DataLinkFile::fileNameString(path))) << path.toStdString();
    // A path that needs no quoting is written bare after an uppercase key.
    EXPECT_EQ(QStringLiteral("FILE NAME=/opt/fprz/DataConnect.udl"),
              DataLinkFile::fileNameString(QStringLiteral("/opt/fprz/DataConnect.udl")));
}

// One provider rule for the connection and the editor: case and version
// suffix do not matter, a name merely starting like a known one is unknown.
TEST(DataLinkFile, DriverOfAProvider)
{
    // A ".1" version suffix, a lowercase spelling and "sqlite3" still map to a driver.
    // "postgresfoo" shows a shared start is not enough. An unknown provider gives an empty driver
    // name.
    const struct {
        const char* provider;
        const char* driver;
    } cases[] = {
        {"SQLite", "QSQLITE"},
        {"sqlite3", "QSQLITE"},
        {"PostgreSQL", "QPSQL"},
        {"PostgreSQL.1", "QPSQL"},
        {"PGNP", "QPSQL"},
        {"MSDASQL.1", "QODBC"},
        {"Microsoft.Jet.OLEDB.4.0", "QODBC"},
        {"postgresfoo", ""},
        {"SQLOLEDB", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QString::fromLatin1(c.driver), DataLinkFile::driverForProvider(QString::fromLatin1(c.provider)))
            << c.provider;
}

// A connection string is read once into an init string that depends on no
// current folder: the data link file's relative database file is that
// file's folder's, an init string's is the given folder's.
TEST(DataLinkFile, ResolveMakesTheDatabaseFileAbsolute)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("link"))));
    const QString udl = dir.filePath(QStringLiteral("link/DataConnect.udl"));
    // The database named here is never created; resolve succeeds anyway, so it only rewrites the
    // path and does not check that the file exists.
    ASSERT_TRUE(
        DataLinkFile::write(udl, QStringLiteral("Provider=SQLite;Data Source=../db/invoice.db;Mode=Read"), nullptr));
    // A FILE NAME that is itself relative is also taken from base. :memory:, an ODBC DSN name and
    // a PostgreSQL host are left as they are. The absent file and the missing provider must fail.
    const struct {
        QString connectionString;
        QString key;
        QString value;  // "" where the resolve fails
    } cases[] = {
        {"FILE NAME=" + udl, "Data Source", base + "/db/invoice.db"},
        {"FILE NAME=link/DataConnect.udl", "Data Source", base + "/db/invoice.db"},
        {"Provider=SQLite;Data Source=invoice.db", "Data Source", base + "/invoice.db"},
        {"Provider=SQLite3;Database=sub/x.db", "Database", base + "/sub/x.db"},
        {"Provider=SQLite;Data Source=/abs/x.db", "Data Source", "/abs/x.db"},
        {"Provider=SQLite;Data Source=:memory:", "Data Source", ":memory:"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=fp.mdb", "Data Source", base + "/fp.mdb"},
        {"Provider=MSDASQL;Data Source=发票库", "Data Source", "发票库"},
        {"Provider=PostgreSQL;Data Source=db.example;Initial Catalog=fp", "Data Source", "db.example"},
        {"FILE NAME=" + dir.filePath("absent.udl"), "", ""},
        {"Data Source=x.db", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectionString.toStdString());
        QString init, error;
        const bool ok = DataLinkFile::resolve(c.connectionString, base, &init, &error);
        // Success is expected exactly when the case names a value.
        EXPECT_EQ(ok, !c.value.isEmpty()) << error.toStdString();
        if (!ok) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        DataLink link;
        // The resolved string must itself parse, since it is handed on as an init string.
        ASSERT_TRUE(DataLinkFile::parseInitString(init, &link, &error)) << init.toStdString();
        EXPECT_EQ(link.value(c.key), c.value);
    }
}

// An ODBC string's passwords are masked by its own quoting rules (braces,
// "}}" for one brace inside), wherever and however often they stand, and
// come back where the mask still stands.
TEST(DataLinkFile, MasksEveryOdbcPasswordByTheStringsQuoting)
{
    const QString mask = QStringLiteral("******");
    // Inside braces "}}" is one brace, so the first value runs to the final single brace. Keys
    // match regardless of case and spacing, every occurrence is masked, and secrets keep their
    // braces and trailing spaces in order of appearance. A PWD inside a braced DRIVER value is no
    // key. An empty password stays unmasked but is still recorded. An unclosed brace runs to the
    // end of the string. Junk after the closing brace belongs to the secret up to the next
    // semicolon.
    const struct {
        QString odbc;
        QString masked;
        QStringList secrets;
    } cases[] = {
        {"DSN=x;PWD={Ab}}Secret99}", "DSN=x;PWD=******", {"{Ab}}Secret99}"}},
        {"PWD=a;UID=u;pwd = b ;Password={c;d}", "PWD=******;UID=u;pwd = ******;Password=******", {"a", "b ", "{c;d}"}},
        {"DRIVER={x;PWD=inside};DBQ=a.mdb", "DRIVER={x;PWD=inside};DBQ=a.mdb", {}},
        {"DSN=x;PWD=;UID=u", "DSN=x;PWD=;UID=u", {""}},
        {"DSN=x;PWD={never closed;UID=u", "DSN=x;PWD=******", {"{never closed;UID=u"}},
        {"DSN=x;PWD={a}junk;UID=u", "DSN=x;PWD=******;UID=u", {"{a}junk"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.odbc.toStdString());
        QStringList secrets;
        const QString masked = DataLinkFile::maskOdbcPasswords(c.odbc, mask, &secrets);
        EXPECT_EQ(masked, c.masked);
        EXPECT_EQ(secrets, c.secrets);
        // Unmasking with the recorded list must rebuild the original string exactly.
        EXPECT_EQ(DataLinkFile::unmaskOdbcPasswords(masked, mask, secrets), c.odbc);
    }
    // A password typed over the mask stays as typed; the others come back.
    EXPECT_EQ(DataLinkFile::unmaskOdbcPasswords("PWD=new;PWD=******", mask, {"{one}", "{two}"}), "PWD=new;PWD={two}");
}
