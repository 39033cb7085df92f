// The settings window and the user edit window driven through their controls.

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
#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"
#include "support/BackendTest.h"
#include "tools/demodb/DemoDb.h"

namespace {

QString LabelText(QWidget* w, const char* name)
{
    QLabel* l = child<QLabel>(w, name);
    return l ? l->text() : QStringLiteral("<missing>");
}

bool Shown(QWidget* w, const char* name)
{
    QWidget* c = child<QWidget>(w, name);
    return c && c->isVisibleTo(w);
}

void ClickTool(QWidget* w, const char* name)
{
    if (QToolButton* b = child<QToolButton>(w, name))
        b->click();
}

// A program folder with an invoice database (its users), BuyerInfo loaded
// from the folder's SysConfig.ini and the scripted dialogs.
class SettingsWindow : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DialogService::setInstance(&dialogs);
    }
    void TearDown() override
    {
        DialogService::setInstance(nullptr);
        BackendTest::TearDown();
    }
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
    QStringList iniLines() const { return Gbk::toUnicode(iniBytes()).split("\r\n", Qt::SkipEmptyParts); }
    void addUser(const QString& id, const QString& name, const QString& description, const QString& stored = {})
    {
        QString error;
        ASSERT_TRUE(DemoDb::insertUser(db->conn(), id, name, description, stored, &error)) << error.toStdString();
    }
    QStringList gridIds(QWidget* w)
    {
        QStringList ids;
        auto* grid = child<QTableView>(w, "DBGrid2");
        for (int r = 0; grid && r < grid->model()->rowCount(); ++r)
            ids << grid->model()->index(r, 0).data().toString();
        ids.sort();
        return ids;
    }
    void selectRow(QWidget* w, const QString& id)
    {
        auto* grid = child<QTableView>(w, "DBGrid2");
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString() == id)
                grid->setCurrentIndex(grid->model()->index(r, 1));
    }
    int userCount() { return db->scalar("select count(*) from UserInfo").toInt(); }

    ScriptedDialogService dialogs;
};

using SettingsFile = SettingsWindow;
using UserAdministration = SettingsWindow;

}  // namespace

TEST_P(SettingsFile, FreshFileShowsDefaultsAndSavesEveryKeyAsWritten)
{
    ASSERT_FALSE(QFile::exists(iniPath()));
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    EXPECT_EQ(w.windowTitle(), "系统信息设置");
    EXPECT_EQ(child<QTabWidget>(&w, "PageControl1")->currentWidget(), child<QWidget>(&w, "TabSheet1"));
    EXPECT_EQ(textOf(&w, "edtGouFPop3Port"), "110");
    EXPECT_EQ(textOf(&w, "edtGouFSMTPPort"), "25");
    for (const char* name : {"edtGouFsh", "edtGouFMc", "edtGouFEmail", "edtGouFPOP3", "edtGouFSMTP", "edtGouFMailUser",
                             "edtGouFMailPsd", "edtsoftexe", "edtsoftdb"})
        EXPECT_EQ(textOf(&w, name), "") << name;
    EXPECT_FALSE(Shown(&w, "Label6"));
    EXPECT_FALSE(Shown(&w, "Label13"));
    QComboBox* combo = child<QComboBox>(&w, "combsofttype");
    EXPECT_FALSE(combo->isVisibleTo(&w));
    EXPECT_EQ(combo->count(), 16);
    EXPECT_EQ(combo->currentIndex(), -1);

    setText(&w, "edtGouFsh", "  320102999999999 ");
    setText(&w, "edtGouFMc", " 南京某某有限公司");
    setText(&w, "edtGouFEmail", "fp@example.cn ");
    setText(&w, "edtGouFMailPsd", " 口令ab ");
    setText(&w, "edtsoftexe", R"( C:\KV\kv_wsrz.exe )");
    click(&w, "BitBtn2");
    EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
    EXPECT_EQ(dialogs.shown().value(0).caption, "提示");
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
    EXPECT_EQ(EncodePsd("口令ab").size(), 6 * 3);
    EXPECT_EQ(BuyerInfo.GouFMailPsd, "口令ab");
    EXPECT_EQ(BuyerInfo.RenZhen, "Korvane");
    EXPECT_EQ(BuyerInfo.SoftType, "");  // follows RenZhen at the next start
}

