// The question a new database asks its administrator after the first login.

#include <QTest>

#include "AppTestSupport.h"
#include "app/MainFrmU.h"
#include "app/NewDatabaseSetup.h"
#include "app/NewDatabaseU.h"
#include "app/PasswordHash.h"
#include "common/Commonu.h"
#include "common/InvoiceStore.h"
#include "common/UserRoles.h"
#include "platform/sql/Database.h"
#include "support/TestDb.h"

namespace {

using NewDatabaseSetup::Answers;

TEST(NewDatabaseSetup, AnswersAreCheckedBeforeAnythingIsSaved)
{
    const struct {
        Answers typed;
        const char* wrong;  // "" : accepted
    } cases[] = {
        {{"91320100MA1N2P3Q4R", "南京示例贸易有限公司", "秘密", "秘密"}, ""},
        {{" 91320100ma1n2p3q4r ", "南京示例贸易有限公司", "", ""}, ""},  // trimmed, capitals; no password
        {{"320100123456789", "公司", "", ""}, ""},                       // the old 15 digits
        {{"", "南京示例贸易有限公司", "", ""}, "纳税人税号应为15到20位数字或字母。"},
        {{"9132-0100MA1N2P3Q4", "公司", "", ""}, "纳税人税号应为15到20位数字或字母。"},
        {{"91320100MA1N2P3Q4R", "  ", "", ""}, "请填写纳税人名称。"},
        {{"91320100MA1N2P3Q4R", "公司", "秘密", "秘"}, "两次输入的密码不一致。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewDatabaseSetup::CheckAnswers(c.typed), QString::fromUtf8(c.wrong)) << c.typed.taxId.toStdString();
    EXPECT_EQ(NewDatabaseSetup::Tidied(cases[1].typed).taxId, "91320100MA1N2P3Q4R");
}

class NewDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DialogService::setInstance(&dialogs);
        ShellServices::setInstance(&shell);
        // The settings file the login's main window reads.
        const QString file = db.folder() + QStringLiteral("SysConfig.ini");
        ASSERT_TRUE(SaveIniValue(file, "BuyerInfo", "GouFSh", "原税号"));
        ASSERT_TRUE(SaveIniValue(file, "BuyerInfo", "GouFMc", "原名称"));
        // The test database's schema has no users: an admin without a password.
        db.exec(QStringLiteral("insert into UserInfo (userid, username) values ('admin', '系统管理员')"));
    }
    void TearDown() override
    {
        ShellServices::setInstance(nullptr);
        DialogService::setInstance(nullptr);
        CurUserId.clear();
        CurUserName.clear();
    }
    // The store as the first start of an account makes it.
    void makeNew()
    {
        db.exec(QStringLiteral("delete from UserInfo"));
        QString error;
        ASSERT_TRUE(CreateEmptyInvoiceStore(db.conn(), &error)) << error.toStdString();
        ASSERT_TRUE(HasNewStoreMark(db.conn()));
    }
    QString ini(const char* key) const
    {
        return ReadIniValue(db.folder() + QStringLiteral("SysConfig.ini"), QStringLiteral("BuyerInfo"),
                            QString::fromLatin1(key), QStringLiteral("<none>"));
    }
    QString storedPassword()
    {
        return db.scalar(QStringLiteral("select UserPassword from UserInfo where userid = 'admin'")).toString();
    }
    // The login as user, the first step of a script.
    static void addLogin(ModalScript& script, const QString& user = QStringLiteral("admin"),
                         const QString& password = {})
    {
        script.add("TLoginFrm", [user, password](QDialog* w) {
            setText(w, "Edit1", user);
            setText(w, "Edit3", password);
            click(w, "BitBtn1");
        });
    }
    // The main window's start-up; true when logged in.
    static bool start()
    {
        TMainFrm frm;
        return frm.FormCreate();
    }
    void finish(ModalScript& script)
    {
        script.stop();
        EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
        EXPECT_EQ(script.remaining(), 0) << "steps left over";
    }

    TestDb db;
    ScriptedDialogService dialogs;
    RecordingShell shell;
};

// Only a store made new is marked: not the demo's or a test's (made with
// their users), not a store set up again over existing users.
TEST_F(NewDatabaseTest, OnlyANewStoreIsMarked)
{
    EXPECT_FALSE(HasNewStoreMark(db.conn()));
    QString error;
    ASSERT_TRUE(CreateEmptyInvoiceStore(db.conn(), &error)) << error.toStdString();
    EXPECT_FALSE(HasNewStoreMark(db.conn())) << "UserInfo had its admin already";
    makeNew();
    EXPECT_TRUE(ClearNewStoreMark(db.conn(), &error)) << error.toStdString();
    EXPECT_FALSE(HasNewStoreMark(db.conn()));
    EXPECT_TRUE(ClearNewStoreMark(db.conn(), &error)) << "nothing to clear is no failure";
    EXPECT_TRUE(ReadInvoiceStoreState(db.conn()) == InvoiceStoreState::Complete);
}

// The administrator's first login asks; the answers go into the settings
// and admin's password, and the next login does not ask again.
TEST_F(NewDatabaseTest, FirstLoginAsksOnceAndSavesTheAnswers)
{
    makeNew();
    ModalScript script;
    addLogin(script);
    script.add("TNewDatabaseFrm", [](QDialog* w) {
        EXPECT_EQ(w->windowTitle(), "新的发票数据库");
        EXPECT_EQ(textOf(w, "edtTaxId"), "原税号");
        EXPECT_EQ(child<QPushButton>(w, "btnLater")->text(), "以后再说");
        setText(w, "edtTaxId", "91320100ma1n2p3q4r");
        setText(w, "edtName", "南京新公司");
        setText(w, "edtPassword", "新密码1");
        setText(w, "edtPasswordConfirm", "新密码");
        click(w, "btnSave");  // the two passwords differ: the window stays
        EXPECT_TRUE(w->isVisible());
        setText(w, "edtPasswordConfirm", "新密码1");
        click(w, "btnSave");
    });
    ASSERT_TRUE(start());
    finish(script);
    EXPECT_EQ(dialogs.texts(), QStringList{"两次输入的密码不一致。"});
    EXPECT_EQ(ini("GouFSh"), "91320100MA1N2P3Q4R");
    EXPECT_EQ(ini("GouFMc"), "南京新公司");
    EXPECT_EQ(BuyerInfo.GouFMc, "南京新公司");
    EXPECT_TRUE(PasswordHash::verify("新密码1", storedPassword()));
    EXPECT_FALSE(HasNewStoreMark(db.conn()));

    ModalScript again;
    addLogin(again, "admin", "新密码1");
    ASSERT_TRUE(start());
    finish(again);
    EXPECT_EQ(again.seen(), QStringList{"TLoginFrm"});
}

// "以后再说" and closing the window change nothing and end the question;
// a clerk's login does not ask at all.
TEST_F(NewDatabaseTest, LaterOrClosingSkipsAndAClerkIsNotAsked)
{
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "以后再说");
        makeNew();
        db.exec(QStringLiteral("delete from UserInfo where userid = 'clerk'"));
        db.exec(QStringLiteral("insert into UserInfo (userid, username) values ('clerk', '出纳')"));
        ModalScript clerk;
        addLogin(clerk, "clerk");
        ASSERT_TRUE(start());
        finish(clerk);
        EXPECT_EQ(clerk.seen(), QStringList{"TLoginFrm"});
        EXPECT_TRUE(HasNewStoreMark(db.conn()));

