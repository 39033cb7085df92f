// The settings window and the user edit window driven through their controls.

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "app/DataModule.h"
#include "app/PasswordHash.h"
#include "app/Settings.h"
#include "app/SysSetLogic.h"
#include "app/SysSetU.h"
#include "app/UserAdmin.h"
#include "app/UserEditU.h"
#include "certify/CertDbSession.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/StatusHistory.h"
#include "common/UserAdminLog.h"
#include "common/UserRoles.h"
#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"
#include "support/BackendTest.h"
#include "tools/demodb/DemoDb.h"

namespace {

// Returns "<missing>" for an absent label, so a comparison fails instead of dereferencing null.
QString LabelText(QWidget* w, const char* name)
{
    QLabel* l = child<QLabel>(w, name);
    return l ? l->text() : QStringLiteral("<missing>");
}

// isVisibleTo(w) is false when the control or any widget between it and w is hidden, which covers
// controls on a tab that is not current; a missing control counts as not shown.
bool Shown(QWidget* w, const char* name)
{
    QWidget* c = child<QWidget>(w, name);
    return c && c->isVisibleTo(w);
}

// A missing button is skipped without a click, so the checks that follow on the grid or the
// dialogs report the failure.
void ClickTool(QWidget* w, const char* name)
{
    if (QToolButton* b = child<QToolButton>(w, name))
        b->click();
}

// A program folder with an invoice database (its users), BuyerInfo loaded
// from the folder's SysConfig.ini and the scripted dialogs.
class SettingsWindow : public BackendTest {
protected:
    // Returns before installing the dialog service when the base setup skipped the test or failed
    // fatally.
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Every message box and file picker the windows open goes to the scripted service, which
        // records each text, caption and button set for the checks.
        DialogService::setInstance(&dialogs);
    }
    void TearDown() override
    {
        // The service is removed before the dialogs member is destroyed, and CurUserId is cleared
        // so the next test does not start as this test's user.
        DialogService::setInstance(nullptr);
        CurUserId.clear();
        BackendTest::TearDown();
    }
    // The role stored for id, whatever the table held (made when missing).
    void setRole(const QString& id, UserRoles::Role role)
    {
        // EnsureRoleTable makes the table when it is missing; the delete before the insert leaves
        // exactly one row for the id, with FMustChange 0.
        ASSERT_TRUE(UserRoles::EnsureRoleTable(db->conn()).ready);
        db->exec("delete from UserRole where FUserId = :id", {{":id", id}});
        db->exec("insert into UserRole (FUserId, FRole, FMustChange) values (:id, :role, 0)",
                 {{":id", id}, {":role", UserRoles::RoleCode(role)}});
    }
    int logCount() { return db->scalar("select count(*) from UserAdminLog").toInt(); }
    // Each entry becomes action:user:target, so the role table's creation, which has no user or
    // target, reads "建立角色表::".
    QStringList logActions()
    {
        QStringList actions;
        for (const UserAdminEntry& e : ReadUserAdminLog(db->conn()))
            actions << e.action + u':' + e.userId + u':' + e.target;
        return actions;
    }
    // db->folder() already ends with a separator, so the file name is appended directly.
    QString iniPath() const { return db->folder() + QStringLiteral("SysConfig.ini"); }
    void writeIni(const QStringList& lines)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Gbk::fromUnicode(lines.join("\r\n") + "\r\n"));
    }
    QByteArray iniBytes() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // Lines are split on CRLF with empty ones dropped, so the comparisons ignore blank lines.
    QStringList iniLines() const { return Gbk::toUnicode(iniBytes()).split("\r\n", Qt::SkipEmptyParts); }
    // An empty stored value means the user gets no password.
    void addUser(const QString& id, const QString& name, const QString& description, const QString& stored = {})
    {
        QString error;
        ASSERT_TRUE(DemoDb::insertUser(db->conn(), id, name, description, stored, &error)) << error.toStdString();
    }
    // Column 0 holds the id; the ids are sorted so the checks do not depend on the grid's row
    // order.
    QStringList gridIds(QWidget* w)
    {
        QStringList ids;
        auto* grid = child<QTableView>(w, "DBGrid2");
        for (int r = 0; grid && r < grid->model()->rowCount(); ++r)
            ids << grid->model()->index(r, 0).data().toString();
        ids.sort();
        return ids;
    }
    // The current index is set on column 1 of the matching row; when no row matches, the selection
    // is left as it was.
    void selectRow(QWidget* w, const QString& id)
    {
        auto* grid = child<QTableView>(w, "DBGrid2");
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == id)
                grid->setCurrentIndex(grid->model()->index(r, 1));
    }
    int userCount() { return db->scalar("select count(*) from UserInfo").toInt(); }

    // Each test reads from this member which dialogs were shown and sets the answers and file
    // names they return.
    ScriptedDialogService dialogs;
};

// The basic tab saved by an administrator: the certification program's
// path and its database's password are an administrator's settings.
class SettingsFile : public SettingsWindow {
protected:
    // The admin user exists and is the current user, so the administrator's controls of the basic
    // tab are enabled.
    void SetUp() override
    {
        SettingsWindow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addUser("admin", "管理员", "");
        CurUserId = "admin";
    }
};
using UserAdministration = SettingsWindow;

}  // namespace

TEST_P(SettingsFile, FreshFileShowsDefaultsAndSavesEveryKeyAsWritten)
{
    ASSERT_FALSE(QFile::exists(iniPath()));
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    EXPECT_EQ(w.windowTitle(), "系统信息设置");
    // The window opens on the basic tab.
    EXPECT_EQ(child<QTabWidget>(&w, "PageControl1")->currentWidget(), child<QWidget>(&w, "TabSheet1"));
    EXPECT_EQ(textOf(&w, "edtGouFPop3Port"), "110");
    EXPECT_EQ(textOf(&w, "edtGouFSMTPPort"), "25");
    for (const char* name : {"edtGouFsh", "edtGouFMc", "edtGouFEmail", "edtGouFPOP3", "edtGouFSMTP", "edtGouFMailUser",
                             "edtGouFMailPsd", "edtsoftexe", "edtsoftdb"})
        EXPECT_EQ(textOf(&w, name), "") << name;
    // The example labels stay hidden while no certification program is chosen.
    EXPECT_FALSE(Shown(&w, "Label6"));
    EXPECT_FALSE(Shown(&w, "Label13"));
    QComboBox* combo = child<QComboBox>(&w, "combsofttype");
    EXPECT_FALSE(combo->isVisibleTo(&w));
    // The combo holds 16 entries with none selected on a fresh file.
    EXPECT_EQ(combo->count(), 16);
    EXPECT_EQ(combo->currentIndex(), -1);

    // Leading and trailing spaces are typed on purpose; the save trims them, the password
    // included.
    setText(&w, "edtGouFsh", "  320102999999999 ");
    setText(&w, "edtGouFMc", " 南京某某有限公司");
    setText(&w, "edtGouFEmail", "fp@example.cn ");
    setText(&w, "edtGouFMailPsd", " 口令ab ");
    setText(&w, "edtsoftexe", R"( C:\KV\kv_wsrz.exe )");
    click(&w, "BitBtn2");
    EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
    EXPECT_EQ(dialogs.shown().value(0).caption, "提示");
    // Every key of [BuyerInfo] is written in a fixed order, empty ones included, and the ports
    // keep their defaults; RenZhen gets a program name although no combo entry was chosen.
    EXPECT_EQ(iniLines(), (QStringList{
                              "[BuyerInfo]",
                              "GouFSh=320102999999999",
                              "GouFMc=南京某某有限公司",
                              "GouFEmail=fp@example.cn",
                              "GouFPop3=",
                              "GouFPop3Port=110",
                              "GouFSMTP=",
                              "GouFSMTPPort=25",
                              "GouFMailUser=",
                              "GouFMailPsd=" + EncodePsd("口令ab"),
                              "RenZhen=Korvane",
                              R"(RenZhenSoft=C:\KV\kv_wsrz.exe)",
                              "RenZhenDB=",
                          }));
    EXPECT_TRUE(iniBytes().contains(Gbk::fromUnicode("南京某某有限公司")));
    // Two Chinese characters take two GBK bytes each and the two letters one each: six bytes,
    // three digits per byte, eighteen digits.
    EXPECT_EQ(EncodePsd("口令ab").size(), 6 * 3);
    EXPECT_EQ(BuyerInfo.GouFMailPsd, "口令ab");
    EXPECT_EQ(BuyerInfo.RenZhen, "Korvane");
    // The save leaves SoftType empty; only a load derives it from RenZhen.
    EXPECT_EQ(BuyerInfo.SoftType, "");  // follows RenZhen at the next start
}

