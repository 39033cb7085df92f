/*
 * Exercises the main window's login start-up end to end. Each test seeds the UserInfo table of a
 * temporary database and queues ModalScript steps that act on the login and password windows as
 * they open. It then calls runLogin, which runs TMainFrm::FormCreate and checks that every step
 * ran without a failure. Messages go through a ScriptedDialogService and shell calls through a
 * RecordingShell, both installed in SetUp and removed in TearDown. Tests therefore assert on four
 * things: the message texts shown, the stored password column, the id saved in SysConfig.ini and
 * the status bar text. PasswordChangeTest reuses this fixture, seeds admin with an old-form
 * password, and reaches the password window through the login window's third button.
 */
#include <QLabel>
#include <QTest>

#include "AppTestSupport.h"
#include "app/DataModule.h"
#include "app/DatabaseCheck.h"
#include "app/LonginFrmU.h"
#include "app/MainFrmU.h"
#include "app/PasswordHash.h"
#include "app/PsdEditU.h"
#include "app/UserAccounts.h"
#include "app/UserAdmin.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/UserAdminLog.h"
#include "common/UserRoles.h"
#include "platform/sql/Database.h"
#include "support/TestDb.h"
#include "tools/demodb/DemoDb.h"

namespace {

// Message shown after a rejected password; failing cases expect exactly one entry with this text
// in the recorded dialog texts.
const QString WrongPassword = QStringLiteral("密码错误，请重新输入!");

class LoginTest : public ::testing::Test {
protected:
    // Stops the test before any step if the temporary database did not open. The services are
    // installed as process-wide instances, so the code under test reaches the scripted and
    // recording ones.
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DialogService::setInstance(&dialogs);
        ShellServices::setInstance(&shell);
    }
    // Besides unhooking the services, clears the global current-user id and name, because later
    // tests assert on CurUserId and these globals outlive a single test.
    void TearDown() override
    {
        ShellServices::setInstance(nullptr);
        DialogService::setInstance(nullptr);
        CurUserId.clear();
        CurUserName.clear();
    }

    // The password value is inserted exactly as given, so a null QVariant, an empty string, an
    // EncodePsd form or a hash can each be seeded; the insert must report one changed row.
    void addUser(const QString& id, const QString& name, const QVariant& stored)
    {
        QString error;
        ASSERT_EQ(
            db.exec(QStringLiteral("insert into UserInfo (userid, username, description, UserPassword) "
                                   "values (:id, :name, '', :psd)"),
                    {{QStringLiteral(":id"), id}, {QStringLiteral(":name"), name}, {QStringLiteral(":psd"), stored}}),
            1);
    }
    // Reads the UserPassword column back; tests compare it with the seeded value to show that a
    // failed login or change left the row alone.
    QVariant stored(const QString& id)
    {
        return db.scalar(QStringLiteral("select UserPassword from UserInfo where userid = :id"),
                         {{QStringLiteral(":id"), id}});
    }
    // The settings file lives in the test database's folder; a successful login saves the id there
    // under System/UserId.
    QString iniFile() const { return db.folder() + QStringLiteral("SysConfig.ini"); }
    QString savedId() const
    {
        return ReadIniValue(iniFile(), QStringLiteral("System"), QStringLiteral("UserId"), QStringLiteral("<none>"));
    }
    // Runs the main window's start-up against the script; true when logged in.
    bool runLogin(ModalScript& script)
    {
        // A new window is built on each call, so two runLogin calls in one test behave like two
        // program starts.
        TMainFrm frm;
        // FormCreate shows the login window modally and the script steps run inside that loop; the
        // result is true only when a user got in.
        const bool loggedIn = frm.FormCreate();
        // The script is stopped before its failures and leftover count are read, so both are
        // final.
        script.stop();
        // The status text is copied now because frm is destroyed when this function returns.
        status = frm.statusPanelText(0);
        EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
        // A leftover step means a window the test expected never opened, for example a second
        // login window after a wrong password.
        EXPECT_EQ(script.remaining(), 0) << "steps left over";
        return loggedIn;
    }