TEST_P(SettingsFile, ReadSpellingsRoundTripAndTheOwnVendorIsStored)
{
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
        EXPECT_EQ(child<QComboBox>(&w, "combsofttype")->currentText(), "天畅");
        EXPECT_EQ(LabelText(&w, "Label6"), R"(例:X:\XXX\xtsj.exe)");
        EXPECT_EQ(LabelText(&w, "Label13"), R"(例:X:\XXX\db\fp_dkl.db)");
        EXPECT_TRUE(Shown(&w, "Label6"));
        setText(&w, "edtGouFPOP3", "pop.new.cn");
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
    EXPECT_FALSE(lines.join('\n').contains("天畅"));

    BuyerInfo = TBuyerInfo{};
    LoadSettingsFile();
    EXPECT_EQ(BuyerInfo.GouFPOP3, "pop.new.cn");
    EXPECT_EQ(BuyerInfo.GouFMailPsd, "old");
    EXPECT_EQ(BuyerInfo.RenZhenDb, R"(D:\KV\database\Kv_wsrz.gdb)");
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
    const TBuyerInfo held = BuyerInfo;
    TSysSetFrm w(nullptr);
    w.show();
    setText(&w, "edtGouFMc", QString(200, QChar(u'新')));

    // A full disk: writes past a small size fail.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    click(&w, "BitBtn2");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, "错误");
    EXPECT_TRUE(dialogs.texts()[0].startsWith("设置没有保存，原来的设置文件保持不变："))
        << dialogs.texts()[0].toStdString();
    EXPECT_EQ(iniBytes(), before);
    EXPECT_EQ(BuyerInfo.GouFMc, held.GouFMc);
    EXPECT_EQ(textOf(&w, "edtGouFMc"), QString(200, QChar(u'新')));  // nothing typed is lost
    EXPECT_EQ(QDir(db->folder()).entryList({"SysConfig.ini*"}, QDir::Files), QStringList{"SysConfig.ini"});

    // A folder the program may not write to (root may write anywhere).
    if (geteuid() != 0) {
        dialogs.clear();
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
    const char* const outsideGbk[] = {"𠮷", "한", "☃"};
    TSysSetFrm w(nullptr);
    w.show();
    for (const Field& f : fields) {
        for (const char* ch : outsideGbk) {
            const QString character = QString::fromUtf8(ch);
            SCOPED_TRACE(std::string(f.edit) + " " + ch);
            dialogs.clear();
            const QString old = textOf(&w, f.edit);
            const QString typed = "龘é" + character + "x";  // GBK holds the others
            setText(&w, f.edit, typed);
            click(&w, "BitBtn2");
            ASSERT_EQ(dialogs.shown().size(), 1);
            const QString text = dialogs.texts()[0];
            EXPECT_EQ(dialogs.shown()[0].caption, "警告");
            EXPECT_TRUE(text.contains(QStringLiteral("“") + QString::fromUtf8(f.label) + "”")) << text.toStdString();
            EXPECT_EQ(text.contains(character), !f.password) << text.toStdString();
            EXPECT_EQ(iniBytes(), before);
            EXPECT_EQ(textOf(&w, f.edit), typed);
            EXPECT_EQ(w.focusWidget(), child<QWidget>(&w, f.edit));
            setText(&w, f.edit, old);
        }
    }
    EXPECT_EQ(BuyerInfo.GouFMc, "旧名称");

    // A file kept in UTF-8 holds every character; the mailbox password's
    // digit text stands for GBK bytes whatever the file's encoding.
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF[BuyerInfo]\r\nGouFMc=旧名称\r\n");
    }
    dialogs.clear();
    setText(&w, "edtGouFMc", "한국 회사");
    click(&w, "BitBtn2");
    EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
    EXPECT_TRUE(iniBytes().contains("GouFMc=" + QString("한국 회사").toUtf8()));
    dialogs.clear();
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
    const QString fallback = QString::fromLatin1(DefaultCertDbPassword);
    writeIni({"[BuyerInfo]", "GouFsh=111"});
    LoadSettingsFile();
    ASSERT_EQ(CertDbPassword(), fallback);
    auto storedLine = [&] {
        const QStringList lines = iniLines().filter(QRegularExpression("^CertDbPassword="));
        return lines.isEmpty() ? QString("<none>") : lines.join('|');
    };
    const QString typed = " 库密x ";
    struct Step {
        const char* what;
        QString typed;
        QString stored;  // the file's line
        QString inEffect;
    };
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
        EXPECT_EQ(box->text(), CertDbPassword() == fallback ? QString() : CertDbPassword());
        // Every control of the tab lies inside it.
        QWidget* tab = child<QWidget>(&w, "TabSheet1");
        for (QWidget* c : tab->findChildren<QWidget*>())
            if (c->isVisibleTo(tab))
                EXPECT_TRUE(tab->rect().contains(QRect(c->mapTo(tab, QPoint(0, 0)), c->size())))
                    << c->objectName().toStdString();
        box->setText(step.typed);
        click(&w, "BitBtn2");
        EXPECT_EQ(dialogs.texts(), QStringList{"保存成功！"});
        EXPECT_EQ(storedLine(), step.stored);
        EXPECT_EQ(CertDbPassword(), step.inEffect);
        LoadSettingsFile();
        EXPECT_EQ(CertDbPassword(), step.inEffect) << "read back";
    }
    EXPECT_FALSE(iniBytes().contains("库密"));
    SetCertDbPassword(fallback);
}