TEST_P(SettingsFile, ReadSpellingsRoundTripAndTheOwnVendorIsStored)
{
    // A file from another writer: a comment line, another section before [BuyerInfo], the
    // spellings GOUFPOP3 and RenZhenDb, and a section the window knows nothing of, all of which
    // must survive the save.
    writeIni({"; written by the receiving program", "[System]", "UserId=clerk", "[BuyerInfo]", "GouFsh=111",
              "GOUFPOP3=pop.old.cn", "GouFMailPsd=" + EncodePsd("old"), "RenZhen=天畅", R"(RenZhenDb=D:\old\fp_dkl.db)",
              "[Other]", "Keep=this"});
    LoadSettingsFile();
    {
        TSysSetFrm w(nullptr);
        w.show();
        EXPECT_EQ(textOf(&w, "edtGouFsh"), "111");
        EXPECT_EQ(textOf(&w, "edtGouFPOP3"), "pop.old.cn");
        EXPECT_EQ(textOf(&w, "edtGouFMailPsd"), "old");
        // The loaded RenZhen selects its combo entry, and the example labels follow the chosen
        // program.
        EXPECT_EQ(child<QComboBox>(&w, "combsofttype")->currentText(), "天畅");
        EXPECT_EQ(LabelText(&w, "Label6"), R"(例:X:\XXX\xtsj.exe)");
        EXPECT_EQ(LabelText(&w, "Label13"), R"(例:X:\XXX\db\fp_dkl.db)");
        EXPECT_TRUE(Shown(&w, "Label6"));
        setText(&w, "edtGouFPOP3", "pop.new.cn");
        // This box is saved under the RenZhenDb key the file already had.
        setText(&w, "edtsoftdb", R"(D:\KV\database\Kv_wsrz.gdb)");
        click(&w, "BitBtn2");
        EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
    }
    const QStringList lines = iniLines();
    // Existing entries keep their spelling, the others get the written one.
    for (const char* line :
         {"GouFsh=111", "GOUFPOP3=pop.new.cn", "RenZhen=Korvane", R"(RenZhenDb=D:\KV\database\Kv_wsrz.gdb)",
          "GouFPop3Port=110", "GouFSMTPPort=25", "UserId=clerk", "Keep=this", "; written by the receiving program"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << lines.join('\n').toStdString();
    // The old program name is replaced everywhere, not kept beside the new one.
    EXPECT_FALSE(lines.join('\n').contains("天畅"));

    // The record is reset, so the reload shows that the values came from the file.
    BuyerInfo = TBuyerInfo{};
    LoadSettingsFile();
    EXPECT_EQ(BuyerInfo.GouFPOP3, "pop.new.cn");
    // The password, not typed this time, still comes back unchanged through save and load.
    EXPECT_EQ(BuyerInfo.GouFMailPsd, "old");
    EXPECT_EQ(BuyerInfo.RenZhenDb, R"(D:\KV\database\Kv_wsrz.gdb)");
    // SoftType is derived anew at this load from the saved RenZhen.
    EXPECT_EQ(BuyerInfo.SoftType, "5");
    TSysSetFrm w(nullptr);
    w.show();
    EXPECT_EQ(child<QComboBox>(&w, "combsofttype")->currentText(), "Korvane");
    EXPECT_EQ(LabelText(&w, "Label6"), R"(例:X:\XXX\Korvane\KV_WSRZ\kv_wsrz.exe)");
    EXPECT_EQ(LabelText(&w, "Label13"), R"(例:X:\XXX\Korvane\KV_WSRZ\database\Kv_wsrz.gdb)");
}

TEST_P(SettingsFile, FailedSaveKeepsTheOldFileAndSaysSo)
{
    writeIni({"[BuyerInfo]", "GouFsh=111", "GouFMc=旧名称"});
    LoadSettingsFile();
    const QByteArray before = iniBytes();
    // A copy of the loaded record, to show that a failed save leaves the global untouched.
    const TBuyerInfo held = BuyerInfo;
    TSysSetFrm w(nullptr);
    w.show();
    // 200 characters take 400 GBK bytes, far more than the 64-byte file size limit set below.
    setText(&w, "edtGouFMc", QString(200, QChar(u'新')));

    // A full disk: writes past a small size fail.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, the
    // write fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    click(&w, "BitBtn2");
    // The limits are restored straight after the click, so the checks and later writes are not
    // limited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, "错误");
    EXPECT_TRUE(dialogs.texts()[0].startsWith("设置没有保存，原来的设置文件保持不变："))
        << dialogs.texts()[0].toStdString();
    // The file's bytes, the global record and the typed text all stay as they were.
    EXPECT_EQ(iniBytes(), before);
    EXPECT_EQ(BuyerInfo.GouFMc, held.GouFMc);
    EXPECT_EQ(textOf(&w, "edtGouFMc"), QString(200, QChar(u'新')));  // nothing typed is lost
    // Only SysConfig.ini matches the pattern, so no temporary file of the save is left beside it.
    EXPECT_EQ(QDir(db->folder()).entryList({"SysConfig.ini*"}, QDir::Files), QStringList{"SysConfig.ini"});

    // A folder the program may not write to (root may write anywhere).
    if (geteuid() != 0) {
        dialogs.clear();
        // Mode 0555 takes the write permission off the folder; it goes back to 0755 before the
        // checks so the folder can still be removed.
        ASSERT_EQ(chmod(QFile::encodeName(db->folder()).constData(), 0555), 0);
        click(&w, "BitBtn2");
        chmod(QFile::encodeName(db->folder()).constData(), 0755);
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].caption, "错误");
        EXPECT_EQ(iniBytes(), before);
    }
}

// A character the file's encoding cannot hold would come back as "?": the
// save is refused, the message names the field, nothing is written and
// nothing typed is lost. A password's character is not shown.
TEST_P(SettingsFile, RefusesACharacterTheFileCannotHoldAndNamesTheField)
{
    writeIni({"[BuyerInfo]", "GouFsh=111", "GouFMc=旧名称"});
    LoadSettingsFile();
    const QByteArray before = iniBytes();
    struct Field {
        const char* edit;
        const char* label;
        bool password;
    };
    const Field fields[] = {
        {"edtGouFsh", "纳税人税号", false},
        {"edtGouFMc", "纳税人名称", false},
        {"edtGouFEmail", "Email地址", false},
        {"edtGouFPOP3", "接收邮件的（POP3）", false},
        {"edtGouFPop3Port", "接收邮件的（POP3）端口号", false},
        {"edtGouFSMTP", "发送邮件的（SMTP）", false},
        {"edtGouFSMTPPort", "发送邮件的（SMTP）端口号", false},
        {"edtGouFMailUser", "登陆用户名", false},
        {"edtGouFMailPsd", "登陆密码", true},
        {"edtsoftexe", "软件执行程序", false},
        {"edtsoftdb", "软件数据库", false},
    };
    // Three characters GBK cannot hold: one outside the Basic Multilingual Plane, a Hangul
    // syllable and a symbol.
    const char* const outsideGbk[] = {"𠮷", "한", "☃"};
    TSysSetFrm w(nullptr);
    w.show();
    for (const Field& f : fields) {
        for (const char* ch : outsideGbk) {
            const QString character = QString::fromUtf8(ch);
            SCOPED_TRACE(std::string(f.edit) + " " + ch);
            dialogs.clear();
            // The box's old text is kept so it can be put back and the next case has a bad
            // character in one box only.
            const QString old = textOf(&w, f.edit);
            // The first two characters are within GBK, so only the third one may trip the check.
            const QString typed = "龘é" + character + "x";  // GBK holds the others
            setText(&w, f.edit, typed);
            click(&w, "BitBtn2");
            ASSERT_EQ(dialogs.shown().size(), 1);
            const QString text = dialogs.texts()[0];
            EXPECT_EQ(dialogs.shown()[0].caption, "警告");
            // The message names the field by its label, in Chinese quotation marks.
            EXPECT_TRUE(text.contains(QStringLiteral("“") + QString::fromUtf8(f.label) + "”")) << text.toStdString();
            // The password field's message leaves the character out; every other field's message
            // shows it.
            EXPECT_EQ(text.contains(character), !f.password) << text.toStdString();
            EXPECT_EQ(iniBytes(), before);
            EXPECT_EQ(textOf(&w, f.edit), typed);
            // Focus goes to the box holding the character.
            EXPECT_EQ(w.focusWidget(), child<QWidget>(&w, f.edit));
            setText(&w, f.edit, old);
        }
    }
    // No refused save reached the global record.
    EXPECT_EQ(BuyerInfo.GouFMc, "旧名称");

    // A file kept in UTF-8 holds every character; the mailbox password's
    // digit text stands for GBK bytes whatever the file's encoding.
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A byte order mark makes the file UTF-8; the save then keeps UTF-8 and holds any
        // character, as the byte check below shows.
        f.write("\xEF\xBB\xBF[BuyerInfo]\r\nGouFMc=旧名称\r\n");
    }
    dialogs.clear();
    setText(&w, "edtGouFMc", "한국 회사");
    click(&w, "BitBtn2");
    EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
    EXPECT_TRUE(iniBytes().contains("GouFMc=" + QString("한국 회사").toUtf8()));
    dialogs.clear();
    // The password is still refused in a UTF-8 file, because its digit text encodes GBK bytes.
    setText(&w, "edtGouFMailPsd", "한");
    click(&w, "BitBtn2");
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains("“登陆密码”")) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(BuyerInfo.GouFMailPsd, "");
}