    TestDb db;
    ScriptedDialogService dialogs;
    RecordingShell shell;
    QString status;
};

// Every accepted password must leave an argon2id hash in the column whatever form was stored
// before. A rejected one must leave the stored value and the saved id untouched.
TEST_F(LoginTest, StoredFormsLogInAndAreStoredAgainAsHash)
{
    struct Case {
        const char* what;
        QVariant stored;
        QString typed;
        bool ok;
    };
    // Null and empty stored values both mean no password yet, so only an empty typed password
    // matches them; the old digit form is made with EncodePsd.
    const QList<Case> cases = {
        {"null: no password yet", QVariant(QMetaType::fromType<QString>()), "", true},
        {"empty: no password yet", QString(""), "", true},
        {"empty stored, something typed", QString(""), "x", false},
        {"old digit form", EncodePsd("abc"), "abc", true},
        {"old digit form, Chinese", EncodePsd("密码1"), "密码1", true},
        {"old digit form, wrong", EncodePsd("abc"), "abd", false},
        {"hash", PasswordHash::hash("秘密"), "秘密", true},
        {"hash, wrong", PasswordHash::hash("秘密"), "秘", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with an empty table, no settings file and no recorded messages, so the
        // offered id falls back to admin and earlier cases leak nothing.
        db.exec(QStringLiteral("delete from UserInfo"));
        QFile::remove(iniFile());
        dialogs.clear();
        addUser("admin", "系统管理员", c.stored);

        ModalScript script;
        script.add("TLoginFrm", [&](QDialog* w) {
            // No SysConfig.ini: the id offered is admin.
            EXPECT_EQ(textOf(w, "Edit1"), "admin");
            setText(w, "Edit3", c.typed);
            click(w, "BitBtn1");
        });
        // A rejected password shows the login window again; this second step exits through
        // BitBtn2, which makes runLogin return false.
        if (!c.ok)
            script.add("TLoginFrm", [&](QDialog* w) { click(w, "BitBtn2"); });

        EXPECT_EQ(runLogin(script), c.ok);
        if (c.ok) {
            EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
            EXPECT_EQ(status, " 当前登录用户代码为: admin  用户名为: 系统管理员");
            EXPECT_EQ(savedId(), "admin");
            // After the login the column holds a hash that verifies against the typed text, even
            // when the seed was null, empty or the old digit form.
            const QString now = stored("admin").toString();
            EXPECT_TRUE(now.startsWith("$argon2id$")) << now.toStdString();
            EXPECT_TRUE(PasswordHash::verify(c.typed, now));
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{WrongPassword});
            // The comparison goes through toString, so a null seed and an empty one both compare
            // as empty.
            EXPECT_EQ(stored("admin").toString(), c.stored.toString());
            EXPECT_EQ(savedId(), "<none>");
        }
    }
}

// The start's damage check begins once the login window is painted and
// has its say at the login's first read of the database; the day's backup
// waits for its verdict.
TEST_F(LoginTest, TheStartsCheckBeginsWithTheLoginWindowAndIsTakenAtTheFirstLookUp)
{
    addUser("admin", "管理员", QString());
    // The check is made current before start-up runs so the login uses it; whenFinished counts how
    // often its follow-up runs.
    StartCheckBeside check;
    StartCheckBeside::setCurrent(&check);
    int afterwards = 0;
    check.whenFinished([&] { ++afterwards; });
    ModalScript script;
    script.add("TLoginFrm", [&](QDialog* w) {
        // Forces the paint that the test's leading comment names as the trigger, so begun() can be
        // checked while the window is still up.
        w->repaint();
        EXPECT_TRUE(check.begun());
        EXPECT_FALSE(check.finished()) << "the login window comes before the verdict";
        EXPECT_EQ(afterwards, 0);
        click(w, "BitBtn1");
    });
    EXPECT_TRUE(runLogin(script));
    EXPECT_TRUE(check.finished());
    EXPECT_EQ(afterwards, 1);
    // Asking for the verdict again after the login returns Passed and leaves the follow-up count
    // at one.
    EXPECT_EQ(check.finish(nullptr), StartCheck::Passed);
    EXPECT_EQ(afterwards, 1) << "once";
    // Unhooked so that later tests run without a current start check.
    StartCheckBeside::setCurrent(nullptr);
}

