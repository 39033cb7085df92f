/*
 * Checks the main window's layout, screen-reader tree, label behaviour, help lookup and the start
 * of the receiver program and child windows. The fixture installs a ScriptedDialogService and a
 * RecordingShell. The shell records the files it is told exist and those opened, and the windows
 * it looked for or raised. Shared data folders point at a temporary directory, so a manual exists
 * only when a test writes one. Each test gets a fresh TMainFrm after LoadSettings, and modal
 * windows it opens are handled by ModalScript steps matched by class name.
 */
#include <QAccessible>
#include <QDialogButtonBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QWhatsThis>

#include "AppTestSupport.h"
#include "app/MainFrmU.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/Commonu.h"
#include "controls/WhiteCircleButton.h"
#include "maintain/InvoiceQueryU.h"
#include "support/TestDb.h"

namespace {

class MainFrmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        DialogService::setInstance(&dialogs);
        ShellServices::setInstance(&shell);
        // Links the shell to the dialog recorder so it can count the messages shown before a
        // raise, as boxesBeforeRaise.
        shell.dialogs = &dialogs;
        // Only the manual a test puts there, whatever this machine has installed.
        SetSharedDataFolders({shared.path()});
        frm = std::make_unique<TMainFrm>();
        frm->LoadSettings();
        // Tests build the program-folder paths they expect from AppPath as it stands after
        // LoadSettings.
        appDir = AppPath;
    }
    void TearDown() override
    {
        SetSharedDataFolders({});
        // The window is destroyed while the test services are still installed, and only then are
        // they unhooked.
        frm.reset();
        ShellServices::setInstance(nullptr);
        DialogService::setInstance(nullptr);
    }
    QLabel* label(const char* name) { return child<QLabel>(frm.get(), name); }
    TWhiteCircleButton* button(const char* name) { return child<TWhiteCircleButton>(frm.get(), name); }
    // A missing button makes this a no-op, so the expectations that follow fail instead of the
    // test crashing.
    void clickButton(const char* name)
    {
        if (TWhiteCircleButton* b = button(name))
            QTest::mouseClick(b, Qt::LeftButton);
    }

    // Writes an empty index.html under manual in the shared folder and returns its path; tests
    // only need the file to exist.
    QString addManual()
    {
        QDir().mkpath(shared.filePath("manual"));
        const QString page = shared.filePath("manual/index.html");
        QFile f(page);
        f.open(QIODevice::WriteOnly);
        return page;
    }

    TestDb db;
    QTemporaryDir shared;
    ScriptedDialogService dialogs;
    RecordingShell shell;
    std::unique_ptr<TMainFrm> frm;
    QString appDir;
};

TEST_F(MainFrmTest, WindowLayout)
{
    EXPECT_EQ(frm->windowTitle(), "发票认证接口软件_Korvane ");
    EXPECT_EQ(frm->size(), QSize(589, 303));
    EXPECT_TRUE(frm->windowFlags() & Qt::WindowContextHelpButtonHint);
    const QStringList captions = {"系统设置(&S)", "发票接收(&G)", "发票认证(&S)", "发票维护(&Q)"};
    // Visual styles must be on for the flat, transparent look checked below.
    EXPECT_TRUE(ButtonStyleEngine::VisualStyles());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        auto* b = button(QStringLiteral("WhiteCircleButton%1").arg(i + 1).toLatin1());
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), captions[i]);
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(b->size(), QSize(137, 97));
        EXPECT_TRUE(b->Flat());
        EXPECT_TRUE(b->Transparent());
        EXPECT_EQ(b->Layout(), blGlyphTop);
        EXPECT_EQ(b->NumGlyphs(), 1);
        EXPECT_EQ(b->font().family(), "新宋体");
        EXPECT_EQ(b->font().pixelSize(), 15);
        EXPECT_EQ(b->palette().color(QPalette::ButtonText), QColor(Qt::blue));
        // A 24-bit picture on white, white letting the background through.
        const QImage glyph = b->Glyph();
        EXPECT_EQ(glyph.width(), 98);
        // The glyph is always 98 pixels wide, while its height is allowed anywhere from 65 to 76.
        EXPECT_GE(glyph.height(), 65);
        EXPECT_LE(glyph.height(), 76);
        EXPECT_FALSE(glyph.hasAlphaChannel());
        EXPECT_EQ(b->GlyphHolder().TransparentColor(), qRgb(255, 255, 255));
    }
    // Texts of a folder without SysConfig.ini: the vendor's defaults, no hotline.
    EXPECT_EQ(label("lbWeb")->text(), QString::fromUtf8(DefaultWebsite));
    EXPECT_EQ(label("lbCompany")->text(), QString::fromUtf8(DefaultCompanyName));
    EXPECT_EQ(label("lbHotLine")->text(), "");
}