// The certification database password is set in the window: masked, kept
// as digit text, an empty box meaning the default password.
TEST_P(SettingsFile, CertificationDatabasePasswordIsKeptAsDigitText)
{
    // The password in effect whenever no key, or an empty one, is stored.
    const QString fallback = QString::fromLatin1(DefaultCertDbPassword);
    writeIni({"[BuyerInfo]", "GouFsh=111"});
    LoadSettingsFile();
    ASSERT_EQ(CertDbPassword(), fallback);
    auto storedLine = [&] {
        const QStringList lines = iniLines().filter(QRegularExpression("^CertDbPassword="));
        return lines.isEmpty() ? QString("<none>") : lines.join('|');
    };
    // Spaces and a non-ASCII character; unlike the basic tab's boxes, this password is kept as
    // typed, spaces included.
    const QString typed = " 库密x ";
    struct Step {
        const char* what;
        QString typed;
        QString stored;  // the file's line
        QString inEffect;
    };
    // The steps run in order on one file: the third empties the password the second stored, and
    // the file keeps an empty key rather than none.
    const Step steps[] = {
        {"default kept: the file gets no key", "", "<none>", fallback},
        {"a password of its own", typed, "CertDbPassword=" + EncodePsd(typed), typed},
        {"emptied: the default again", "", "CertDbPassword=", fallback},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        dialogs.clear();
        TSysSetFrm w(nullptr);
        w.show();
        QLineEdit* box = child<QLineEdit>(&w, "edtCertDbPsd");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
        // The box stays empty while the default is in effect, so the default is never shown.
        EXPECT_EQ(box->text(), CertDbPassword() == fallback ? QString() : CertDbPassword());
        // Every control of the tab lies inside it.
        QWidget* tab = child<QWidget>(&w, "TabSheet1");
        // Each control visible on the tab must lie wholly inside the tab's rectangle.
        for (QWidget* c : tab->findChildren<QWidget*>())
            if (c->isVisibleTo(tab))
                EXPECT_TRUE(tab->rect().contains(QRect(c->mapTo(tab, QPoint(0, 0)), c->size())))
                    << c->objectName().toStdString();
        box->setText(step.typed);
        click(&w, "BitBtn2");
        EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
        EXPECT_EQ(storedLine(), step.stored);
        EXPECT_EQ(CertDbPassword(), step.inEffect);
        // A fresh load must give the same password in effect as the save did.
        LoadSettingsFile();
        EXPECT_EQ(CertDbPassword(), step.inEffect) << "read back";
    }
    // Only the digit text reaches the file, never the typed characters.
    EXPECT_FALSE(iniBytes().contains("库密"));
    // Puts the default back so other tests start with it.
    SetCertDbPassword(fallback);
}