// "数据库连接…" opens the data link editor on the program folder's file;
// a saved change moves the running program to that database, and a
// database that does not open changes nothing and says why.
TEST_P(SettingsFile, DataLinkEditorMovesTheProgramToAnotherDatabase)
{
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
        const QString second = db->folder() + "second.db";
        ASSERT_TRUE(CreateSqliteDatabase(second));
        DbConnection conn;
        conn.setConnectionString("Provider=SQLite;Data Source=" + second);
        ASSERT_TRUE(conn.open());
        ASSERT_TRUE(DemoDb::createSchema(conn, &error)) << error.toStdString();
        ASSERT_TRUE(DemoDb::insertInvoice(conn, invoice("00000002"), &error)) << error.toStdString();
    }
    auto listed = [] {
        OpenSQL("select FIndexId from InvoiceMaster", qrySelect, false);
        QStringList ids;
        for (; !qrySelect->eof(); qrySelect->next())
            ids << qrySelect->fieldAsString(0);
        qrySelect->close();
        return ids;
    };
    auto udlString = [&] {
        QString init;
        DataLinkFile::read(db->folder() + "DataConnect.udl", &init, nullptr);
        return init;
    };
    ASSERT_EQ(listed(), QStringList{"320000000000000001"});
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();

    QFile(db->folder() + "new.db").open(QIODevice::WriteOnly);  // a new file of 0 bytes
    struct Step {
        const char* shown;
        const char* file;   // typed into the editor, relative to the program folder
        QStringList boxes;  // the start of what the window says (its question first)
        QString listedId;
        QString udlFile;
    };
    const QString question = QString::fromUtf8(DataLinkSetUpQuestion);
    const Step steps[] = {
        {"invoice.db", "second.db", {"已连接到新的数据库。"}, "320000000000000002", "second.db"},
        {"second.db",
         "missing.db",
         {"无法连接新的数据库，程序继续使用原来的数据库连接，数据链接文件保持原样："},
         "320000000000000002",
         "second.db"},
        {"second.db", "new.db", {question, "已连接到新的数据库。"}, "", "new.db"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.file);
        dialogs.clear();
        dialogs.setNextAnswer(DialogService::Yes);
        ModalScript script;
        script.add("DataLinkDialog", [&](QDialog* d) {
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
        if (QByteArray(step.file) == "missing.db") {
            EXPECT_TRUE(dialogs.texts()[0].contains("missing.db")) << "says why";
            EXPECT_EQ(dialogs.shown()[0].caption, "错误");
        }
        EXPECT_EQ(listed(), step.listedId.isEmpty() ? QStringList{} : QStringList{step.listedId});
        DataLink link;
        ASSERT_TRUE(DataLinkFile::parseInitString(udlString(), &link, nullptr));
        EXPECT_EQ(link.value("Data Source"), step.udlFile);
    }
    EXPECT_EQ(UserAdmin::ListUsers().size(), 1) << "the new store's admin";
}

TEST_P(SettingsFile, EmailCheckOnLeavingTheBoxAndKeyMoves)
{
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QLineEdit* email = child<QLineEdit>(&w, "edtGouFEmail");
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
    for (const auto& m : moves) {
        QLineEdit* from = child<QLineEdit>(&w, m.from);
        from->setFocus();
        settle();
        QTest::keyClick(from, m.key);
        settle();
        QWidget* now = QApplication::focusWidget();
        EXPECT_EQ(now ? now->objectName() : QString("<none>"), QString::fromLatin1(m.to)) << m.from;
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

TEST_P(SettingsFile, PathButtonsTakeThePickedFile)
{
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    setText(&w, "edtsoftdb", "kept");
    dialogs.setNextFileName("/opt/kv/kv_wsrz.exe");
    click(&w, "BitBtn6");
    dialogs.setNextFileName("");  // cancelled
    click(&w, "BitBtn3");
    EXPECT_EQ(textOf(&w, "edtsoftexe"), "/opt/kv/kv_wsrz.exe");
    EXPECT_EQ(textOf(&w, "edtsoftdb"), "kept");
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogService::Shown::OpenFile);
}

TEST_P(UserAdministration, AddChecksAndStoresAsTyped)
{
    addUser("admin", "管理员", "");
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    EXPECT_EQ(gridIds(&w), QStringList{"admin"});

    const QString longId = QString(200, QLatin1Char('x'));
    ModalScript script;
    script.add("TUserEditFrm", [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "用户编辑");
        click(d, "BitBtn1");  // empty id
        setText(d, "Edit1", " O'Hara ");
        click(d, "BitBtn1");  // empty name
        setText(d, "Edit2", "O'Hara \"Jr\"");
        setText(d, "Edit3", "");
        click(d, "BitBtn1");
    });
    script.add("TUserEditFrm", [&](QDialog* d) {
        setText(d, "Edit1", "ADMIN");  // ids compare as the database does
        setText(d, "Edit2", "另一个管理员");
        click(d, "BitBtn1");
        EXPECT_TRUE(d->isVisible());
        click(d, "BitBtn2");
    });
    script.add("TUserEditFrm", [&](QDialog* d) {
        setText(d, "Edit1", longId);
        setText(d, "Edit2", "long");
        click(d, "BitBtn1");
    });
    for (int i = 0; i < 3; ++i)
        ClickTool(&w, "ToolButton10");
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    EXPECT_EQ(script.remaining(), 0);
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
    EXPECT_TRUE(stored.isNull() || stored.toString().isEmpty());
    EXPECT_TRUE(PasswordHash::verify("", stored.toString()));
    EXPECT_EQ(userCount(), 3);
}

TEST_P(UserAdministration, ModifyKeepsThePasswordAndRefusesATakenId)
{
    const QString hash = PasswordHash::hash("geheim");
    addUser("admin", "管理员", "", PasswordHash::hash("x"));
    addUser("clerk", "张三", "会计", hash);
    addUser("old", "老用户", "", EncodePsd("abc"));
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();

    QStringList prefilled;
    ModalScript script;
    script.add("TUserEditFrm", [&](QDialog* d) {
        prefilled << textOf(d, "Edit1") << textOf(d, "Edit2") << textOf(d, "Edit3");
        setText(d, "Edit1", "clerk2");
        setText(d, "Edit3", "会计 'A'");
        click(d, "BitBtn1");
    });
    script.add("TUserEditFrm", [&](QDialog* d) {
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
    child<QTabWidget>(&w, "PageControl1")->setCurrentWidget(child<QWidget>(&w, "TabSheet3"));
    settle();
    selectRow(&w, "old");
    auto* grid = child<QTableView>(&w, "DBGrid2");
    const QPoint at = grid->visualRect(grid->currentIndex()).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);  // a double click's first press
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    settle();
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join('|').toStdString();
    EXPECT_EQ(script.remaining(), 0);
    EXPECT_EQ(prefilled, (QStringList{"clerk", "张三", "会计"}));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, "错误");
    EXPECT_TRUE(dialogs.texts()[0].startsWith("执行SQL语句:update UserInfo")) << dialogs.texts()[0].toStdString();

    EXPECT_EQ(gridIds(&w), (QStringList{"admin", "clerk2", "older"}));
    auto storedOf = [&](const char* id) {
        return db->scalar("select UserPassword from UserInfo where userid = :id", {{":id", id}}).toString();
    };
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
        ClickTool(&w, "ToolButton12");
        EXPECT_EQ(dialogs.texts(), QStringList{"请先选择要删除的用户！"});
        EXPECT_EQ(dialogs.shown().value(0).caption, "错误");
    }
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "");
    dialogs.clear();
    TSysSetFrm w(nullptr);
    w.show();
    selectRow(&w, "clerk");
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
        ClickTool(&w, "ToolButton13");
        EXPECT_EQ(dialogs.texts(), QStringList{"请先选择要重置密码的用户！"});
        EXPECT_EQ(dialogs.shown().value(0).caption, "错误");
    }
    dialogs.clear();
    addUser("admin", "管理员", "", EncodePsd("admin-pw"));
    addUser("clerk", "张三", "会计", PasswordHash::hash("forgotten"));
    addUser("old", "老用户", "", EncodePsd("abc"));
    auto storedOf = [&](const char* id) {
        return db->scalar("select UserPassword from UserInfo where userid = :id", {{":id", id}}).toString();
    };
    const QString adminBefore = storedOf("admin");
    TSysSetFrm w(nullptr);
    w.show();
    auto* grid = child<QTableView>(&w, "DBGrid2");
    EXPECT_EQ(grid->model()->columnCount(), 3);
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
        ASSERT_EQ(dialogs.texts().size(), 3) << dialogs.texts().join('|').toStdString();
        EXPECT_EQ(dialogs.texts()[0], QString("确定要将用户“%1”的密码重置为空吗？").arg(id));
        EXPECT_EQ(dialogs.shown()[0].buttons, DialogService::Buttons::YesNo);
        EXPECT_TRUE(dialogs.texts()[2].contains("密码已重置为空")) << dialogs.texts()[2].toStdString();
        const QString stored = storedOf(id);
        EXPECT_TRUE(PasswordHash::isHash(stored)) << stored.toStdString();
        EXPECT_TRUE(PasswordHash::verify("", stored));
    }
    EXPECT_EQ(storedOf("admin"), adminBefore);
    EXPECT_EQ(gridIds(&w), (QStringList{"admin", "clerk", "old"}));
}