// What a screen reader finds: every button and picture of the window in the
// accessibility tree, named, where it is on the screen; a button pressed
// through it does what its click does.
TEST_F(MainFrmTest, ScreenReaderSeesTheButtonsAndPicturesAndPressesAButton)
{
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    QList<QAccessibleInterface*> buttons, pictures;
    // Walks the whole tree depth first, checking each child's parent link and collecting buttons
    // and graphics in tree order.
    const std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* c = node->child(i);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->parent(), node);
            if (c->role() == QAccessible::Button)
                buttons << c;
            if (c->role() == QAccessible::Graphic)
                pictures << c;
            walk(c);
        }
    };
    walk(QAccessible::queryAccessibleInterface(frm.get()));

    const QStringList names = {"系统设置(S)", "发票接收(G)", "发票认证(S)", "发票维护(Q)"};
    // Exactly four buttons, in the same order as WhiteCircleButton1 to 4.
    ASSERT_EQ(buttons.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        TWhiteCircleButton* b = button(QStringLiteral("WhiteCircleButton%1").arg(i + 1).toLatin1());
        EXPECT_EQ(buttons[i]->object(), b);
        // The accessible name is the caption with the accelerator ampersand removed.
        EXPECT_EQ(buttons[i]->text(QAccessible::Name), names[i]);
        // The rectangle is in screen coordinates: the button's top-left mapped to global, with its
        // 137 by 97 size.
        EXPECT_EQ(buttons[i]->rect(), QRect(b->mapToGlobal(QPoint(0, 0)), QSize(137, 97)));
        const QAccessible::State s = buttons[i]->state();
        EXPECT_FALSE(s.disabled || s.invisible || s.pressed);
    }
    EXPECT_EQ(pictures.size(), 4);  // the logo and the three arrows
    for (QAccessibleInterface* p : pictures)
        EXPECT_FALSE(p->text(QAccessible::Name).isEmpty()) << p->object()->objectName().toStdString();

    const QString receiver = appDir + "发票接收.exe";
    shell.addFile(receiver);
    // The second button starts the receiver; pressing it through accessibility must open the
    // program found in the program folder.
    QAccessibleActionInterface* press = buttons[1]->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    // Polls up to 50 times 10 ms because the press does not open the file before doAction returns.
    for (int i = 0; i < 50 && shell.opened.isEmpty(); ++i)
        settle(10);
    EXPECT_EQ(shell.opened, QStringList{receiver});
}