// The certification program's path and its database's password serve every
// user of the program folder: a clerk sees them but cannot change them, also
// through the save; the rest of the basic tab stays open to the clerk.
TEST_P(SettingsFile, TheCertificationProgramAndItsPasswordAreAnAdministratorsSettings)
{
    const QString fallback = QString::fromLatin1(DefaultCertDbPassword);
    addUser("clerk", "张三", "");
    writeIni({"[BuyerInfo]", "GouFMc=旧名称", R"(RenZhenSoft=C:\KV\kv_wsrz.exe)"});
    LoadSettingsFile();
    const struct {
        const char* user;
        bool changes;
    } cases[] = {{"clerk", false}, {"admin", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        // In this database the user admin is the administrator and clerk is not, as the role
        // table's first creation decides.
        CurUserId = c.user;
        dialogs.clear();
        TSysSetFrm w(nullptr);
        w.show();
        for (const char* name : {"edtsoftexe", "BitBtn6", "edtCertDbPsd"})
            EXPECT_EQ(child<QWidget>(&w, name)->isEnabled(), c.changes) << name;
        for (const char* name : {"edtGouFMc", "edtsoftdb", "BitBtn2"})
            EXPECT_TRUE(child<QWidget>(&w, name)->isEnabled()) << name;
        setText(&w, "edtGouFMc", QString("名称") + c.user);
        // Text is set even in the disabled boxes, to show that the save itself ignores them for a
        // clerk.
        setText(&w, "edtsoftexe", "/tmp/other.exe");
        setText(&w, "edtCertDbPsd", "库密");
        click(&w, "BitBtn2");
        EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
        EXPECT_TRUE(iniLines().contains(QString("GouFMc=名称") + c.user));
        EXPECT_TRUE(iniLines().contains(c.changes ? "RenZhenSoft=/tmp/other.exe" : R"(RenZhenSoft=C:\KV\kv_wsrz.exe)"))
            << iniLines().join('|').toStdString();
        // The clerk's password change is dropped as well; only the administrator's takes effect.
        EXPECT_EQ(CertDbPassword(), c.changes ? "库密" : fallback);
    }
    SetCertDbPassword(fallback);
}

// "数据库连接…" opens the data link editor on the program folder's file;
// a saved change moves the running program to that database, and a
// database that does not open changes nothing and says why.
TEST_P(SettingsFile, DataLinkEditorMovesTheProgramToAnotherDatabase)
{
    // The index id is the invoice code followed by the number: "3200000000" and "00000001" give
    // 320000000000000001.
    auto invoice = [](const char* number) {
        DemoDb::Invoice inv;
        inv.invCode = "3200000000";
        inv.invNumber = QString::fromLatin1(number);
        inv.date = "20260101";
        inv.reciveTime = QDateTime(QDate(2026, 1, 2), QTime(9, 0));
        return inv;
    };
    QString error;
    ASSERT_TRUE(DemoDb::insertInvoice(db->conn(), invoice("00000001"), &error)) << error.toStdString();
    {
        // A second database with the schema and one invoice of its own, for the last move.
        const QString second = db->folder() + "second.db";
        ASSERT_TRUE(CreateSqliteDatabase(second));
        DbConnection conn;
        conn.setConnectionString("Provider=SQLite;Data Source=" + second);
        ASSERT_TRUE(conn.open());
        ASSERT_TRUE(DemoDb::createSchema(conn, &error)) << error.toStdString();
        ASSERT_TRUE(DemoDb::insertInvoice(conn, invoice("00000002"), &error)) << error.toStdString();
    }
    // Reads through the global qrySelect, so it lists the invoices of whatever database the
    // running program is on.
    auto listed = [] {
        OpenSQL("select FIndexId from InvoiceMaster", qrySelect, false);
        QStringList ids;
        for (; !qrySelect->eof(); qrySelect->next())
            ids << qrySelect->fieldAsString(0);
        qrySelect->close();
        return ids;
    };
    // Returns the init string stored in the program folder's DataConnect.udl.
    auto udlString = [&] {
        QString init;
        DataLinkFile::read(db->folder() + "DataConnect.udl", &init, nullptr);
        return init;
    };
    ASSERT_EQ(listed(), QStringList{"320000000000000001"});
    addUser("clerk", "张三", "");
    LoadSettingsFile();
    // The data module owns the database and each one the editor moves to.
    TDataModule1 dataModule;
    ASSERT_TRUE(dataModule.DataModuleCreate());

    // Only an administrator moves the program: a clerk finds the button
    // off, and the handler refuses before the editor opens.
    CurUserId = "clerk";
    {
        TSysSetFrm w(nullptr);
        w.show();
        EXPECT_FALSE(child<QPushButton>(&w, "btnDataLink")->isEnabled());
        ModalScript none;
        // Calling the handler directly gets round the disabled button; the script records every
        // modal dialog, and it must see none.
        w.btnDataLinkClick();
        none.stop();
        EXPECT_TRUE(none.seen().isEmpty()) << none.seen().join('|').toStdString();
        EXPECT_EQ(dialogs.texts(), QStringList{"只有管理员可以修改数据库连接！"});
    }

    CurUserId = "admin";
    // A new file of zero bytes: the move to it asks the set-up question first, and the answer Yes
    // makes an empty store there.
    QFile(db->folder() + "new.db").open(QIODevice::WriteOnly);  // a new file of 0 bytes
    struct Step {
        const char* shown;
        const char* file;   // typed into the editor, relative to the program folder
        QStringList boxes;  // the start of what the window says (its question first)
        QString listedId;
        QString udlFile;
        bool moved;
    };
    const QString question = QString::fromUtf8(DataLinkSetUpQuestion);
    // Each step starts on the database the step before left: the failed move stays on invoice.db,
    // the next moves to new.db, the last from there to second.db.
    const Step steps[] = {
        {"invoice.db",
         "missing.db",
         {"无法连接新的数据库，程序继续使用原来的数据库连接，数据链接文件保持原样："},
         "320000000000000001",
         "invoice.db",
         false},
        {"invoice.db", "new.db", {question, "已连接到新的数据库。请以新数据库的用户重新登录。"}, "", "new.db", true},
        // The new store's admin is its first administrator.
        {"new.db",
         "second.db",
         {"已连接到新的数据库。请以新数据库的用户重新登录。"},
         "320000000000000002",
         "second.db",
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.file);
        TSysSetFrm w(nullptr);
        w.show();
        EXPECT_TRUE(child<QPushButton>(&w, "btnDataLink")->isEnabled());
        dialogs.clear();
        // Yes answers any question the move asks.
        dialogs.setNextAnswer(DialogService::Yes);
        ModalScript script;
        script.add("DataLinkDialog", [&](QDialog* d) {
            // The editor shows the current database file relative to the program folder.
            EXPECT_EQ(textOf(d, "edtDbFile"), QString::fromLatin1(step.shown));  // the program folder's file
            setText(d, "edtDbFile", QString::fromLatin1(step.file));
            click(d, "btnOk");
        });
        click(&w, "btnDataLink");
        script.stop();
        EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
        EXPECT_EQ(script.remaining(), 0);
        ASSERT_EQ(dialogs.shown().size(), step.boxes.size()) << dialogs.texts().join('|').toStdString();
        for (int i = 0; i < step.boxes.size(); ++i)
            EXPECT_TRUE(dialogs.texts()[i].startsWith(step.boxes[i])) << dialogs.texts()[i].toStdString();
        // After the failure the program still lists the first invoice; after a move it lists the
        // new database's invoices, none for the new store.
        EXPECT_EQ(listed(), step.listedId.isEmpty() ? QStringList{} : QStringList{step.listedId});
        DataLink link;
        ASSERT_TRUE(DataLinkFile::parseInitString(udlString(), &link, nullptr));
        EXPECT_EQ(link.value("Data Source"), step.udlFile);
        // Once moved, the window with the old database's users is gone.
        EXPECT_EQ(w.DatabaseMoved, step.moved);
        // A window that moved the program hides itself, since its user list belongs to the old
        // database.
        EXPECT_EQ(w.isVisible(), !step.moved);
        if (!step.moved) {
            EXPECT_TRUE(dialogs.texts()[0].contains("missing.db")) << "says why";
            EXPECT_EQ(dialogs.shown()[0].caption, "错误");
        }
        // The new store starts with a single user, its admin.
        if (QByteArray(step.file) == "new.db")
            EXPECT_EQ(UserAdmin::ListUsers().size(), 1) << "the new store's admin";
    }
    // The database left keeps the record of who moved the program away.
    DbConnection first;
    // The first database is opened directly, outside the program's connection, to read its record.
    first.setConnectionString("Provider=SQLite;Data Source=" + db->folder() + "invoice.db");
    ASSERT_TRUE(first.open());
    DbQuery q(&first);
    // The move is recorded in the database left, by the administrator, with the target file in its
    // detail.
    q.setSql("select FUserId, FAction, FDetail from UserAdminLog where FAction = 'datalink'");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.fieldAsString(0), "admin");
    EXPECT_TRUE(q.fieldAsString(2).contains("new.db")) << q.fieldAsString(2).toStdString();
}

TEST_P(SettingsFile, EmailCheckOnLeavingTheBoxAndKeyMoves)
{
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    // The window must be active for focus changes and key clicks to take effect.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QLineEdit* email = child<QLineEdit>(&w, "edtGouFEmail");
    // A refused address has no '@', nothing before it, or no dot after it; an empty box is
    // accepted.
    const struct {
        const char* text;
        bool refused;
    } cases[] = {
        {"invoice.example.cn", true}, {"a@b", true}, {"@example.cn", true}, {"", false}, {"fp@example.cn", false}};
    for (const auto& c : cases) {
        dialogs.clear();
        email->setFocus();
        settle();
        email->setText(QString::fromUtf8(c.text));
        QTest::keyClick(email, Qt::Key_Tab);
        settle(10);
        EXPECT_EQ(dialogs.texts(), c.refused ? QStringList{"Email地址输入错误，请检查！"} : QStringList{}) << c.text;
        // A refused address keeps focus in the box; an accepted one lets the Tab move on.
        EXPECT_EQ(QApplication::focusWidget() == email, c.refused) << c.text;
    }

    // Enter goes on in tab order, the arrows back and forth.
    const struct {
        const char* from;
        Qt::Key key;
        const char* to;
    } moves[] = {
        {"edtGouFsh", Qt::Key_Return, "edtGouFMc"},
        {"edtGouFMc", Qt::Key_Up, "edtGouFsh"},
        {"edtGouFsh", Qt::Key_Up, "BitBtn2"},
        {"edtGouFMailUser", Qt::Key_Enter, "edtGouFMailPsd"},
        {"edtGouFMailPsd", Qt::Key_Return, "edtGouFPop3Port"},
        {"edtGouFSMTPPort", Qt::Key_Down, "edtsoftexe"},
        {"edtsoftexe", Qt::Key_Return, "BitBtn6"},
    };
    // The moves follow the window's tab order, which wraps: Up from the first box reaches BitBtn2.
    for (const auto& m : moves) {
        QLineEdit* from = child<QLineEdit>(&w, m.from);
        from->setFocus();
        settle();
        QTest::keyClick(from, m.key);
        settle();
        QWidget* now = QApplication::focusWidget();
        EXPECT_EQ(now ? now->objectName() : QString("<none>"), QString::fromLatin1(m.to)) << m.from;
    }
    // None of the moves shows a message, as the address left in the box is valid.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

TEST_P(SettingsFile, PathButtonsTakeThePickedFile)
{
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    setText(&w, "edtsoftdb", "kept");
    // The next file dialog returns this path; an empty name stands for a cancelled dialog, which
    // leaves the box as it was.
    dialogs.setNextFileName("/opt/kv/kv_wsrz.exe");
    click(&w, "BitBtn6");
    dialogs.setNextFileName("");  // cancelled
    click(&w, "BitBtn3");
    EXPECT_EQ(textOf(&w, "edtsoftexe"), "/opt/kv/kv_wsrz.exe");
    EXPECT_EQ(textOf(&w, "edtsoftdb"), "kept");
    ASSERT_EQ(dialogs.shown().size(), 2);
    // Both buttons opened a dialog; the first was an open-file dialog.
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogService::Shown::OpenFile);
}