TEST_F(LoginTest, WrongPasswordReopensWithTheSavedId)
{
    addUser("admin", "管理员", PasswordHash::hash("a"));
    addUser("bob", "鲍勃", PasswordHash::hash("b"));
    // With admin saved, every login window opens with admin in Edit1, even after bob was typed in
    // the previous one.
    SaveIniValue(iniFile(), "System", "UserId", "admin");

    ModalScript script;
    script.add("TLoginFrm", [&](QDialog* w) {
        setText(w, "Edit1", "bob");
        setText(w, "Edit3", "wrong");
        click(w, "BitBtn1");
        EXPECT_FALSE(w->isVisible());
        // The wrong password closes the window with result code 2; start-up then opens a new one,
        // which the next step handles.
        EXPECT_EQ(w->result(), 2);
    });
    script.add("TLoginFrm", [&](QDialog* w) {
        // Shown again: the id comes from the settings file again and the
        // password box is empty.
        EXPECT_EQ(textOf(w, "Edit1"), "admin");
        EXPECT_EQ(textOf(w, "Edit3"), "");
        setText(w, "Edit3", "a");
        click(w, "BitBtn1");
    });
    EXPECT_TRUE(runLogin(script));
    EXPECT_EQ(dialogs.texts(), QStringList{WrongPassword});
    // The wrong-password message uses this caption; the same caption is checked for the mismatch
    // message in PasswordChangeTest.
    EXPECT_EQ(dialogs.shown().first().caption, "提示");
    EXPECT_EQ(CurUserId, "admin");
    EXPECT_EQ(status, " 当前登录用户代码为: admin  用户名为: 管理员");
}

TEST_F(LoginTest, UnknownUserIsReportedAndKeepsTheFocusInTheIdField)
{
    addUser("admin", "管理员", QString());
    ModalScript script;
    script.add("TLoginFrm", [&](QDialog* w) {
        QLineEdit* edit1 = child<QLineEdit>(w, "Edit1");
        edit1->setFocus();
        // settle lets the focus change arrive before the text and the key are sent.
        settle();
        edit1->setText("nobody");
        // Enter moves on to the password, which runs the look-up.
        QTest::keyClick(edit1, Qt::Key_Return);
        settle(20);
        EXPECT_EQ(dialogs.texts(), QStringList{"查无此用户，请检查!"});
        // After the unknown-id message the focus stays in Edit1 and the login window stays open.
        EXPECT_EQ(QApplication::focusWidget(), edit1);
        EXPECT_TRUE(w->isVisible());
        // The login button looks the id up again and stops there.
        child<QLineEdit>(w, "Edit3")->setText("");
        click(w, "BitBtn1");
        EXPECT_EQ(dialogs.texts().size(), 2);
        EXPECT_TRUE(w->isVisible());
        click(w, "BitBtn2");
    });
    EXPECT_FALSE(runLogin(script));
    // An unknown id is never written to the settings file.
    EXPECT_EQ(savedId(), "<none>");
}

