/*
 * Tests the helpers in Commonu: password digit encoding, status texts, date parsing and month
 * bounds, e-mail checks, the certification program table, path separators, ini reading and
 * writing, message boxes, the handler wrapper, and the SQL helpers on the shared queries. Tests
 * that show dialogs use a fixture that installs a ScriptedDialogService as the global
 * DialogService. Each box is then recorded instead of displayed, and can be answered in advance.
 * Most tests are tables of cases run in a loop, with the input streamed into the failure message.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/Settings.h"
#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/Database.h"
#include "platform/DialogService.h"
#include "platform/Gbk.h"
#include "support/TestDb.h"

namespace {

// Installs a scripted dialog service for the test and removes it after.
class WithDialogs : public ::testing::Test {
protected:
    void SetUp() override { DialogService::setInstance(&dialogs); }
    void TearDown() override { DialogService::setInstance(nullptr); }
    ScriptedDialogService dialogs;
};

}  // namespace

// ---- passwords -----------------------------------------------------------------

TEST(PasswordDigits, EncodeTable)
{
    // Each GBK byte becomes three digits d1 d2 d3 worth d1*32 + d2*8 + d3. For example, 'a' is 97
    // = 3*32 + 0*8 + 1, giving "301", and 0x7f is 127 = 3*32 + 3*8 + 7, giving "337". Every row is
    // also decoded back.
    const struct {
        QString plain;
        QString digits;
    } cases[] = {
        {"", ""},
        {"abc", "301302303"},
        {"A", "201"},
        {"1", "121"},
        {"中", "626620"},           // GBK D6 D0: one character, two bytes, six digits
        {"a中1", "301626620121"},
        {"\x7f", "337"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.digits, EncodePsd(c.plain)) << c.plain.toStdString();
        EXPECT_EQ(c.plain, DecodePsd(c.digits)) << c.digits.toStdString();
    }
}

TEST(PasswordDigits, DecodeNeverFails)
{
    // DecodePsd reads the GBK bytes of its argument three at a time and never throws. A length
    // that is not a multiple of three gives an empty result rather than a partial one, and sums
    // above 255 wrap.
    const struct {
        QString digits;
        QString plain;
    } cases[] = {
        {"12", ""},                // length not a multiple of three
        {"3013023", ""},
        {"999", "q"},              // (9*32 + 9*8 + 9) mod 256 = 113
        {"3x1", "a"},              // a character that is not a digit counts as 0
        {"中1", QString(QChar(1))},  // three bytes in GBK: 0, 0, 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.plain, DecodePsd(c.digits)) << c.digits.toStdString();
}

TEST(PasswordDigits, RoundTripsEveryGbkText)
{
    // The texts mix ASCII, Chinese, full-width and Japanese characters; the expected value is each
    // text after one GBK round trip.
    const QString texts[] = {"passw0rd", "密码", "财务部 Ａ组", "~!@#$%^&*()_+", "测试-test-テ"};
    for (const QString& t : texts) {
        // What GBK can hold comes back exactly.
        const QString expected = Gbk::toUnicode(Gbk::fromUnicode(t));
        EXPECT_EQ(expected, DecodePsd(EncodePsd(t))) << t.toStdString();
        // The encoded length is three digits per GBK byte: 密码 is four bytes and so twelve digits.
        EXPECT_EQ(Gbk::fromUnicode(t).size() * 3, EncodePsd(t).size());
    }
}

// ---- status texts --------------------------------------------------------------

TEST(StatusToText, ExactCodesOnly)
{
    // StatusToText compares the whole string. Unknown codes such as 5, and padded or reformatted
    // forms such as 01, " 1" or 1.0, give an empty text.
    const QPair<QString, QString> cases[] = {
        {"0", "新接收"}, {"1", "已对票"}, {"2", "正认证"},   {"3", "认证成功"}, {"4", "认证失败"},
        {"7", "调控中"}, {"5", ""},       {"", ""},         {"01", ""},        {" 1", ""},
        {"1.0", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, StatusToText(c.first)) << c.first.toStdString();
}

// ---- dates ---------------------------------------------------------------------

TEST(Dates, StrToDateTimeStdParsesDateAndOptionalTime)
{
    // The date is year-month-day with hyphens, and an unpadded month, day or hour is accepted; the
    // time is optional and defaults to midnight.
    const struct {
        QString text;
        QDateTime expected;
    } cases[] = {
        {"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2024-02-29 13:05:09", QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9))},
        {"2009-1-5 0:00:00", QDateTime(QDate(2009, 1, 5), QTime(0, 0))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, StrToDateTimeStd(c.text)) << c.text.toStdString();

    // Impossible dates, other separators, the compact form, hour 24 and the T separator all raise
    // ConversionError instead of returning an invalid value.
    const QString bad[] = {"", "2023-02-29", "2024/01/05", "20240105", "2024-01-05 24:00:00", "2024-13-01",
                           "2024-01-05T10:00:00", "abc"};
    for (const QString& text : bad)
        EXPECT_THROW(StrToDateTimeStd(text), ConversionError) << text.toStdString();
}

TEST(Dates, MonthFirstAndLastDayAtMidnight)
{
    // The leap rule is covered through all three of its cases: every fourth year, not every
    // hundredth, but every four-hundredth.
    const struct {
        QDate day;
        QDate first, last;
    } cases[] = {
        {QDate(2000, 2, 15), QDate(2000, 2, 1), QDate(2000, 2, 29)},   // divisible by 400
        {QDate(1900, 2, 10), QDate(1900, 2, 1), QDate(1900, 2, 28)},   // divisible by 100 only
        {QDate(2024, 2, 29), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {QDate(2023, 2, 1), QDate(2023, 2, 1), QDate(2023, 2, 28)},
        {QDate(2023, 4, 30), QDate(2023, 4, 1), QDate(2023, 4, 30)},
        {QDate(2023, 12, 31), QDate(2023, 12, 1), QDate(2023, 12, 31)},
        {QDate(2023, 9, 1), QDate(2023, 9, 1), QDate(2023, 9, 30)},
    };
    for (const auto& c : cases) {
        // A time of 17:45:12 is given so both results show the time cleared to midnight.
        const QDateTime at(c.day, QTime(17, 45, 12));
        EXPECT_EQ(QDateTime(c.first, QTime(0, 0)), MonthFirstDay(at)) << c.day.toString().toStdString();
        EXPECT_EQ(QDateTime(c.last, QTime(0, 0)), MonthLastDay(at)) << c.day.toString().toStdString();
    }
}

// ---- e-mail --------------------------------------------------------------------

TEST(CheckEmail, FirstAtSignAndFirstDotAfterIt)
{
    const QPair<QString, bool> cases[] = {
        {"a@b.c", true},
        {"@b.c", false},               // nothing before the at sign
        {"a@.c", false},               // dot right after the at sign
        {"a@b.", false},               // dot as the last character
        {"a@bc", false},               // no dot after the at sign
        {"a.b@c", false},              // the dot before the at sign does not count
        {"a@@b.c", true},              // only the first at sign and first dot are looked at
        {"a@b.c.", true},
        {"", false},
        {"财务@公司.中国", true},
        {"invoice@corp.com.cn", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CheckEmail(c.first)) << c.first.toStdString();
}

// ---- certification program table ------------------------------------------------

TEST(GetSoftInfo, SlotsOfTheFirstMatchingRow)
{
    // The lookup takes the first row whose name equals the argument exactly, case included; slots
    // 5, 6 and -1 are out of range for it.
    BuildSoftInfoList();
    const struct {
        QString name;
        int slot;
        QString expected;
    } cases[] = {
        {"", 4, "0"},   // the empty first row matches the empty name
        {"", 0, ""},
        {"Korvane", 0, "Korvane"},
        {"Korvane", 1, R"(X:\XXX\Korvane\KV_WSRZ\kv_wsrz.exe)"},
        {"Korvane", 2, "5"},
        {"Korvane", 3, R"(X:\XXX\Korvane\KV_WSRZ\database\Kv_wsrz.gdb)"},
        {"Korvane", 4, "4"},
        {"Korvane", 5, ""},
        {"Korvane", 6, ""},
        {"Korvane", -1, ""},
        {"河南航天金税", 4, "16"},
        {"河南航天金税", 3, ""},
        {"厦门网站", 2, "21"},
        {"korvane", 0, ""},   // exact match only
        {"汉王", 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, GetSoftInfo(c.name, c.slot)) << c.name.toStdString() << " slot " << c.slot;
}

// ---- paths -------------------------------------------------------------------------

TEST(AddPathDelim, AppendsTheSeparatorOnce)
{
    // AddPathDelim compares the last character with QDir::separator, so a name ending in a
    // multi-byte character still gets one, and an empty path becomes the separator alone.
    const QString sep = QDir::separator();
    const QPair<QString, QString> cases[] = {
        {"", sep},
        {"/opt/fprz", "/opt/fprz" + sep},
        {"/opt/fprz" + sep, "/opt/fprz" + sep},
        {"/opt/发票", "/opt/发票" + sep},    // last character, not last byte
        {sep, sep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, AddPathDelim(c.first)) << c.first.toStdString();
}

// ---- ini values ----------------------------------------------------------------------

TEST(IniValues, ReadGivesDefaultOnlyWhenMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("SysConfig.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is written as GBK with CRLF line ends and a comment line, the form ReadIniValue has
    // to parse.
    f.write(Gbk::fromUnicode("; note\r\n[BuyerInfo]\r\nGouFMc=某某有限公司\r\nGouFEmail=\r\n[System]\r\nUserId=张三\r\n"));
    f.close();

    const struct {
        QString file, section, key, expected;
    } cases[] = {
        {file, "BuyerInfo", "GouFMc", "某某有限公司"},
        {file, "buyerinfo", "goufmc", "某某有限公司"},   // names without regard to case
        {file, "BuyerInfo", "GouFEmail", ""},             // present but empty: not the default
        {file, "BuyerInfo", "GouFsh", "dflt"},
        {file, "Nowhere", "GouFMc", "dflt"},
        {file, "System", "UserId", "张三"},
        {dir.filePath("missing.ini"), "BuyerInfo", "GouFMc", "dflt"},
        {dir.path(), "BuyerInfo", "GouFMc", "dflt"},   // a folder cannot be read
    };
    // The default comes back only when the file cannot be read or the section or key is missing. A
    // key with nothing after the equals sign gives the empty string.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ReadIniValue(c.file, c.section, c.key, "dflt"))
            << c.section.toStdString() << "/" << c.key.toStdString();
}

TEST(IniValues, WriteHonoursTheCreateFlagAndRaisesFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("SendError.log");

    // With the create flag false, a missing file is not created and the call returns false.
    EXPECT_FALSE(WriteIniValue(file, "1234567890", "Reason", "x", false));
    EXPECT_FALSE(QFileInfo::exists(file));

    EXPECT_TRUE(WriteIniValue(file, "1234567890", "Reason", "税号不符", true));
    EXPECT_TRUE(WriteIniValue(file, "1234567890", "Seller", "甲公司", false));   // the file exists now
    EXPECT_EQ("税号不符", ReadIniValue(file, "1234567890", "Reason", ""));
    EXPECT_EQ("甲公司", ReadIniValue(file, "1234567890", "Seller", ""));

    // A file beneath a plain file cannot be written.
    const QString impossible = file + "/x.ini";
    // Unlike the missing-file case, a path that cannot be created raises AppError, and the file
    // already written keeps its values.
    EXPECT_THROW(WriteIniValue(impossible, "S", "K", "v", true), AppError);
    EXPECT_EQ("税号不符", ReadIniValue(file, "1234567890", "Reason", ""));
}

TEST_F(WithDialogs, SaveIniValueFailsSilently)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("SysConfig.ini");
    // SaveIniValue creates the file as needed. On a path that cannot be written it returns false
    // without throwing or showing a box.
    EXPECT_TRUE(SaveIniValue(file, "System", "UserId", "李四"));
    EXPECT_EQ("李四", ReadIniValue(file, "SYSTEM", "USERID", ""));
    EXPECT_FALSE(SaveIniValue(file + "/sub.ini", "System", "UserId", "x"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// ---- messages and handlers ------------------------------------------------------------

TEST_F(WithDialogs, MsgBoxKinds)
{
    using DS = DialogService;
    // kind picks the caption, icon and buttons. For the question kinds the scripted answer decides
    // the result: Yes gives 6, No 7 and Cancel 2, while the plain kinds return 0. Kinds outside 0
    // to 4 show nothing and return 0.
    const struct {
        int kind;
        int answer;   // scripted button, 0 = none scripted
        bool shown;
        QString caption;
        DS::Icon icon;
        DS::Buttons buttons;
        int result;
    } cases[] = {
        {0, 0, true, "提示", DS::Icon::Information, DS::Buttons::Ok, 0},
        {1, 0, true, "警告", DS::Icon::Warning, DS::Buttons::Ok, 0},
        {2, 0, true, "错误", DS::Icon::Critical, DS::Buttons::Ok, 0},
        {3, DS::Yes, true, "提示", DS::Icon::Question, DS::Buttons::YesNo, 6},
        {3, DS::No, true, "提示", DS::Icon::Question, DS::Buttons::YesNo, 7},
        {4, DS::Yes, true, "提示", DS::Icon::Question, DS::Buttons::YesNoCancel, 6},
        {4, DS::No, true, "提示", DS::Icon::Question, DS::Buttons::YesNoCancel, 7},
        {4, DS::Cancel, true, "提示", DS::Icon::Question, DS::Buttons::YesNoCancel, 2},
        {5, 0, false, "", DS::Icon::None, DS::Buttons::Ok, 0},
        {-1, 0, false, "", DS::Icon::None, DS::Buttons::Ok, 0},
    };
    for (const auto& c : cases) {
        // The recorder is cleared for each case so that shown() holds only this call's box.
        dialogs.clear();
        if (c.answer)
            dialogs.setNextAnswer(c.answer);
        EXPECT_EQ(c.result, MsgBox(nullptr, "正文", c.kind)) << "kind " << c.kind;
        ASSERT_EQ(c.shown ? 1 : 0, dialogs.shown().size()) << "kind " << c.kind;
        if (c.shown) {
            const auto& s = dialogs.shown().front();
            EXPECT_EQ(ScriptedDialogService::Shown::Message, s.kind);
            EXPECT_EQ(c.caption, s.caption) << "kind " << c.kind;
            EXPECT_EQ("正文", s.text);
            EXPECT_EQ(c.icon, s.icon) << "kind " << c.kind;
            EXPECT_EQ(c.buttons, s.buttons) << "kind " << c.kind;
        }
    }
}

TEST_F(WithDialogs, RunHandlerShowsWhatEndedTheHandler)
{
    int reached = 0;
    // A handler that returns normally makes RunHandler return true and show nothing.
    EXPECT_TRUE(RunHandler(nullptr, [&] { ++reached; }));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    EXPECT_FALSE(RunHandler(nullptr, [&] {
        throw AppError("无法完成操作");
        ++reached;
    }));
    // Any thrown value ends the handler, each shown as an Error box: an AppError shows its
    // message, a std::exception its what() text, and anything else some non-empty text.
    EXPECT_FALSE(RunHandler(nullptr, [&] { throw std::runtime_error("plain failure"); }));
    EXPECT_FALSE(RunHandler(nullptr, [&] { throw 42; }));
    // reached stays at 1 because the increment after the throw never runs.
    EXPECT_EQ(1, reached);
    ASSERT_EQ(3, dialogs.shown().size());
    EXPECT_EQ(ScriptedDialogService::Shown::Error, dialogs.shown()[0].kind);
    EXPECT_EQ("无法完成操作", dialogs.shown()[0].text);
    EXPECT_EQ("plain failure", dialogs.shown()[1].text);
    EXPECT_FALSE(dialogs.shown()[2].text.isEmpty());
}

// ---- SQL on the invoice database ------------------------------------------------------

class SqlOnInvoiceDb : public WithDialogs {
protected:
    void SetUp() override
    {
        // Each test seeds a fresh TestDb with user u1, whose name holds a space and an apostrophe,
        // and user u2, both as bound values.
        WithDialogs::SetUp();
        db = std::make_unique<TestDb>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        db->exec("INSERT INTO UserInfo (userid, username, description, UserPassword) VALUES (:id, :n, '', '')",
                 {{":id", "u1"}, {":n", "王 O'Brien"}});
        db->exec("INSERT INTO UserInfo (userid, username, description, UserPassword) VALUES (:id, :n, '', '')",
                 {{":id", "u2"}, {":n", "李四"}});
    }
    void TearDown() override
    {
        db.reset();
        WithDialogs::TearDown();
    }
    std::unique_ptr<TestDb> db;
};

TEST_F(SqlOnInvoiceDb, OpenSqlBindsValuesAndStandsOnTheFirstRow)
{
    ASSERT_NE(nullptr, qrySelect);
    // OpenSQL binds :n and leaves qrySelect on the first row; a query with no match still succeeds
    // and stands at eof.
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE username = :n", qrySelect, false,
                        {{":n", "王 O'Brien"}}));
    ASSERT_FALSE(qrySelect->eof());
    EXPECT_EQ("王 O'Brien", qrySelect->fieldAsString("username"));

    EXPECT_TRUE(OpenSQL("SELECT userid FROM UserInfo WHERE userid = :id", qrySelect, false, {{":id", "nobody"}}));
    EXPECT_TRUE(qrySelect->eof());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(SqlOnInvoiceDb, FailedOpenShowsTwoBoxesAndStopsTheHandler)
{
    const QString sql = "SELECT * FROM NoSuchTable WHERE FIndexId = :id";
    bool continued = false;
    // A failed OpenSQL shows a critical box naming the statement and then throws, so continued
    // stays false and RunHandler shows the thrown text as a second box.
    EXPECT_FALSE(RunHandler(nullptr, [&] {
        OpenSQL(sql, qryExec, false, {{":id", "x"}});
        continued = true;
    }));
    EXPECT_FALSE(continued);
    ASSERT_EQ(2, dialogs.shown().size());
    const auto& box = dialogs.shown()[0];
    EXPECT_EQ(ScriptedDialogService::Shown::Message, box.kind);
    EXPECT_EQ("错误", box.caption);
    EXPECT_EQ(DialogService::Icon::Critical, box.icon);
    EXPECT_EQ(nullptr, box.parent);
    const QString prefix = "执行SQL语句:" + sql + " 出现异常";
    EXPECT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
    EXPECT_GT(box.text.size(), prefix.size());   // the driver's own message follows
    const auto& error = dialogs.shown()[1];
    EXPECT_EQ(ScriptedDialogService::Shown::Error, error.kind);
    EXPECT_EQ("Cannot perform this operation on a closed dataset", error.text);
}

TEST_F(SqlOnInvoiceDb, RunSqlCountsAffectedRows)
{
    // RunSQL returns true only when some row was affected: one here, none in the next call and two
    // for the DELETE.
    EXPECT_TRUE(RunSQL("UPDATE UserInfo SET username = :n WHERE userid = :id", qryExec, {{":n", "新名"}, {":id", "u2"}}));
    EXPECT_EQ("新名", db->scalar("SELECT username FROM UserInfo WHERE userid = 'u2'").toString());

    // No row matched: false, and nothing is shown.
    EXPECT_FALSE(RunSQL("UPDATE UserInfo SET username = :n WHERE userid = :id", qryExec, {{":n", "x"}, {":id", "none"}}));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    EXPECT_TRUE(RunSQL("DELETE FROM UserInfo", qryExec));
    EXPECT_EQ(0, db->scalar("SELECT COUNT(*) FROM UserInfo").toInt());
}

TEST_F(SqlOnInvoiceDb, FailedRunSqlShowsTheBoxAndReturnsFalse)
{
    const QString sql = "UPDATE NoSuchTable SET a = :a";
    bool result = true;
    // A failed RunSQL does not throw; it shows one box and returns false, so the handler
    // completes.
    EXPECT_TRUE(RunHandler(nullptr, [&] { result = RunSQL(sql, qryExec, {{":a", 1}}); }));
    EXPECT_FALSE(result);
    ASSERT_EQ(1, dialogs.shown().size());
    EXPECT_EQ("错误", dialogs.shown()[0].caption);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith("执行SQL语句:" + sql + " 出现异常"));
}

TEST_F(SqlOnInvoiceDb, ReconnectReadsAfreshOnANewConnection)
{
    // A temporary table lives as long as its connection: it tells whether
    // the connection was really closed and opened again.
    db->exec("CREATE TEMP TABLE Marker (x INTEGER)");
    // Before any fresh read, the temp table answers on the shared connection.
    EXPECT_TRUE(OpenSQL("SELECT x FROM Marker", qrySelect, false));
    // Here OpenSQL with its third argument true closes and reopens the connection. The temp table
    // is therefore gone, and the next plain query on it fails with two boxes.
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_FALSE(RunHandler(nullptr, [] { OpenSQL("SELECT x FROM Marker", qrySelect, false); }));
    ASSERT_EQ(2, dialogs.shown().size());
    dialogs.clear();

    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_EQ("李四", qrySelect->fieldAsString("username"));

    // Another program changes the row on its own connection.
    DbConnection other;
    other.setConnectionString(CommDBConn->connectionString());
    ASSERT_TRUE(other.open()) << other.lastError().toStdString();
    DbQuery change(&other);
    change.setSql("UPDATE UserInfo SET username = :n WHERE userid = 'u2'");
    change.bindValue(":n", "赵六");
    ASSERT_EQ(1, change.execSql());

    // A second fresh read sees the row changed on the other connection and leaves CommDBConn open.
    EXPECT_TRUE(OpenSQL("SELECT username FROM UserInfo WHERE userid = :id", qrySelect, true, {{":id", "u2"}}));
    EXPECT_TRUE(CommDBConn->isOpen());
    EXPECT_EQ("赵六", qrySelect->fieldAsString("username"));
    // The other shared query still works on the reopened connection.
    EXPECT_TRUE(RunSQL("UPDATE UserInfo SET description = 'd' WHERE userid = 'u1'", qryExec));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}