TEST_P(UserAdministration, AddChecksAndStoresAsTyped)
{
    addUser("admin", "管理员", "");
    CurUserId = "admin";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    EXPECT_EQ(gridIds(&w), QStringList{"admin"});

    const QString longId = QString(200, QLatin1Char('x'));
    ModalScript script;
    script.add("TUserEditFrm", [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "用户编辑");
        // The scripted edit windows are taken in order, one per click on ToolButton10; this first
        // click has no id yet and is refused.
        click(d, "BitBtn1");  // empty id
        // Spaces and an apostrophe are stored as typed, untrimmed, as the grid and the queries
        // below show.
        setText(d, "Edit1", " O'Hara ");
        click(d, "BitBtn1");  // empty name
        setText(d, "Edit2", "O'Hara \"Jr\"");
        // An empty description is stored as empty text, not NULL.
        setText(d, "Edit3", "");
        click(d, "BitBtn1");
    });
    script.add("TUserEditFrm", [&](QDialog* d) {
        setText(d, "Edit1", "ADMIN");  // ids compare as the database does
        setText(d, "Edit2", "另一个管理员");
        click(d, "BitBtn1");
        // The window stays open after the refusal, and BitBtn2 cancels it.
        EXPECT_TRUE(d->isVisible());
        click(d, "BitBtn2");
    });
    script.add("TUserEditFrm", [&](QDialog* d) {
        // A 200-character id is accepted.
        setText(d, "Edit1", longId);
        setText(d, "Edit2", "long");
        click(d, "BitBtn1");
    });
    for (int i = 0; i < 3; ++i)
        ClickTool(&w, "ToolButton10");
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    EXPECT_EQ(script.remaining(), 0);
    // The refusals in the order they came: empty id, empty name, taken id.
    EXPECT_EQ(dialogs.texts(), (QStringList{"用户号不能为空!", "用户名称不能为空!", "该用户已存在!"}));
    EXPECT_EQ(dialogs.shown().value(2).caption, "错误");

    EXPECT_EQ(gridIds(&w), (QStringList{" O'Hara ", "admin", longId}));
    EXPECT_EQ(db->scalar("select username from UserInfo where userid = :id", {{":id", " O'Hara "}}).toString(),
              "O'Hara \"Jr\"");
    const QVariant description =
        db->scalar("select description from UserInfo where userid = :id", {{":id", " O'Hara "}});
    EXPECT_FALSE(description.isNull());
    EXPECT_EQ(description.toString(), "");
    // No password yet: the first login takes the empty one.
    const QVariant stored = db->scalar("select UserPassword from UserInfo where userid = :id", {{":id", " O'Hara "}});
    // Either NULL or empty text is stored, and both verify as the empty password.
    EXPECT_TRUE(stored.isNull() || stored.toString().isEmpty());
    EXPECT_TRUE(PasswordHash::verify("", stored.toString()));
    EXPECT_EQ(userCount(), 3);
}

TEST_P(UserAdministration, ModifyKeepsThePasswordAndRefusesATakenId)
{
    const QString hash = PasswordHash::hash("geheim");
    addUser("admin", "管理员", "", PasswordHash::hash("x"));
    addUser("clerk", "张三", "会计", hash);
    // A password in the old digit form, which a rename must keep as it is.
    addUser("old", "老用户", "", EncodePsd("abc"));
    CurUserId = "admin";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();

    QStringList prefilled;
    ModalScript script;
    // The first edit renames clerk to clerk2 and changes only the description; the password hash
    // moves with the row.
    script.add("TUserEditFrm", [&](QDialog* d) {
        prefilled << textOf(d, "Edit1") << textOf(d, "Edit2") << textOf(d, "Edit3");
        setText(d, "Edit1", "clerk2");
        setText(d, "Edit3", "会计 'A'");
        click(d, "BitBtn1");
    });
    script.add("TUserEditFrm", [&](QDialog* d) {
        // The second edit, of clerk2, tries a taken id and is cancelled after the refusal.
        setText(d, "Edit1", "ADMIN");  // taken
        click(d, "BitBtn1");
        EXPECT_TRUE(d->isVisible());
        click(d, "BitBtn2");
    });
    script.add("TUserEditFrm", [&](QDialog* d) {
        setText(d, "Edit1", "older");
        click(d, "BitBtn1");
    });
    selectRow(&w, "clerk");
    ClickTool(&w, "ToolButton11");
    selectRow(&w, "clerk2");
    ClickTool(&w, "ToolButton11");
    // The users tab is made current so the grid can take the mouse clicks.
    child<QTabWidget>(&w, "PageControl1")->setCurrentWidget(child<QWidget>(&w, "TabSheet3"));
    settle();
    selectRow(&w, "old");
    auto* grid = child<QTableView>(&w, "DBGrid2");
    const QPoint at = grid->visualRect(grid->currentIndex()).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);  // a double click's first press
    // The double click opens the edit window for the selected row, old.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    settle();
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    EXPECT_EQ(script.remaining(), 0);
    EXPECT_EQ(prefilled, (QStringList{"clerk", "张三", "会计"}));
    // Refused by the statement itself, whatever keys UserInfo has.
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, "错误");
    EXPECT_EQ(dialogs.texts()[0], "该用户已存在!");

    EXPECT_EQ(gridIds(&w), (QStringList{"admin", "clerk2", "older"}));
    auto storedOf = [&](const char* id) {
        return db->scalar("select UserPassword from UserInfo where userid = :id", {{":id", id}}).toString();
    };
    // Both renames carried the stored password unchanged, in either form.
    EXPECT_EQ(storedOf("clerk2"), hash);
    EXPECT_EQ(storedOf("older"), EncodePsd("abc"));
    EXPECT_EQ(db->scalar("select description from UserInfo where userid = 'clerk2'").toString(), "会计 'A'");
}

TEST_P(UserAdministration, DeleteAsksFirstAndNeedsARow)
{
    LoadSettingsFile();
    {
        TSysSetFrm w(nullptr);
        w.show();
        // Called directly with no row selected, on a table without users.
        w.ToolButton12Click();  // nobody may administer an empty table: the button is off
        EXPECT_EQ(dialogs.texts(), QStringList{"请先选择要删除的用户！"});
        EXPECT_EQ(dialogs.shown().value(0).caption, "错误");
    }
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "");
    // admin is made administrator explicitly, so this user may delete.
    setRole("admin", UserRoles::Role::Administrator);
    CurUserId = "admin";
    dialogs.clear();
    TSysSetFrm w(nullptr);
    w.show();
    selectRow(&w, "clerk");
    // The answer No keeps the user; the question is asked for both clicks.
    dialogs.setNextAnswer(DialogService::No);
    ClickTool(&w, "ToolButton12");
    EXPECT_EQ(userCount(), 2);
    dialogs.setNextAnswer(DialogService::Yes);
    ClickTool(&w, "ToolButton12");
    EXPECT_EQ(dialogs.texts(), (QStringList{"确定要删除选定的用户吗？", "确定要删除选定的用户吗？"}));
    EXPECT_EQ(dialogs.shown().value(0).buttons, DialogService::Buttons::YesNo);
    EXPECT_EQ(userCount(), 1);
    EXPECT_EQ(gridIds(&w), QStringList{"admin"});
}