TEST_F(MainFrmTest, IconInTheProgramFolderBecomesTheLogoKeepingItsProportions)
{
    QImage wide(64, 32, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // A 64 by 32 icon in the program folder; the logo comes out at 32 by 16, keeping the 2:1
    // ratio.
    ASSERT_TRUE(wide.save(db.folder() + "Icon.ico", "ICO"));
    frm->LoadSettings();
    const QPixmap logo = label("logImage")->pixmap();
    EXPECT_EQ(logo.size(), QSize(32, 16));
    // The centre pixel of the scaled logo is still red.
    EXPECT_EQ(logo.toImage().pixelColor(16, 8), QColor(Qt::red));
}

TEST_F(MainFrmTest, HoverOverAnyLabelUnderlinesOnlyTheWebLabel)
{
    for (const char* name : {"lbWeb", "lbCompany", "lbHotLine"}) {
        SCOPED_TRACE(name);
        QLabel* web = label("lbWeb");
        QLabel* over = label(name);
        const QFont overFont = over->font();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        // Entering any of the three labels underlines lbWeb; a label other than lbWeb keeps its
        // own font unchanged.
        QCoreApplication::sendEvent(over, &enter);
        EXPECT_TRUE(web->font().underline());
        EXPECT_EQ(web->palette().color(QPalette::WindowText), QColor(Qt::blue));
        if (over != web) {
            EXPECT_EQ(over->font(), overFont);
        }
        QEvent leave(QEvent::Leave);
        // Leaving removes the underline and leaves the colour blue.
        QCoreApplication::sendEvent(over, &leave);
        EXPECT_FALSE(web->font().underline());
        EXPECT_EQ(web->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }
}

TEST_F(MainFrmTest, DoubleClickOnAnyLabelOpensTheWebAddress)
{
    for (const char* name : {"lbWeb", "lbCompany", "lbHotLine"}) {
        SCOPED_TRACE(name);
        shell.opened.clear();
        QTest::mouseDClick(label(name), Qt::LeftButton);
        // Each label opens the text of lbWeb, not its own text.
        EXPECT_EQ(shell.opened, QStringList{label("lbWeb")->text()});
    }
}

TEST_F(MainFrmTest, ReceiverIsBroughtForwardOrStartedFromTheCurrentFolderThenTheProgramFolder)
{
    struct Case {
        const char* what;
        ShellServices::WindowId window;
        bool inCwd, inApp, installed;
        QString opened;  // "" none; "cwd" / "app" / "installed" the folder
    };
    // A running receiver window is raised instead of started. Otherwise the first existing file
    // wins, in this order: current folder, program folder, installed copy.
    const QList<Case> cases = {
        {"running", 42, true, true, true, ""},
        {"in both folders", 0, true, true, true, "cwd"},
        {"in the program folder only", 0, false, true, true, "app"},
        {"installed only", 0, false, false, true, "installed"},
        {"nowhere", 0, false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        // The shell is replaced for each case so no recorded file or call carries over.
        shell = RecordingShell();
        shell.dialogs = &dialogs;
        shell.receiverWindow = c.window;
        const QString cwdFile = QDir(shell.cwd).filePath("发票接收.exe");
        const QString appFile = appDir + "发票接收.exe";
        if (c.inCwd)
            shell.addFile(cwdFile);
        if (c.inApp)
            shell.addFile(appFile);
        const QString installedFile = QDir(QCoreApplication::applicationDirPath()).filePath("fprz-receive");
        if (c.installed)
            shell.addFile(installedFile);

        clickButton("WhiteCircleButton2");

        // Each press looks for the receiver window by class and title, here joined with a bar.
        EXPECT_EQ(shell.lookedFor, QStringList{"TMainFrm|Email发票接收"});
        if (c.window) {
            EXPECT_EQ(dialogs.texts(), QStringList{"接收程序已经开启！"});
            EXPECT_EQ(dialogs.shown().first().caption, "提示");
            EXPECT_EQ(shell.raised, QList<ShellServices::WindowId>{c.window});
            // The already-running message is shown before the window is raised.
            EXPECT_EQ(shell.boxesBeforeRaise, QList<int>{1});  // the message first
            EXPECT_TRUE(shell.opened.isEmpty());
        } else {
            EXPECT_TRUE(dialogs.texts().isEmpty());
            EXPECT_TRUE(shell.raised.isEmpty());
            // Maps the case's folder word to the full path the shell must have opened; an empty
            // word means nothing opened.
            const QStringList expected = c.opened.isEmpty() ? QStringList{}
                                                            : QStringList{c.opened == "cwd"   ? cwdFile
                                                                          : c.opened == "app" ? appFile
                                                                                              : installedFile};
            EXPECT_EQ(shell.opened, expected);
        }
    }
}

TEST_F(MainFrmTest, HelpButtonOpensTheHelpFileInsteadOfContextHelp)
{
    struct Case {
        bool inCwd, inApp, manual;
        QString opened;
    };
    // Help.CHM wins over the manual; without either nothing opens.
    for (const Case& c : {Case{true, true, true, "cwd"}, Case{false, true, true, "app"},
                          Case{false, false, true, "manual"}, Case{false, false, false, ""}}) {
        SCOPED_TRACE(c.opened.toStdString());
        shell.files.clear();
        shell.opened.clear();
        // Removes any manual left by the previous case so only this case's files exist.
        QFile::remove(shared.filePath("manual/index.html"));
        const QString cwdFile = QDir(shell.cwd).filePath("Help.CHM");
        const QString appFile = appDir + "Help.CHM";
        if (c.inCwd)
            shell.addFile(cwdFile);
        if (c.inApp)
            shell.addFile(appFile);
        const QString manual = c.manual ? addManual() : QString();
        // What the title bar's help button sends.
        QEvent enter(QEvent::EnterWhatsThisMode);
        QCoreApplication::sendEvent(qApp, &enter);
        // The event is consumed: What's This mode is not entered and the help file opens instead.
        EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
        const QString expected = c.opened == "cwd" ? cwdFile : c.opened == "app" ? appFile : manual;
        EXPECT_EQ(shell.opened, expected.isEmpty() ? QStringList{} : QStringList{expected});
    }
    // Leaves the mode anyway so no later test starts inside it.
    QWhatsThis::leaveWhatsThisMode();
}

TEST_F(MainFrmTest, F1WithoutTheHelpFileOpensTheManualsFirstPage)
{
    const QString manual = addManual();
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    QTest::keyClick(frm.get(), Qt::Key_F1);
    EXPECT_EQ(shell.opened, QStringList{manual});
}

TEST_F(MainFrmTest, F1OpensTheHelpFile)
{
    shell.addFile(appDir + "Help.CHM");
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    QTest::keyClick(frm.get(), Qt::Key_F1);
    EXPECT_EQ(shell.opened, QStringList{appDir + "Help.CHM"});
    // F1 pressed in a child button reaches the same handler and opens the help file again.
    QTest::keyClick(button("WhiteCircleButton2"), Qt::Key_F1);  // from any control of the window
    EXPECT_EQ(shell.opened.size(), 2);
}

// The default error display carries the program's caption, and Qt's own
// buttons read in Chinese whatever the machine's locale.
TEST_F(MainFrmTest, StartUpSetsTheErrorCaptionAndChineseButtons)
{
    // The returned translator is owned by the caller; the test removes and deletes it at the end.
    QTranslator* translator = SetUpApplication();
    ASSERT_NE(translator, nullptr);
    dialogs.showError(nullptr, "x");
    ASSERT_EQ(dialogs.shown().size(), 1);
    // The default error caption is the main window's title.
    EXPECT_EQ(dialogs.shown()[0].caption, frm->windowTitle());
    EXPECT_EQ(dialogs.shown()[0].caption, "发票认证接口软件_Korvane ");
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Yes | QDialogButtonBox::No
                         | QDialogButtonBox::Cancel);
    QStringList texts;
    for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Cancel})
        texts << box.button(which)->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    EXPECT_EQ(texts, (QStringList{"确定", "是", "否", "取消"}));
    QCoreApplication::removeTranslator(translator);
    delete translator;
    // Clears the caption so later tests see the default error display again.
    DialogService::setErrorCaption(QString());
}