// Without a row in UserInfo nobody could ever log in again: the last user
// is not deleted, whoever asks; one's own row goes while others remain.
TEST_P(UserAdministration, TheLastUserIsNotDeleted)
{
    const QString lastUser = "不能删除最后一个用户！删除后将没有任何用户能够登录本系统。";
    addUser("admin", "管理员", "");
    addUser("clerk", "张三", "");
    CurUserId = "admin";
    LoadSettingsFile();
    TSysSetFrm w(nullptr);
    w.show();
    selectRow(&w, "admin");
    dialogs.setNextAnswer(DialogService::Yes);
    ClickTool(&w, "ToolButton12");
    EXPECT_EQ(dialogs.texts(), QStringList{"确定要删除选定的用户吗？"});
    EXPECT_EQ(gridIds(&w), QStringList{"clerk"});

    dialogs.clear();
    dialogs.setNextAnswer(DialogService::Yes);
    ClickTool(&w, "ToolButton12");
    EXPECT_EQ(dialogs.texts(), QStringList{lastUser});  // refused before the question
    EXPECT_EQ(dialogs.shown().value(0).caption, "警告");
    EXPECT_EQ(userCount(), 1);
    EXPECT_EQ(gridIds(&w), QStringList{"clerk"});
    CurUserId.clear();

    // The delete itself keeps the last row, whatever the window saw.
    struct Case {
        QStringList users;
        const char* id;
        UserAdmin::DeleteResult result;
        int remaining;
    };
    const Case cases[] = {
        {{"only"}, "only", UserAdmin::DeleteResult::LastUser, 1},
        {{"a", "b"}, "a", UserAdmin::DeleteResult::Deleted, 1},
        {{"a"}, "gone", UserAdmin::DeleteResult::Failed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        db->exec("delete from UserInfo");
        for (const QString& u : c.users)
            addUser(u, u, "");
        dialogs.clear();
        EXPECT_EQ(UserAdmin::DeleteUser(QString::fromUtf8(c.id)), c.result);
        EXPECT_EQ(userCount(), c.remaining);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
    }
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
                 {Qt::Key_Return, "BitBtn1"}};
    for (const auto& m : moves) {
        QTest::keyClick(QApplication::focusWidget(), m.key);
        settle();
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(m.to));
    }
    setText(&d, "Edit1", "someone");
    setText(&d, "Edit2", "某人");
    click(&d, "BitBtn2");
    EXPECT_TRUE(d.Cancelled);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(userCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SettingsFile, ::testing::Values(TestBackend::SQLite), BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, UserAdministration, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);