TEST_F(LoginTest, AcceleratorInTheIdFieldChecksThePasswordOfTheIdTyped)
{
    struct Case {
        const char* typed;
        bool ok;
    };
    // The password goes into Edit3 before the id is changed. b is bob's password and a is admin's,
    // so only the first case logs in, which shows the check uses the id in Edit1 at click time.
    for (const Case c : {Case{"b", true}, Case{"a", false}}) {
        SCOPED_TRACE(c.typed);
        db.exec("delete from UserInfo");
        dialogs.clear();
        addUser("admin", "管理员", PasswordHash::hash("a"));
        addUser("bob", "鲍勃", PasswordHash::hash("b"));
        SaveIniValue(iniFile(), "System", "UserId", "admin");

        ModalScript script;
        script.add("TLoginFrm", [&](QDialog* w) {
            child<QLineEdit>(w, "Edit3")->setText(c.typed);
            QLineEdit* edit1 = child<QLineEdit>(w, "Edit1");
            edit1->setFocus();
            settle();
            ASSERT_EQ(QApplication::focusWidget(), edit1);
            // Selecting everything first makes the typed bob replace the offered admin instead of
            // being appended to it.
            edit1->selectAll();
            QTest::keyClicks(edit1, "bob");
            QTest::keyClick(edit1, Qt::Key_L, Qt::AltModifier);
            // The accelerator clicks the button a moment later.
            for (int i = 0; i < 100 && w->isVisible(); ++i)
                settle(10);
            EXPECT_FALSE(w->isVisible());
        });
        if (!c.ok)
            script.add("TLoginFrm", [&](QDialog* w) { click(w, "BitBtn2"); });
        EXPECT_EQ(runLogin(script), c.ok);
        if (c.ok) {
            EXPECT_TRUE(dialogs.texts().isEmpty());
            EXPECT_EQ(CurUserId, "bob");
            EXPECT_EQ(savedId(), "bob");
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{WrongPassword});
            // A failed login keeps the id saved earlier rather than the one typed.
            EXPECT_EQ(savedId(), "admin");
        }
    }
}

TEST_F(LoginTest, TheIdOfTheLastLoginIsOfferedAtTheNextStart)
{
    addUser("admin", "管理员", QString());
    // Stored as Bob but typed as bob below; the login still finds the user.
    addUser("Bob", "鲍勃", QString());
    ModalScript first;
    first.add("TLoginFrm", [&](QDialog* w) {
        setText(w, "Edit1", "bob");  // ids compare without regard to case
        click(w, "BitBtn1");
    });
    ASSERT_TRUE(runLogin(first));
    // The saved id is the text as typed, not the stored spelling, and the next start offers it in
    // that form.
    EXPECT_EQ(savedId(), "bob");
    EXPECT_EQ(CurUserName, "鲍勃");

    ModalScript second;
    second.add("TLoginFrm", [&](QDialog* w) {
        EXPECT_EQ(textOf(w, "Edit1"), "bob");
        w->close();  // the title-bar close acts as exit
    });
    EXPECT_FALSE(runLogin(second));
}

TEST_F(LoginTest, FailedQuietRestoreOfAnOldPasswordStillLogsIn)
{
    addUser("admin", "管理员", EncodePsd("abc"));
    // The trigger aborts every update of UserInfo, so rewriting the old form as a hash fails after
    // the password has already matched.
    db.exec("CREATE TRIGGER userinfo_locked BEFORE UPDATE ON UserInfo "
            "BEGIN SELECT RAISE(ABORT, 'UserInfo is locked'); END");
    ModalScript script;
    script.add("TLoginFrm", [&](QDialog* w) {
        setText(w, "Edit3", "abc");
        click(w, "BitBtn1");
    });
    EXPECT_TRUE(runLogin(script));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(CurUserId, "admin");
    // The column keeps the old digit form, and the failed rewrite shows no message to the user.
    EXPECT_EQ(stored("admin").toString(), EncodePsd("abc"));
}

TEST_F(LoginTest, LeavingTheIdFieldWithTabShowsTheUsersName)
{
    addUser("admin", "管理员", QString());
    addUser("bob", "鲍勃", QString());
    ModalScript script;
    script.add("TLoginFrm", [&](QDialog* w) {
        QLineEdit* edit1 = child<QLineEdit>(w, "Edit1");
        edit1->setFocus();
        settle();
        edit1->setText("bob");
        QTest::keyClick(edit1, Qt::Key_Tab);
        settle(20);
        // Tab moves the focus on to the password box and puts the user's name into Label4, with no
        // message shown.
        EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>(w, "Edit3"));
        EXPECT_EQ(child<QLabel>(w, "Label4")->text(), "鲍勃");
        EXPECT_TRUE(dialogs.texts().isEmpty());
        click(w, "BitBtn2");
    });
    EXPECT_FALSE(runLogin(script));
}

