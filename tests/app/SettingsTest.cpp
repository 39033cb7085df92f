/*
 * Tests that loading SysConfig.ini from the program folder fills the global BuyerInfo, the
 * certification program table and the main window's texts, and that a missing, unreadable or
 * garbage file gives the defaults. Each test points the program folder at a temporary directory of
 * its own in SetUp, and clears it and frees the shared queries in TearDown. writeConfig writes the
 * file GBK-encoded with CRLF line ends before a test calls LoadSettingsFile. One test also checks
 * that the main window's creation, not the load, makes the shared queries, on the data module's
 * connection.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AppTestSupport.h"
#include "app/MainFrmU.h"
#include "app/Settings.h"
#include "common/Commonu.h"
#include "platform/sql/DbQuery.h"
#include "platform/text/Gbk.h"
#include "support/TestDb.h"

namespace {

// A program folder of its own for every test, with SysConfig.ini written as
// the companion program writes it (GBK, CRLF).
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetProgramFolder(dir.path());
        // Starting from a blank record keeps one test's loaded values out of the next; the two
        // fields filled below then show whether a load left any field untouched.
        BuyerInfo = TBuyerInfo{};
        BuyerInfo.GouFMc = "left over";  // every load replaces every field
        BuyerInfo.SoftType = "9";
    }
    void TearDown() override
    {
        // Clearing the folder after each test keeps later code from resolving paths into this
        // test's directory, which QTemporaryDir removes when the fixture is destroyed.
        SetProgramFolder(QString());
        FreeSharedQueries();
    }
    void writeConfig(const QStringList& lines)
    {
        QFile f(dir.filePath("SysConfig.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The lines are joined with CRLF, given a trailing CRLF and only then converted to GBK, so
        // the Chinese names in the tests reach the file as GBK bytes.
        f.write(Gbk::fromUnicode(lines.join("\r\n") + "\r\n"));
    }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(SettingsFile, MissingFileGivesTheDefaults)
{
    // Freed first, so the null checks below show that the load itself made no query.
    FreeSharedQueries();
    const MainWindowTexts texts = LoadSettingsFile();
    // AppPath is the program folder with one trailing separator, the form AddPathDelim gives.
    EXPECT_EQ(AddPathDelim(dir.path()), AppPath);
    EXPECT_TRUE(AppPath.endsWith(QDir::separator()));
    // Loading the settings leaves the shared queries to the start-up.
    EXPECT_EQ(nullptr, qrySelect);
    EXPECT_EQ(nullptr, qryExec);

    const TBuyerInfo& b = BuyerInfo;
    // Every string field without a default must be empty, the two that SetUp filled included, so a
    // missing file still clears what an earlier load left.
    for (const QString* field : {&b.GouFsh, &b.GouFMc, &b.GouFEmail, &b.GouFPOP3, &b.GouFSMTP, &b.GouFMailUser,
                                 &b.GouFMailPsd, &b.RenZhen, &b.RenZhenSoft, &b.RenZhenDb, &b.SoftType})
        EXPECT_TRUE(field->isEmpty()) << field->toStdString();
    // Only the two port fields have defaults, 110 and 25.
    EXPECT_EQ("110", b.GouFPop3Port);
    EXPECT_EQ("25", b.GouFSMTPPort);

    EXPECT_EQ(QString::fromUtf8(DefaultWebsite), texts.website);
    EXPECT_EQ(QString::fromUtf8(DefaultCompanyName), texts.companyName);
    EXPECT_FALSE(texts.website.isEmpty());
    EXPECT_FALSE(texts.companyName.isEmpty());
    EXPECT_TRUE(texts.hotLine.isEmpty());
    EXPECT_TRUE(texts.iconPath.isEmpty());

    // The main window's creation makes them, on the data module's
    // connection, before the login window shows.
    TestDb db;
    // Freed again after the database opens, so the checks inside the login script see only what
    // FormCreate makes.
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    FreeSharedQueries();
    ScriptedDialogService dialogs;
    DialogService::setInstance(&dialogs);
    ModalScript script;
    // The script runs when a modal dialog of class TLoginFrm appears, so the queries are checked
    // at the moment the login window shows; clicking BitBtn2 closes it, and FormCreate then
    // returns false.
    script.add("TLoginFrm", [&](QDialog* w) {
        ASSERT_NE(nullptr, qrySelect);
        ASSERT_NE(nullptr, qryExec);
        EXPECT_EQ(CommDBConn, qrySelect->connection());
        EXPECT_EQ(CommDBConn, qryExec->connection());
        click(w, "BitBtn2");
    });
    TMainFrm frm;
    EXPECT_FALSE(frm.FormCreate());
    // The script is stopped before the dialog service is reset; remaining() being 0 proves the
    // login window was really shown.
    script.stop();
    DialogService::setInstance(nullptr);
    EXPECT_EQ(0, script.remaining());
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
}

TEST_F(SettingsFile, UnreadableOrGarbageFileGivesTheDefaults)
{
    QFile f(dir.filePath("SysConfig.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes hold NULs, so the length comes from sizeof minus the terminator rather than from a
    // C string length; no key may be picked up from them.
    static const char garbage[] = "\x00\xff\xfe[Buyer\x81\r\n=\n\n[[]]\x00GouFsh=1\r\n";
    f.write(garbage, sizeof garbage - 1);
    f.close();
    LoadSettingsFile();
    EXPECT_EQ("110", BuyerInfo.GouFPop3Port);
    EXPECT_TRUE(BuyerInfo.GouFMc.isEmpty());

    // A folder in the file's place cannot be read at all.
    ASSERT_TRUE(QFile::remove(dir.filePath("SysConfig.ini")));
    // A directory of the same name makes opening the file fail, so the read-failure path must give
    // the defaults as well.
    ASSERT_TRUE(QDir(dir.path()).mkdir("SysConfig.ini"));
    const MainWindowTexts texts = LoadSettingsFile();
    EXPECT_EQ("25", BuyerInfo.GouFSMTPPort);
    EXPECT_EQ(QString::fromUtf8(DefaultCompanyName), texts.companyName);
}

TEST_F(SettingsFile, CertificationProgramTable)
{
    LoadSettingsFile();
    // The load builds the table: 17 rows, the first of them entirely blank.
    ASSERT_EQ(17, SoftInfoList.size());
    const softinfo& empty = SoftInfoList[0];
    EXPECT_TRUE(empty.SoftName.isEmpty() && empty.SoftExe.isEmpty() && empty.SoftType.isEmpty()
                && empty.SoftDb.isEmpty());
    const QStringList names = {"",         "天畅",     "和祺",         "中兴通",       "Korvane",     "大连科森",
                               "世纪中税", "航天科技", "沈阳沪友",     "宁波高信",     "航天金税",    "厦门网站",
                               "合肥网站", "泉洲网站", "深圳中税华通", "上海认证软件", "河南航天金税"};
    // The type codes are compared row by row with the names above; several rows share a code.
    const QStringList types = {"", "9", "6", "2", "5", "0", "0", "0", "8", "7", "4", "21", "4", "21", "1", "3", "24"};
    for (int row = 0; row < 17; ++row) {
        EXPECT_EQ(names[row], SoftInfoList[row].SoftName) << row;
        EXPECT_EQ(types[row], SoftInfoList[row].SoftType) << row;
    }
    // Raw strings keep the backslashes of the Windows paths as written.
    EXPECT_EQ(R"(X:\XXX\eTax@SH WSRZ\Data\DefaultGroup\税号\WSRZ.mdb)", SoftInfoList[15].SoftDb);
    EXPECT_EQ(R"(X:\MDL\39#\HtjsDklcj\HtjsDklCj.exe)", SoftInfoList[16].SoftExe);
    for (int row : {11, 12, 13, 16})  // web sites and the last row have no database
        EXPECT_TRUE(SoftInfoList[row].SoftDb.isEmpty()) << row;
}

TEST_F(SettingsFile, TypeCodeFollowsRenZhen)
{
    // The match is exact and case-sensitive: a lower-case spelling, an added suffix, an unknown
    // name or an empty value all give an empty SoftType, while RenZhen itself keeps whatever the
    // file held.
    const QPair<QString, QString> cases[] = {
        {"Korvane", "5"}, {"厦门网站", "21"}, {"合肥网站", "4"}, {"航天金税", "4"}, {"河南航天金税", "24"},
        {"天畅", "9"},    {"汉王", ""},       {"", ""},          {"korvane", ""},   {"Korvane2", ""},
    };
    for (const auto& c : cases) {
        writeConfig({"[BuyerInfo]", "RenZhen=" + c.first});
        LoadSettingsFile();
        EXPECT_EQ(c.first, BuyerInfo.RenZhen);
        EXPECT_EQ(c.second, BuyerInfo.SoftType) << c.first.toStdString();
    }
}

TEST_F(SettingsFile, KeysAsTheSettingsWindowWritesThem)
{
    // The keys are spelled as the settings window writes them (GouFSh, RenZhenDB) rather than as
    // the fields are named; a line starting with ';' is skipped, and the [System] section supplies
    // the window texts.
    writeConfig({"; written by the settings window", "[BuyerInfo]", "GouFSh=91310000MA1FL0XX0X",
                 "GouFMc=上海某某贸易有限公司", "GouFEmail=fp@example.com.cn", "GouFPop3=pop.example.com.cn",
                 "GouFPop3Port=995", "GouFSMTP=smtp.example.com.cn", "GouFSMTPPort=465", "GouFMailUser=fp",
                 "GouFMailPsd=" + EncodePsd("密码pw1"), "RenZhen=Korvane",
                 "RenZhenSoft=C:\\Korvane\\KV_WSRZ\\kv_wsrz.exe",
                 "RenZhenDB=C:\\Korvane\\KV_WSRZ\\database\\Kv_wsrz.gdb", "[System]", "UserId=admin",
                 "Website=http://example.com.cn", "CompanyName=某某软件", "HotLine=400-000-0000"});
    const MainWindowTexts texts = LoadSettingsFile();
    const TBuyerInfo& b = BuyerInfo;
    EXPECT_EQ("91310000MA1FL0XX0X", b.GouFsh);
    EXPECT_EQ("上海某某贸易有限公司", b.GouFMc);
    EXPECT_EQ("fp@example.com.cn", b.GouFEmail);
    EXPECT_EQ("pop.example.com.cn", b.GouFPOP3);
    EXPECT_EQ("995", b.GouFPop3Port);
    EXPECT_EQ("smtp.example.com.cn", b.GouFSMTP);
    EXPECT_EQ("465", b.GouFSMTPPort);
    EXPECT_EQ("fp", b.GouFMailUser);
    EXPECT_EQ("密码pw1", b.GouFMailPsd);
    EXPECT_EQ("Korvane", b.RenZhen);
    EXPECT_EQ("C:\\Korvane\\KV_WSRZ\\kv_wsrz.exe", b.RenZhenSoft);
    EXPECT_EQ("C:\\Korvane\\KV_WSRZ\\database\\Kv_wsrz.gdb", b.RenZhenDb);
    // SoftType is never read from the file; it is derived from RenZhen at load time.
    EXPECT_EQ("5", b.SoftType);
    EXPECT_EQ("http://example.com.cn", texts.website);
    EXPECT_EQ("某某软件", texts.companyName);
    EXPECT_EQ("400-000-0000", texts.hotLine);
}

TEST_F(SettingsFile, MailPasswordAndEmptyTexts)
{
    // The stored password is read in groups of three digits, one group per GBK byte: nine digits
    // give three bytes, one two-byte character and one ASCII digit, hence "中1".
    const struct {
        QString stored;
        QString password;
    } cases[] = {
        {"301302303", "abc"},
        {"30130230", ""},  // length not a multiple of three
        {"", ""},
        {"626620121", "中1"},
    };
    for (const auto& c : cases) {
        // Present but empty texts stay empty; they do not fall back to the defaults.
        writeConfig({"[BuyerInfo]", "GouFMailPsd=" + c.stored, "GouFPop3Port=", "[System]",
                     "HotLine=", "Website=", "CompanyName="});
        // The empty GouFPop3Port key also stays empty instead of taking the default 110.
        const MainWindowTexts texts = LoadSettingsFile();
        EXPECT_EQ(c.password, BuyerInfo.GouFMailPsd) << c.stored.toStdString();
        EXPECT_TRUE(BuyerInfo.GouFPop3Port.isEmpty());
        EXPECT_TRUE(texts.hotLine.isEmpty());
        EXPECT_TRUE(texts.website.isEmpty());
        EXPECT_TRUE(texts.companyName.isEmpty());
    }
}

TEST_F(SettingsFile, LogoWhenTheFolderHasOne)
{
    QFile icon(dir.filePath("Icon.ico"));
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    icon.write("not really an icon");
    icon.close();
    // iconPath is set only when Icon.ico is present, as the folder plus the file name; the file's
    // contents are not checked.
    EXPECT_EQ(AddPathDelim(dir.path()) + "Icon.ico", LoadSettingsFile().iconPath);
}