TEST_F(MainFrmTest, AltSGoesToTheSettingsButtonAndAltQOpensTheMaintenanceWindow)
{
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    QSignalSpy settings(button("WhiteCircleButton1"), &TWhiteCircleButton::clicked);
    QSignalSpy certify(button("WhiteCircleButton3"), &TWhiteCircleButton::clicked);
    ModalScript script;
    script.add("TSysSetFrm", [](QDialog* w) { w->close(); });
    script.add("TInvoiceQueryfrm", [](QDialog* w) { w->close(); });

    QTest::keyClick(frm.get(), Qt::Key_S, Qt::AltModifier);
    // Waits up to 100 times 10 ms until the settings window's step has run, leaving only the
    // maintenance step.
    for (int i = 0; i < 100 && script.remaining() > 1; ++i)
        settle(10);  // a button's accelerator clicks it a moment later
    EXPECT_EQ(settings.count(), 1);
    // Alt+S reaches the settings button only, although the certify caption uses the same letter.
    EXPECT_EQ(certify.count(), 0);
    EXPECT_EQ(script.seen(), QStringList{"TSysSetFrm"});

    // Brings the main window back to the front after the settings window closed, so Alt+Q reaches
    // it.
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    QTest::keyClick(frm.get(), Qt::Key_Q, Qt::AltModifier);
    for (int i = 0; i < 100 && script.remaining() > 0; ++i)
        settle(10);
    script.stop();
    EXPECT_EQ(script.seen(), (QStringList{"TSysSetFrm", "TInvoiceQueryfrm"}));
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
}