TEST_F(LoginTest, EscapeEndsNeitherTheLoginNorThePasswordWindow)
{
    addUser("admin", "管理员", QString());
    ModalScript script;
    script.add("TLoginFrm", [&](QDialog* w) {
        QTest::keyClick(child<QLineEdit>(w, "Edit1"), Qt::Key_Escape);
        settle(20);
        EXPECT_TRUE(w->isVisible()) << "Escape closed the login window";
        // BitBtn3 opens the password window modally, and the TPsdEditFrm step runs before this
        // click returns; afterwards the login window is still shown.
        click(w, "BitBtn3");
        EXPECT_TRUE(w->isVisible());
        // Logs in with the empty password, which matches admin's null seed.
        click(w, "BitBtn1");
    });
    script.add("TPsdEditFrm", [&](QDialog* w) {
        QTest::keyClick(child<QLineEdit>(w, "pEdit1"), Qt::Key_Escape);
        settle(20);
        EXPECT_TRUE(w->isVisible()) << "Escape closed the password window";
        // BitBtn2 leaves the password window; Escape alone did not.
        click(w, "BitBtn2");
    });
    EXPECT_TRUE(runLogin(script));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// ---- password change -----------------------------------------------------------

class PasswordChangeTest : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        // Every test here starts with admin holding the old digit form of old; adminBefore keeps
        // that exact text for the final comparisons.
        addUser("admin", "管理员", EncodePsd("old"));
        adminBefore = stored("admin").toString();
    }
    // Opens the password window from the login window and runs steps in it.
    void changePassword(ModalScript& script, const QString& id = "admin")
    {
        // id is captured by value because the step runs later, inside runLogin, after this
        // function has returned.
        script.add("TLoginFrm", [id](QDialog* w) {
            setText(w, "Edit1", id);
            click(w, "BitBtn3");
            // Back from the password window: the saved id again.
            EXPECT_EQ(textOf(w, "Edit1"), "admin");
            // Exits at the login, so runLogin returns false in every test that uses this helper.
            click(w, "BitBtn2");
        });
    }
    QString adminBefore;
};

TEST_F(PasswordChangeTest, MismatchShowsTheWindowAgainEmptyUntilCancelled)
{
    ModalScript script;
    changePassword(script);
    script.add("TPsdEditFrm", [](QDialog* w) {
        setText(w, "pedit3", "old");
        setText(w, "pEdit1", "new1");
        setText(w, "pEdit2", "new2");
        click(w, "BitBtn1");
    });
    // After the mismatch the window is shown again with all three boxes cleared.
    script.add("TPsdEditFrm", [](QDialog* w) {
        for (const char* name : {"pedit3", "pEdit1", "pEdit2"})
            EXPECT_EQ(textOf(w, name), "") << name;
        w->close();  // the title bar: shown again
    });
    // Only BitBtn2 ends the password window; closing it from the title bar showed it once more.
    script.add("TPsdEditFrm", [](QDialog* w) { click(w, "BitBtn2"); });
    EXPECT_FALSE(runLogin(script));
    EXPECT_EQ(dialogs.texts(), QStringList{"新密码确认不一致!"});
    EXPECT_EQ(dialogs.shown().first().caption, "提示");
    EXPECT_EQ(dialogs.shown().first().icon, DialogService::Icon::Information);
    EXPECT_EQ(stored("admin").toString(), adminBefore);
}