        ModalScript script;
        addLogin(script);
        script.add("TNewDatabaseFrm", [close](QDialog* w) {
            setText(w, "edtTaxId", "91320100MA1N2P3Q4R");
            if (close)
                w->reject();
            else
                click(w, "btnLater");
        });
        ASSERT_TRUE(start());
        finish(script);
        EXPECT_FALSE(HasNewStoreMark(db.conn()));
        EXPECT_EQ(BuyerInfo.GouFsh, "原税号");
        EXPECT_EQ(ini("GouFSh"), "原税号");
        EXPECT_TRUE(PasswordHash::verify("", storedPassword()));
    }
}

// The demo folder says once, on its login window's first start, that its
// settings are the demo's and admin's password is empty.
TEST_F(NewDatabaseTest, DemoFolderSaysSoOnItsFirstStart)
{
    const QString file = db.folder() + QStringLiteral("SysConfig.ini");
    ASSERT_TRUE(SaveIniValue(file, "System", NewDatabaseSetup::DemoNoteKey, "1"));
    for (int run = 0; run < 2; ++run) {
        dialogs.clear();
        ModalScript script;
        addLogin(script);
        ASSERT_TRUE(start());
        finish(script);
        EXPECT_EQ(dialogs.texts(),
                  run == 0 ? QStringList{QString::fromUtf8(NewDatabaseSetup::DemoNoteText)} : QStringList{})
            << run;
    }
}

}  // namespace