// A forgotten password: after a yes the user's password is the empty one,
// stored as the login stores passwords; the other users keep theirs, and
// the grid shows no password data.
TEST_P(UserAdministration, ResetPasswordAsksAndEmptiesOnlyThatUsersPassword)
{
    LoadSettingsFile();
    {
        TSysSetFrm w(nullptr);
        w.show();
        w.ToolButton13Click();
        EXPECT_EQ(dialogs.texts(), QStringList{"请先选择要重置密码的用户！"});
        EXPECT_EQ(dialogs.shown().value(0).caption, "错误");
    }
    dialogs.clear();
    addUser("admin", "管理员", "", EncodePsd("admin-pw"));
    addUser("clerk", "张三", "会计", PasswordHash::hash("forgotten"));
    addUser("old", "老用户", "", EncodePsd("abc"));
    setRole("admin", UserRoles::Role::Administrator);
    CurUserId = "admin";
    auto storedOf = [&](const char* id) {
        return db->scalar("select UserPassword from UserInfo where userid = :id", {{":id", id}}).toString();
    };
    const QString adminBefore = storedOf("admin");
    TSysSetFrm w(nullptr);
    w.show();
    auto* grid = child<QTableView>(&w, "DBGrid2");
    // Four columns, and no cell shows a stored hash or an old-form password.
    EXPECT_EQ(grid->model()->columnCount(), 4);
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const QString cell = grid->model()->index(r, c).data().toString();
            EXPECT_FALSE(cell.contains("$argon2") || cell == EncodePsd("abc")) << cell.toStdString();
        }

    for (const char* id : {"clerk", "old"}) {
        SCOPED_TRACE(id);
        dialogs.clear();
        const QString before = storedOf(id);
        selectRow(&w, id);
        dialogs.setNextAnswer(DialogService::No);
        ClickTool(&w, "ToolButton13");
        EXPECT_EQ(storedOf(id), before);
        dialogs.setNextAnswer(DialogService::Yes);
        ClickTool(&w, "ToolButton13");
        // Three texts: the question answered No, the question answered Yes and the confirmation.
        ASSERT_EQ(dialogs.texts().size(), 3) << dialogs.texts().join('|').toStdString();
        EXPECT_EQ(dialogs.texts()[0], QString("确定要将用户“%1”的密码重置为空吗？").arg(id));
        EXPECT_EQ(dialogs.shown()[0].buttons, DialogService::Buttons::YesNo);
        EXPECT_TRUE(dialogs.texts()[2].contains("密码已重置为空")) << dialogs.texts()[2].toStdString();
        const QString stored = storedOf(id);
        // The reset stores a hash of the empty password even for an old-form user, and sets
        // FMustChange to 1.
        EXPECT_TRUE(PasswordHash::isHash(stored)) << stored.toStdString();
        EXPECT_TRUE(PasswordHash::verify("", stored));
        EXPECT_EQ(db->scalar("select FMustChange from UserRole where FUserId = :id", {{":id", id}}).toInt(), 1);
    }
    // The administrator's own password stays as it was.
    EXPECT_EQ(storedOf("admin"), adminBefore);
    EXPECT_EQ(gridIds(&w), (QStringList{"admin", "clerk", "old"}));
}

// Without a row in UserInfo nobody could ever log in again, and without
// an administrator nobody could administer: the last user and the last
// administrator are kept, refused before the question and in the statement.
TEST_P(UserAdministration, TheLastUserAndTheLastAdministratorAreKept)
{
    const QString lastUser = UserAdmin::OutcomeText(UserAdmin::Outcome::LastUser);
    const QString lastAdmin = UserAdmin::OutcomeText(UserAdmin::Outcome::LastAdministrator);
    addUser("admin", "管理员", "");
    addUser("boss", "老板", "");
    addUser("clerk", "张三", "");
    setRole("boss", UserRoles::Role::Administrator);
    CurUserId = "admin";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    selectRow(&w, "admin");
    dialogs.setNextAnswer(DialogService::Yes);
    // Deleting one's own row is allowed while boss is another administrator.
    ClickTool(&w, "ToolButton12");  // one's own row, while boss administers
    EXPECT_EQ(dialogs.texts(), QStringList{"确定要删除选定的用户吗？"});
    EXPECT_EQ(gridIds(&w), (QStringList{"boss", "clerk"}));

    CurUserId = "boss";
    TSysSetFrm again(nullptr);
    again.show();
    struct Step {
        const char* id;
        QStringList texts;
        QStringList remaining;
    };
    // The steps run in order: boss is the last administrator, clerk can then be deleted, and boss
    // is last user and last administrator at once, which reports the last user.
    const Step steps[] = {
        {"boss", {lastAdmin}, {"boss", "clerk"}},
        {"clerk", {"确定要删除选定的用户吗？"}, {"boss"}},
        {"boss", {lastUser}, {"boss"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id);
        dialogs.clear();
        dialogs.setNextAnswer(DialogService::Yes);
        selectRow(&again, step.id);
        ClickTool(&again, "ToolButton12");
        EXPECT_EQ(dialogs.texts(), step.texts);
        EXPECT_EQ(gridIds(&again), step.remaining);
    }
    // The refusal's caption, taken from the last step.
    EXPECT_EQ(dialogs.shown().value(0).caption, "警告");

    // Making the last administrator a clerk is refused as well.
    db->exec("delete from UserInfo");
    // Fresh users so the demotion below starts with boss as the only administrator.
    addUser("boss", "老板", "");
    addUser("clerk", "张三", "");
    setRole("boss", UserRoles::Role::Administrator);
    QString error;
    // Demoting the last administrator is refused, and the stored role stays administrator.
    EXPECT_EQ(UserAdmin::ModifyUser("boss", "boss", "boss", "老板", "", UserRoles::Role::Clerk, &error),
              UserAdmin::Outcome::LastAdministrator);
    EXPECT_EQ(UserRoles::RoleOf(db->database(), "boss"), UserRoles::Role::Administrator);

    // The delete itself keeps them, whatever the window saw.
    struct Case {
        QStringList admins;
        QStringList clerks;
        const char* actor;
        const char* id;
        UserAdmin::Outcome outcome;
        int remaining;
    };
    // Each case builds its own users; a clerk acting gives NotAdministrator, an unknown target
    // NoSuchUser, and a sole user LastUser before LastAdministrator.
    const Case cases[] = {
        {{"only"}, {}, "only", "only", UserAdmin::Outcome::LastUser, 1},
        {{"a"}, {"b"}, "a", "a", UserAdmin::Outcome::LastAdministrator, 2},
        {{"a", "b"}, {}, "a", "a", UserAdmin::Outcome::Done, 1},
        {{"a"}, {"b"}, "a", "b", UserAdmin::Outcome::Done, 1},
        {{"a"}, {}, "a", "gone", UserAdmin::Outcome::NoSuchUser, 1},
        {{"a"}, {"b"}, "b", "a", UserAdmin::Outcome::NotAdministrator, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.actor) + " deletes " + c.id);
        db->exec("delete from UserInfo");
        db->exec("delete from UserRole");
        for (const QString& u : c.admins) {
            addUser(u, u, "");
            setRole(u, UserRoles::Role::Administrator);
        }
        for (const QString& u : c.clerks)
            addUser(u, u, "");
        dialogs.clear();
        EXPECT_EQ(UserAdmin::DeleteUser(QString::fromUtf8(c.actor), QString::fromUtf8(c.id), &error), c.outcome);
        EXPECT_EQ(userCount(), c.remaining);
        // The logic itself shows no dialogs; every message comes from the window.
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    }
}

namespace {
// Returns what execSql returns; the PostgreSQL test expects 0 for an update that matches no row.
int ExecOn(DbConnection& conn, const QString& sql)
{
    DbQuery q(&conn);
    q.setSql(sql);
    return q.execSql();
}

// Every user and role row as text, to see that a refused change changed nothing.
QString Snapshot(TestDb& db)
{
    QStringList rows;
    // coalesce keeps a row whose password is NULL from turning the whole concatenation into NULL.
    for (const char* sql : {"select userid || '|' || username || '|' || coalesce(UserPassword, '') from UserInfo",
                            "select FUserId || '|' || FRole || '|' || FMustChange from UserRole"}) {
        DbQuery q(&db.conn());
        q.setSql(QString::fromLatin1(sql));
        q.open();
        for (; !q.eof(); q.next())
            rows << q.fieldAsString(0);
    }
    // Sorted, so the comparison does not depend on the order the rows come in.
    rows.sort();
    return rows.join(u'\n');
}
}  // namespace