TEST_F(PasswordChangeTest, WrongOldPasswordChangesNothing)
{
    ModalScript script;
    changePassword(script);
    script.add("TPsdEditFrm", [](QDialog* w) {
        setText(w, "pedit3", "wrong");
        setText(w, "pEdit1", "new");
        setText(w, "pEdit2", "new");
        click(w, "BitBtn1");
    });
    EXPECT_FALSE(runLogin(script));
    EXPECT_EQ(dialogs.texts(), QStringList{"旧密码错误!"});
    // Shown with the information icon, like the mismatch message.
    EXPECT_EQ(dialogs.shown().first().icon, DialogService::Icon::Information);
    EXPECT_EQ(stored("admin").toString(), adminBefore);
}

TEST_F(PasswordChangeTest, FailedUpdateShowsTheErrorAndKeepsThePassword)
{
    db.exec("CREATE TRIGGER userinfo_locked BEFORE UPDATE ON UserInfo "
            "BEGIN SELECT RAISE(ABORT, 'UserInfo is locked'); END");
    ModalScript script;
    changePassword(script);
    script.add("TPsdEditFrm", [](QDialog* w) {
        setText(w, "pedit3", "old");
        setText(w, "pEdit1", "new");
        setText(w, "pEdit2", "new");
        click(w, "BitBtn1");
    });
    EXPECT_FALSE(runLogin(script));
    ASSERT_EQ(dialogs.texts().size(), 1);
    // The message starts with the SQL-execution prefix and carries the trigger's abort text.
    EXPECT_TRUE(dialogs.texts().first().startsWith("执行SQL语句:")) << dialogs.texts().first().toStdString();
    EXPECT_TRUE(dialogs.texts().first().contains("UserInfo is locked"));
    EXPECT_EQ(stored("admin").toString(), adminBefore);
}

// A new password is never empty: the change is refused with the reason,
// and the old password stays (after a reset, the demand stays with it).
TEST_F(PasswordChangeTest, AnEmptyNewPasswordIsRefused)
{
    addUser("bob", "鲍勃", QString());
    QString error;
    // The reset leaves bob's demand for a new password in place, and his old password is then the
    // empty one.
    ASSERT_EQ(UserAdmin::ResetPassword("admin", "bob", &error), UserAdmin::Outcome::Done) << error.toStdString();
    const QString bobBefore = stored("bob").toString();
    const struct {
        const char* user;
        const char* old;
        QString before;
    } cases[] = {{"admin", "old", adminBefore}, {"bob", "", bobBefore}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        dialogs.clear();
        ModalScript script;
        changePassword(script, c.user);
        script.add("TPsdEditFrm", [&](QDialog* w) {
            setText(w, "pedit3", c.old);
            click(w, "BitBtn1");  // both new boxes empty: they match
        });
        EXPECT_FALSE(runLogin(script));
        EXPECT_EQ(dialogs.texts(), QStringList{"新密码不能为空!"});
        EXPECT_EQ(stored(c.user).toString(), c.before);
    }
    // The reset's demand survives both refused changes, and SetPassword called directly refuses
    // the empty password as well.
    EXPECT_TRUE(UserRoles::MustSetNewPassword(db.database(), "bob"));
    QString stored;
    EXPECT_FALSE(UserAccounts::SetPassword("bob", "", &stored)) << "refused below the window too";
    EXPECT_TRUE(UserRoles::MustSetNewPassword(db.database(), "bob"));
}