TEST_F(MainFrmTest, CtrlFOpensTheInvoiceSearchFreedWhenClosed)
{
    frm->show();
    frm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frm.get()));
    QObject* owner = nullptr;
    ModalScript script;
    script.add("TInvoiceSearchFrm", [&](QDialog* w) {
        // The search window's parent is recorded while it is open; it must be the main window.
        owner = w->parent();
        w->close();
    });
    QTest::keyClick(frm.get(), Qt::Key_F, Qt::ControlModifier);
    script.stop();
    EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
    EXPECT_EQ(script.seen(), QStringList{"TInvoiceSearchFrm"});
    EXPECT_EQ(owner, frm.get());
    // Once closed, the search window is no longer among the main window's children.
    for (QDialog* d : frm->findChildren<QDialog*>())
        EXPECT_FALSE(d->inherits("TInvoiceSearchFrm"));
}

TEST_F(MainFrmTest, EachButtonPressOpensAFreshWindowKeptUntilTheEnd)
{
    struct Case {
        const char* button;
        const char* windowClass;
        const char* field;
    };
    for (const Case& c : {Case{"WhiteCircleButton1", "TSysSetFrm", "edtGouFMc"},
                          Case{"WhiteCircleButton3", "TInvoiceCheckfrm", "edtXiaoFmc"},
                          Case{"WhiteCircleButton4", "TInvoiceQueryfrm", "edtXiaoFmc"}}) {
        SCOPED_TRACE(c.button);
        QList<QDialog*> opened;
        ModalScript script;
        // The first window gets text typed into it; the second must open with that field empty,
        // showing it is a new instance.
        script.add(c.windowClass, [&](QDialog* w) {
            opened << w;
            setText(w, c.field, "typed in the first window");
            w->close();
        });
        script.add(c.windowClass, [&](QDialog* w) {
            opened << w;
            EXPECT_EQ(textOf(w, c.field), "");
            w->close();
        });
        // Each click opens its window modally and returns only after the step has closed it.
        clickButton(c.button);
        clickButton(c.button);
        script.stop();
        EXPECT_TRUE(script.failures().isEmpty()) << script.failures().join(u'\n').toStdString();
        ASSERT_EQ(opened.size(), 2);
        EXPECT_NE(opened[0], opened[1]);
        // Both instances still exist, hidden and owned by the main window.
        QList<QDialog*> kept;
        for (QDialog* d : frm->findChildren<QDialog*>())
            if (d->inherits(c.windowClass))
                kept << d;
        // Both instances remain as hidden children of the main window.
        EXPECT_EQ(kept.size(), 2);
        for (QDialog* d : kept) {
            EXPECT_TRUE(opened.contains(d));
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(d->parent(), frm.get());
        }
    }
}

}  // namespace