// A clerk sees the users but changes nothing: the controls are off, and
// the logic refuses when called all the same. An administrator's change
// writes its one row of the record, a refused one none; the record is
// shown newest first.
TEST_P(UserAdministration, OnlyAnAdministratorChangesUsersAndEachChangeIsRecordedOnce)
{
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "");
    addUser("other", "李四", "", PasswordHash::hash("pw"));
    CurUserId = "clerk";
    LoadSettingsFile();
    {
        TSysSetFrm w(nullptr);
        w.show();
        for (const char* name : {"ToolButton10", "ToolButton11", "ToolButton12", "ToolButton13"})
            EXPECT_FALSE(child<QToolButton>(&w, name)->isEnabled()) << name;
        for (const char* name : {"btnDataLink", "btnBackup", "btnRestore", "btnKeepSave"})
            EXPECT_FALSE(child<QPushButton>(&w, name)->isEnabled()) << name;
        // The handlers refuse too, before any dialog opens.
        for (const auto& handler : {&TSysSetFrm::btnBackupClick, &TSysSetFrm::btnRestoreClick}) {
            // Each handler is called through a member pointer; both must refuse before any dialog
            // opens.
            dialogs.clear();
            ModalScript none;
            (w.*handler)();
            none.stop();
            EXPECT_TRUE(none.seen().isEmpty()) << none.seen().join('|').toStdString();
            EXPECT_EQ(dialogs.texts(), QStringList{"只有管理员可以备份或恢复数据库！"});
        }
        EXPECT_TRUE(LabelText(&w, "lblUsersNote").contains("当前用户“clerk”是操作员"))
            << LabelText(&w, "lblUsersNote").toStdString();
        auto* grid = child<QTableView>(&w, "DBGrid2");
        // Column 3 holds the role, shown in Chinese.
        EXPECT_EQ(grid->model()->headerData(3, Qt::Horizontal).toString(), "角色");
        QStringList roles;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            roles << grid->model()->index(r, 0).data().toString() + u'=' + grid->model()->index(r, 3).data().toString();
        roles.sort();
        EXPECT_EQ(roles, (QStringList{"admin=管理员", "clerk=操作员", "other=操作员"}));
        ModalScript none;  // a double click opens no edit window
        selectRow(&w, "other");
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->currentIndex()).center());
        settle();
        none.stop();
        EXPECT_TRUE(none.seen().isEmpty());
    }

    using UserAdmin::Outcome;
    using UserRoles::Role;
    struct Change {
        const char* action;  // the record's text
        std::function<Outcome(const QString& actor, QString* error)> run;
    };
    // The changes depend on one another in order: other is modified, given the administrator role,
    // reset and finally deleted.
    const Change changes[] = {
        {"添加用户",
         [](const QString& a, QString* e) { return UserAdmin::AddUser(a, "new", "新人", "", Role::Clerk, e); }},
        {"修改用户",
         [](const QString& a, QString* e) {
             return UserAdmin::ModifyUser(a, "other", "other", "李四四", "", Role::Clerk, e);
         }},
        {"修改角色",
         [](const QString& a, QString* e) {
             return UserAdmin::ModifyUser(a, "other", "other", "李四四", "", Role::Administrator, e);
         }},
        {"重置密码", [](const QString& a, QString* e) { return UserAdmin::ResetPassword(a, "other", e); }},
        {"删除用户", [](const QString& a, QString* e) { return UserAdmin::DeleteUser(a, "other", e); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.action);
        // Each change is tried first as clerk, refused with nothing changed and no record, then as
        // ADMIN, done with exactly one record.
        const QString before = Snapshot(*db);
        const int logged = logCount();
        QString error;
        EXPECT_EQ(c.run("clerk", &error), Outcome::NotAdministrator) << error.toStdString();
        EXPECT_EQ(Snapshot(*db), before);
        EXPECT_EQ(logCount(), logged);
        EXPECT_EQ(c.run("ADMIN", &error), Outcome::Done) << error.toStdString();  // ids as the database compares
        EXPECT_NE(Snapshot(*db), before);
        EXPECT_EQ(logCount(), logged + 1);
    }

    CurUserId = "admin";
    TSysSetFrm w(nullptr);
    w.show();
    for (const char* name :
         {"ToolButton10", "ToolButton11", "ToolButton12", "ToolButton13", "btnDataLink", "btnBackup", "btnRestore"})
        EXPECT_TRUE(child<QWidget>(&w, name)->isEnabled()) << name;
    auto* log = child<QTableView>(&w, "DBGridLog");
    EXPECT_EQ(log->accessibleName(), "操作记录");
    QStringList shown;
    for (int r = 0; r < log->model()->rowCount(); ++r)
        shown << log->model()->index(r, 2).data().toString() + u':' + log->model()->index(r, 1).data().toString() + u':'
                     + log->model()->index(r, 3).data().toString();
    // The record is shown newest first; its oldest row is the role table's creation, with no user
    // or target.
    EXPECT_EQ(shown, (QStringList{"删除用户:ADMIN:other", "重置密码:ADMIN:other", "修改角色:ADMIN:other",
                                  "修改用户:ADMIN:other", "添加用户:ADMIN:new", "建立角色表::"}));
}

// The window was opened by an administrator; another seat made the user a
// clerk meanwhile: the statement itself refuses.
TEST_P(UserAdministration, ARoleTakenAwayMeanwhileIsRefusedByTheStatement)
{
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "", PasswordHash::hash("pw"));
    CurUserId = "admin";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    // The window was opened while admin was administrator, so the reset button is on.
    ASSERT_TRUE(child<QToolButton>(&w, "ToolButton13")->isEnabled());
    setRole("admin", UserRoles::Role::Clerk);
    const QString before = Snapshot(*db);
    const int logged = logCount();
    selectRow(&w, "clerk");
    dialogs.setNextAnswer(DialogService::Yes);
    ClickTool(&w, "ToolButton13");
    // The first text is the question; the second is the refusal that came from the statement.
    EXPECT_EQ(dialogs.texts().value(1), "只有管理员可以管理用户！") << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(Snapshot(*db), before);
    EXPECT_EQ(logCount(), logged);
    // After the refusal the window turns the button off.
    EXPECT_FALSE(child<QToolButton>(&w, "ToolButton13")->isEnabled());
}

// The first creation of the role table: the user admin becomes
// administrator, or, without one, every user; the users tab and the
// record say which, and UserInfo keeps its columns.
TEST_P(UserAdministration, FirstCreationOfTheRoleTable)
{
    struct Case {
        QStringList users;
        QStringList administrators;
        const char* note;
    };
    const Case cases[] = {
        {{"admin", "clerk"}, {"admin"}, "角色表已建立：用户 admin 成为管理员，其他用户为操作员。"},
        {{"a", "b"}, {"a", "b"}, "角色表已建立：没有用户 admin，现有的全部用户都成为管理员。"},
    };
    LoadSettingsFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        db->exec("delete from UserInfo");
        // Both tables are dropped so the next window creates them again, as at a first start.
        db->exec("drop table if exists UserRole");
        db->exec("drop table if exists UserAdminLog");
        db->reopen();
        for (const QString& u : c.users)
            addUser(u, u, "");
        // The first user of each case is the one who opens the window.
        CurUserId = c.users.first();
        TSysSetFrm w(nullptr);
        w.show();
        EXPECT_EQ(LabelText(&w, "lblUsersNote"), QString::fromUtf8(c.note));
        QStringList administrators;
        for (const QString& u : c.users)
            if (UserRoles::IsAdministrator(u))
                administrators << u;
        EXPECT_EQ(administrators, c.administrators);
        EXPECT_EQ(logActions(), QStringList{"建立角色表::"});
        DbQuery q(&db->conn());
        q.setSql("select * from UserInfo where 1 = 0");
        q.open();
        // UserInfo keeps its four columns; the roles live in UserRole.
        EXPECT_EQ(q.fieldCount(), 4);
    }
}