// A user an administrator adds starts with the empty password and sets one
// at the first login, as after a reset.
TEST_F(PasswordChangeTest, AnAddedUserSetsAPasswordAtTheFirstLogin)
{
    QString error;
    // AddUser is given an empty password, so carl logs in with an empty Edit3 and is asked to set
    // one at once.
    ASSERT_EQ(UserAdmin::AddUser("admin", "carl", "卡尔", "", UserRoles::Role::Clerk, &error), UserAdmin::Outcome::Done)
        << error.toStdString();
    EXPECT_TRUE(UserRoles::MustSetNewPassword(db.database(), "carl"));
    ModalScript script;
    script.add("TLoginFrm", [](QDialog* w) {
        setText(w, "Edit1", "carl");
        setText(w, "Edit3", "");
        click(w, "BitBtn1");
    });
    script.add("TPsdEditFrm", [](QDialog* w) {
        // When a new password is demanded, the password window opens with this title instead of
        // the change title.
        EXPECT_EQ(w->windowTitle(), "设置新密码");
        setText(w, "pEdit1", "卡尔的");
        setText(w, "pEdit2", "卡尔的");
        click(w, "BitBtn1");
    });
    EXPECT_TRUE(runLogin(script));
    EXPECT_EQ(CurUserId, "carl");
    EXPECT_TRUE(PasswordHash::verify("卡尔的", stored("carl").toString()));
    // Setting a password removes the demand.
    EXPECT_FALSE(UserRoles::MustSetNewPassword(db.database(), "carl"));
}

TEST_F(PasswordChangeTest, ChangeStoresAHashForTheUserLookedUpAndTheNewPasswordLogsIn)
{
    addUser("bob", "鲍勃", QString());
    ModalScript script;
    // bob changes his password; the window then offers the saved id admin.
    changePassword(script, "bob");
    script.add("TPsdEditFrm", [](QDialog* w) {
        setText(w, "pedit3", "");
        setText(w, "pEdit1", "新密码");
        setText(w, "pEdit2", "新密码");
        click(w, "BitBtn1");
    });
    EXPECT_FALSE(runLogin(script));
    EXPECT_EQ(dialogs.texts(), QStringList{"密码修改完成!"});
    const QString bob = stored("bob").toString();
    EXPECT_TRUE(bob.startsWith("$argon2id$")) << bob.toStdString();
    EXPECT_TRUE(PasswordHash::verify("新密码", bob));
    // Only the id looked up in the login window got the new hash; admin's row is unchanged.
    EXPECT_EQ(stored("admin").toString(), adminBefore);

    dialogs.clear();
    ModalScript login;
    login.add("TLoginFrm", [](QDialog* w) {
        setText(w, "Edit1", "bob");
        setText(w, "Edit3", "新密码");
        click(w, "BitBtn1");
    });
    // A second start logs bob in with the new password, with no message shown.
    EXPECT_TRUE(runLogin(login));
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(CurUserId, "bob");
}

// After an administrator's reset the user logs in with the empty password
// and must set a new one at once; giving up ends the program and the
// demand stays.
TEST_F(LoginTest, AfterAResetANewPasswordIsAskedForAtOnce)
{
    addUser("admin", "管理员", PasswordHash::hash("a"));
    addUser("bob", "鲍勃", PasswordHash::hash("b"));
    QString error;
    ASSERT_EQ(UserAdmin::ResetPassword("admin", "bob", &error), UserAdmin::Outcome::Done) << error.toStdString();
    auto logInAsBob = [](ModalScript& script) {
        script.add("TLoginFrm", [](QDialog* w) {
            setText(w, "Edit1", "bob");
            setText(w, "Edit3", "");
            click(w, "BitBtn1");
        });
    };
    {
        ModalScript script;
        logInAsBob(script);
        script.add("TPsdEditFrm", [](QDialog* w) {
            EXPECT_EQ(w->windowTitle(), "设置新密码");
            // The old-password box is disabled because after a reset the old password is the empty
            // one.
            EXPECT_FALSE(child<QLineEdit>(w, "pedit3")->isEnabled());
            w->close();  // the title bar: gives up
        });
        // Giving up makes start-up return false and leaves bob's demand in place.
        EXPECT_FALSE(runLogin(script));
        EXPECT_TRUE(UserRoles::MustSetNewPassword(db.database(), "bob"));
    }
    dialogs.clear();
    {
        ModalScript script;
        logInAsBob(script);
        // An empty new password is refused with a message, and the window is shown again for the
        // next step.
        script.add("TPsdEditFrm", [](QDialog* w) { click(w, "BitBtn1"); });  // no new password
        script.add("TPsdEditFrm", [](QDialog* w) {
            setText(w, "pEdit1", "neu");
            setText(w, "pEdit2", "neu");
            click(w, "BitBtn1");
        });
        EXPECT_TRUE(runLogin(script));
    }
    EXPECT_EQ(CurUserId, "bob");
    // In order: the reset notice before the window, the refusal of the empty password, and the
    // confirmation.
    EXPECT_EQ(dialogs.texts(),
              (QStringList{"您的密码已被管理员重置，请立即设置新密码。", "新密码不能为空!", "密码修改完成!"}));
    EXPECT_FALSE(UserRoles::MustSetNewPassword(db.database(), "bob"));
    EXPECT_TRUE(PasswordHash::verify("neu", stored("bob").toString()));
}