// A database that cannot hold the record: the administration works as
// before, and the users tab says that nothing is recorded.
TEST_P(UserAdministration, WithoutTheRecordTheAdministrationWorksAndSaysSo)
{
    // A UserAdminLog with the wrong columns makes the record unusable, which the note reports.
    db->exec("CREATE TABLE UserAdminLog (x integer)");
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "", PasswordHash::hash("pw"));
    CurUserId = "admin";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    EXPECT_TRUE(LabelText(&w, "lblUsersNote").contains(NoUserAdminLogText));
    QString error;
    // The reset still works and verifies as the empty password, while the record stays empty.
    EXPECT_EQ(UserAdmin::ResetPassword("admin", "clerk", &error), UserAdmin::Outcome::Done) << error.toStdString();
    EXPECT_TRUE(
        PasswordHash::verify("", db->scalar("select UserPassword from UserInfo where userid = 'clerk'").toString()));
    EXPECT_EQ(child<QTableView>(&w, "DBGridLog")->model()->rowCount(), 0);
}

// The README's recipe for PostgreSQL: the clerks' database login reads the
// users, the roles and the record but changes none of them. Even an
// administrator working through that login finds the users tab read-only
// and is told why, instead of a failing statement.
TEST_P(UserAdministration, TheClerksDatabaseLoginShowsTheUsersReadOnly)
{
    // pg() is false on SQLite, where the test is skipped.
    if (!pg())
        GTEST_SKIP() << "a recipe for PostgreSQL";
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "", PasswordHash::hash("pw"));
    // The administrators' login (here the cluster's owner) made the tables at its first start.
    ASSERT_TRUE(UserRoles::EnsureRoleTable(db->conn()).ready);
    ASSERT_TRUE(EnsureUserAdminLog(db->conn()).writable);
    ASSERT_TRUE(StatusHistoryReady(db->conn()));
    // The recipe gives the clerks' login full rights on the invoice tables, insert on the status
    // history, and only select on the user, role and record tables.
    const QString database = db->conn().dataLink().value("Initial Catalog");
    const QString clerks = database + "_clerks";  // an identifier made of the test's own name
    // clang-format off
    const QStringList recipe = {
        "REVOKE CREATE ON SCHEMA public FROM PUBLIC",
        "CREATE ROLE " + clerks + " LOGIN",
        "GRANT CONNECT ON DATABASE " + database + " TO " + clerks,
        "GRANT SELECT, INSERT, UPDATE, DELETE ON InvoiceMaster, InvoiceDetail, InvoiceList TO " + clerks,
        "GRANT SELECT, INSERT ON InvoiceStatusLog TO " + clerks,
        "GRANT USAGE ON SEQUENCE invoicestatuslog_flogid_seq TO " + clerks,
        "GRANT SELECT ON UserInfo, UserRole, UserAdminLog TO " + clerks,
    };
    // clang-format on
    for (const QString& sql : recipe)
        db->exec(sql);
    // The stored password, to show that nothing the clerks' login tried changed it.
    const QString storedBefore = db->scalar("select UserPassword from UserInfo where userid = 'clerk'").toString();
    {
        InvoiceDatabase clerksDb;
        DbConnection& login = clerksDb.connection();
        // The same init string with only the login swapped for the clerks' role.
        login.setConnectionString(QString(db->initString()).replace("User ID=postgres", "User ID=" + clerks));
        ASSERT_TRUE(login.open()) << login.lastError().toStdString();
        // The invoices' work, their history included, goes on through it.
        EXPECT_TRUE(StatusHistoryReady(login));
        // An update matching no row succeeds, showing the login may write the invoices.
        EXPECT_EQ(ExecOn(login, "update InvoiceMaster set FStatus = FStatus where 1 = 0"), 0);
        // The window and the logic use the clerks' connection; the original is put back before
        // clerksDb is destroyed.
        SetCurrentDatabase(&clerksDb);
        CurUserId = "admin";
        {
            TSysSetFrm w(nullptr);
            w.show();
            for (const char* name : {"ToolButton10", "ToolButton11", "ToolButton12", "ToolButton13"})
                EXPECT_FALSE(child<QToolButton>(&w, name)->isEnabled()) << name;
            EXPECT_TRUE(LabelText(&w, "lblUsersNote").startsWith("本程序所用的数据库登录没有修改用户表或角色表的权限"))
                << LabelText(&w, "lblUsersNote").toStdString();
            EXPECT_EQ(gridIds(&w), (QStringList{"admin", "clerk"}));
            // The record's one row, the role table's creation, can be read through this login.
            EXPECT_EQ(child<QTableView>(&w, "DBGridLog")->model()->rowCount(), 1);  // the creation, readable
        }
        QString error;
        // The reset fails through this login and says why.
        EXPECT_EQ(UserAdmin::ResetPassword("admin", "clerk", &error), UserAdmin::Outcome::Failed);
        EXPECT_FALSE(error.isEmpty());
        SetCurrentDatabase(&db->database());
    }
    EXPECT_EQ(db->scalar("select UserPassword from UserInfo where userid = 'clerk'").toString(), storedBefore);
    // The role's privileges are dropped first, since PostgreSQL refuses to drop a role that still
    // holds any.
    db->exec("DROP OWNED BY " + clerks);
    db->exec("DROP ROLE " + clerks);
}

namespace {
// The names a screen reader finds under w.
QStringList AccessibleNames(QWidget* w)
{
    QStringList names;
    // Held in a std::function so the lambda can call itself for each child.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* c = node->child(i);
            if (!c)
                continue;
            // An invisible node's name is skipped, but its children are still walked.
            if (!c->state().invisible)
                names << c->text(QAccessible::Name);
            walk(c);
        }
    };
    walk(QAccessible::queryAccessibleInterface(w));
    return names;
}
}  // namespace

TEST_P(UserAdministration, ScreenReadersFindTheNewControlsByName)
{
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "");
    CurUserId = "clerk";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    // The users tab is made current so its controls are visible to the walk.
    child<QTabWidget>(&w, "PageControl1")->setCurrentWidget(child<QWidget>(&w, "TabSheet3"));
    settle();
    const QStringList names = AccessibleNames(&w);
    for (const char* name : {"用户", "操作记录", "使用者信息说明"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;

    TUserEditFrm edit(nullptr);
    edit.show();
    settle();
    // The edit window's role box has the accessible name "角色".
    EXPECT_TRUE(AccessibleNames(&edit).contains("角色"));
}

TEST_P(UserAdministration, UserEditKeysAndCancel)
{
    TUserEditFrm d(nullptr);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QLineEdit* edit1 = child<QLineEdit>(&d, "Edit1");
    edit1->setFocus();
    settle();
    const struct {
        Qt::Key key;
        const char* to;
    } moves[] = {{Qt::Key_Return, "Edit2"},
                 {Qt::Key_Return, "Edit3"},
                 {Qt::Key_Up, "Edit2"},
                 {Qt::Key_Down, "Edit3"},
                 {Qt::Key_Return, "cmbRole"}};
    // Each key goes to whichever widget has focus; Up and Down step back and forth, Return goes on
    // as far as the role box.
    for (const auto& m : moves) {
        QTest::keyClick(QApplication::focusWidget(), m.key);
        settle();
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(m.to));
    }
    setText(&d, "Edit1", "someone");
    setText(&d, "Edit2", "某人");
    // Cancel sets Cancelled and hides the window; nothing is stored.
    click(&d, "BitBtn2");
    EXPECT_TRUE(d.Cancelled);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(userCount(), 0);
}

// A clerk who tries to delete a user, the last administrator included, is
// told that only administrators manage users, before anything is asked.
TEST_P(UserAdministration, AClerksDeletionIsRefusedBeforeAnyQuestion)
{
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "");
    CurUserId = "clerk";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    for (const char* id : {"admin", "clerk"}) {
        SCOPED_TRACE(id);
        dialogs.clear();
        dialogs.setNextAnswer(DialogService::Yes);
        selectRow(&w, id);
        // The handler refuses before the question, though a Yes answer is waiting, and no user is
        // deleted.
        w.ToolButton12Click();
        EXPECT_EQ(dialogs.texts(), QStringList{"只有管理员可以管理用户！"});
        EXPECT_EQ(userCount(), 2);
    }
}

// The settings window runs on SQLite only; the user administration runs on both backends, each
// instance named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, SettingsFile, ::testing::Values(TestBackend::SQLite), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, UserAdministration, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);