// "数据库连接…" moves the program to another database: the logged-in user
// is one of the old database, so every window but the main window closes
// and the login asks for a user of the new one; exiting there ends the
// program.
TEST_F(LoginTest, AfterMovingToAnotherDatabaseTheLoginAsksForAUserOfIt)
{
    addUser("admin", "管理员", QVariant());
    QString error;
    {
        // The scope closes this connection before the program opens the same file.
        DbConnection second;
        // second.db gets the demo schema and a single user, other, with an empty password.
        ASSERT_TRUE(CreateSqliteDatabase(db.folder() + "second.db"));
        second.setConnectionString("Provider=SQLite;Data Source=" + db.folder() + "second.db");
        ASSERT_TRUE(second.open());
        ASSERT_TRUE(DemoDb::createSchema(second, &error)) << error.toStdString();
        ASSERT_TRUE(DemoDb::insertUser(second, "other", "另一位", "", "", &error)) << error.toStdString();
    }
    TDataModule1 dataModule;  // the owner of each database the editor moves to
    ASSERT_TRUE(dataModule.DataModuleCreate());
    TMainFrm frm;
    {
        ModalScript login;
        login.add("TLoginFrm", [](QDialog* w) {
            setText(w, "Edit1", "admin");
            click(w, "BitBtn1");
        });
        ASSERT_TRUE(frm.FormCreate());
        login.stop();
    }
    frm.show();
    // Stands for a window of the old session; it must be hidden before the new login window
    // appears.
    QWidget stray;  // a window of the old database's session
    stray.show();

    struct Round {
        const char* file;
        const char* user;  // "": exit at the login
    };
    // The first round moves to second.db and logs in as other; the second moves back to invoice.db
    // and exits at the login.
    for (const Round& round : {Round{"second.db", "other"}, Round{"invoice.db", ""}}) {
        SCOPED_TRACE(round.file);
        ModalScript script;
        script.add("TSysSetFrm", [](QDialog* w) { click(w, "btnDataLink"); });
        script.add("DataLinkDialog", [&](QDialog* d) {
            setText(d, "edtDbFile", QString::fromLatin1(round.file));
            click(d, "btnOk");
        });
        script.add("TLoginFrm", [&](QDialog* w) {
            EXPECT_FALSE(stray.isVisible());
            if (!*round.user) {
                click(w, "BitBtn2");
                return;
            }
            setText(w, "Edit1", QString::fromLatin1(round.user));
            setText(w, "Edit3", "");
            click(w, "BitBtn1");
        });
        // Opens the settings window, whose btnDataLink button opens the connection dialog that the
        // next step fills in.
        frm.ShowChildForm(TMainFrm::SettingsForm);
        script.stop();
        EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
        EXPECT_EQ(script.remaining(), 0);
        // The main window stays visible only when someone logged in to the new database; exiting
        // at the login hides it.
        EXPECT_EQ(frm.isVisible(), *round.user != 0);
        if (*round.user) {
            EXPECT_EQ(CurUserId, QString::fromLatin1(round.user));
            // The status bar now names the user of the new database.
            EXPECT_EQ(frm.statusPanelText(0), " 当前登录用户代码为: other  用户名为: 另一位");
        }
    }
}

}  // namespace
