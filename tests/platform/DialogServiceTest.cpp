/*
 * Exercises the dialog layer from two sides. ScriptedDialogService answers from a queue, falls
 * back to per-button defaults and records every dialog in call order. DialogService::instance()
 * returns whichever service is installed, else a default ScriptedDialogService. QtDialogService
 * shows real QMessageBox and QFileDialog windows, so each such test arms whenModalOpens before the
 * blocking call; the action then runs inside the dialog's own event loop, reads the widget and
 * closes it. The last tests cover SaveDialogStart, RememberSaveFolder and SaveFileKind, which pick
 * a save dialog's starting folder per file kind from QSettings.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/desktop/DialogService.h"
#include "platform/widgets/QtDialogService.h"

namespace {

using Buttons = DialogService::Buttons;
using Icon = DialogService::Icon;
using Shown = ScriptedDialogService::Shown;

// Queued answers are used first-in-first-out, one per box. Once the queue is empty, each button
// set gets its default answer.
TEST(ScriptedDialogService, AnswersFromTheQueueThenWithDefaults)
{
    ScriptedDialogService s;
    s.setNextAnswer(DialogService::No);
    s.setNextAnswer(DialogService::Cancel);
    EXPECT_EQ(s.messageBox(nullptr, "q1", "提示", Icon::Question, Buttons::YesNo), DialogService::No);
    EXPECT_EQ(s.messageBox(nullptr, "q2", "提示", Icon::Question, Buttons::YesNoCancel), DialogService::Cancel);

    // Defaults per button set: Ok answers Ok, while both YesNo and YesNoCancel answer Yes.
    const struct {
        Buttons buttons;
        int answer;
    } defaults[] = {{Buttons::Ok, DialogService::Ok},
                    {Buttons::YesNo, DialogService::Yes},
                    {Buttons::YesNoCancel, DialogService::Yes}};
    for (const auto& d : defaults)
        EXPECT_EQ(s.messageBox(nullptr, "x", "c", Icon::None, d.buttons), d.answer);
}

// Every call, file dialogs included, is appended to shown() in the order it was made.
TEST(ScriptedDialogService, RecordsEverythingInOrder)
{
    ScriptedDialogService s;
    QWidget owner;
    s.messageBox(&owner, "保存吗?", "提示", Icon::Question, Buttons::YesNoCancel);
    // showError takes no caption; the recorded caption is QApplication::applicationName().
    s.showError(nullptr, "连接失败");
    s.setNextFileName("/tmp/out.xls");
    EXPECT_EQ(s.getSaveFileName(&owner, "导出", "/tmp/发票.xls", "*.xls"), "/tmp/out.xls");
    // With no file name queued, the open dialog returns an empty QString, which is the cancelled
    // result.
    EXPECT_EQ(s.getOpenFileName(nullptr, "打开", "/tmp", "*"), QString());  // nothing queued: cancelled

    ASSERT_EQ(s.shown().size(), 4);
    const Shown& box = s.shown()[0];
    EXPECT_EQ(box.kind, Shown::Message);
    EXPECT_EQ(box.caption, "提示");
    EXPECT_EQ(box.text, "保存吗?");
    EXPECT_EQ(box.icon, Icon::Question);
    EXPECT_EQ(box.buttons, Buttons::YesNoCancel);
    EXPECT_EQ(box.parent, &owner);
    EXPECT_EQ(s.shown()[1].kind, Shown::Error);
    EXPECT_EQ(s.shown()[1].caption, QApplication::applicationName());
    EXPECT_EQ(s.shown()[2].kind, Shown::SaveFile);
    // For a save dialog, the record's text holds the proposed path argument, not the dialog title.
    EXPECT_EQ(s.shown()[2].text, "/tmp/发票.xls");
    EXPECT_EQ(s.shown()[3].kind, Shown::OpenFile);
    // texts() gathers only message and error texts. The two file dialogs are in shown() but not
    // here, so there are four records but two texts.
    EXPECT_EQ(s.texts(), (QStringList{"保存吗?", "连接失败"}));

    // clear() empties the answer queue as well as the record. The No queued here is dropped, so
    // the next YesNo box gets the default Yes.
    s.setNextAnswer(DialogService::No);
    s.clear();
    EXPECT_TRUE(s.shown().isEmpty());
    EXPECT_EQ(s.messageBox(nullptr, "x", "c", Icon::None, Buttons::YesNo), DialogService::Yes);  // queue cleared
}

TEST(DialogServiceInstance, StandInUntilOneIsInstalled)
{
    // Passing nullptr uninstalls any service; instance() still returns a usable scripted service
    // that answers with defaults.
    DialogService::setInstance(nullptr);
    auto* standIn = dynamic_cast<ScriptedDialogService*>(&DialogService::instance());
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(DialogService::instance().messageBox(nullptr, "t", "c", Icon::None, Buttons::YesNo), DialogService::Yes);

    ScriptedDialogService mine;
    // From here until the reset, instance() routes every call to mine.
    DialogService::setInstance(&mine);
    EXPECT_EQ(&DialogService::instance(), &mine);
    DialogService::instance().showError(nullptr, "boom");
    EXPECT_EQ(mine.texts(), QStringList{"boom"});
    // The reset comes before mine leaves scope, so no pointer to a destroyed service stays
    // installed.
    DialogService::setInstance(nullptr);
    // The default scripted object is the same one before and after an install, so its address can
    // be compared.
    EXPECT_EQ(&DialogService::instance(), standIn);
}

// Runs action on the first modal box that opens, from the event loop the
// box itself runs.
void whenModalOpens(std::function<void(QWidget*)> action)
{
    // The timer has no parent and deletes itself with deleteLater once it has acted. The 10 ms
    // timeouts keep arriving during the blocking call because the modal box's nested event loop
    // delivers them.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        // While no modal widget is up yet, the timer keeps polling.
        if (!modal)
            return;
        // The timer stops before the action runs, so the action, which closes the box, fires only
        // once per whenModalOpens call.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// Escape (NoButton) maps to the least committal answer of each set: Ok for Ok, No for YesNo, and
// Cancel for YesNoCancel.
TEST(QtDialogService, MapsTheButtonPressed)
{
    const struct {
        Buttons buttons;
        QMessageBox::StandardButton press;  // NoButton: Escape key
        int answer;
    } cases[] = {
        {Buttons::Ok, QMessageBox::Ok, DialogService::Ok},
        {Buttons::Ok, QMessageBox::NoButton, DialogService::Ok},
        {Buttons::YesNo, QMessageBox::Yes, DialogService::Yes},
        {Buttons::YesNo, QMessageBox::No, DialogService::No},
        {Buttons::YesNo, QMessageBox::NoButton, DialogService::No},
        {Buttons::YesNoCancel, QMessageBox::Yes, DialogService::Yes},
        {Buttons::YesNoCancel, QMessageBox::No, DialogService::No},
        {Buttons::YesNoCancel, QMessageBox::Cancel, DialogService::Cancel},
        {Buttons::YesNoCancel, QMessageBox::NoButton, DialogService::Cancel},
    };
    QtDialogService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.press));
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttonCount = 0;
        // The action captures locals by reference. This holds because messageBox does not return
        // until the action has closed the box.
        whenModalOpens([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttonCount = int(box->buttons().size());
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(c.press)->click();
        });
        EXPECT_EQ(service.messageBox(nullptr, "删除选中的发票?", "提示", Icon::Question, c.buttons), c.answer);
        EXPECT_EQ(caption, "提示");
        EXPECT_EQ(text, "删除选中的发票?");
        EXPECT_EQ(icon, QMessageBox::Question);
        // The expected button count follows the set: 1 for Ok, 2 for YesNo, 3 for YesNoCancel.
        EXPECT_EQ(buttonCount, c.buttons == Buttons::Ok ? 1 : c.buttons == Buttons::YesNo ? 2 : 3);
    }
}

// A choice box's buttons say what they do; each maps to its answer, and
// Escape cancels.
TEST(QtDialogService, ChoiceBoxButtonsSayWhatTheyDo)
{
    const struct {
        const char* press;  // "": Escape key
        int answer;
    } cases[] = {
        {"choiceYes", DialogService::Yes},
        {"choiceNo", DialogService::No},
        {"choiceCancel", DialogService::Cancel},
        {"", DialogService::Cancel},
    };
    QtDialogService service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        QStringList texts;
        QString caption;
        whenModalOpens([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            caption = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            // An empty press string has '\0' as its first char and sends Escape. Otherwise the
            // button is found by object name, such as "choiceYes".
            if (*c.press)
                box->findChild<QAbstractButton*>(QString::fromLatin1(c.press))->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        // No caption is passed, yet "提示" is expected, so choiceBox supplies it. The two choice
        // texts become button labels, plus a third "取消" button.
        EXPECT_EQ(service.choiceBox(nullptr, "要打印哪些发票？", "打印选中的发票", "打印全部发票"), c.answer);
        EXPECT_EQ(caption, "提示");
        // Both lists are sorted so the platform's button order does not matter.
        texts.sort();
        QStringList expected = {"打印选中的发票", "打印全部发票", "取消"};
        expected.sort();
        EXPECT_EQ(texts, expected);
    }
    // The scripted choiceBox shares the answer queue and its default of Yes, and records the two
    // choice texts in choices.
    ScriptedDialogService scripted;
    EXPECT_EQ(scripted.choiceBox(nullptr, "问", "甲", "乙"), DialogService::Yes);
    scripted.setNextAnswer(DialogService::No);
    EXPECT_EQ(scripted.choiceBox(nullptr, "问", "甲", "乙"), DialogService::No);
    EXPECT_EQ(scripted.shown().at(0).choices, (QStringList{"甲", "乙"}));
}

TEST(QtDialogService, ErrorBoxCarriesTheApplicationName)
{
    QtDialogService service;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    whenModalOpens([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    service.showError(nullptr, "Dataset not in edit or insert mode");
    EXPECT_EQ(caption, QApplication::applicationName());
    EXPECT_EQ(text, "Dataset not in edit or insert mode");
    EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST(QtDialogService, TextThatLooksLikeMarkupIsShownAsTyped)
{
    const QString sql = "执行SQL语句:select * from T where a<b and c>d 出现异常<i>x</i>";
    // This assert confirms the premise: Qt's heuristic takes this SQL for rich text, so the
    // AutoText format would mangle it.
    ASSERT_TRUE(Qt::mightBeRichText(sql));
    QtDialogService service;
    // Kind 0 goes through messageBox and kind 1 through showError. Both must set the label to
    // PlainText.
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        whenModalOpens([&](QWidget* w) {
            // "qt_msgbox_label" is the object name of QMessageBox's internal text label.
            auto* label = w->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            format = label->textFormat();
            shown = label->text();
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
        });
        if (kind == 0)
            service.messageBox(nullptr, sql, "错误", Icon::Critical, Buttons::Ok);
        else
            service.showError(nullptr, sql);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shown, sql);
    }
}

// The save dialog asks with the system's question before an existing file
// is chosen; a caller that asks in steps of its own has it never ask.
TEST(QtDialogService, SaveDialogAsksAboutAnExistingFileUnlessItsCallerAsks)
{
    using Existing = DialogService::ExistingFile;
    QTemporaryDir dir;
    const QString chosen = dir.filePath("导出.xls");
    const QString existing = dir.filePath("已有.xls");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QtDialogService service;
    // Only Ask combined with an existing file yields exactly one question, the overwrite
    // confirmation. Every CallerAsks case asks none, and a rejected dialog returns an empty
    // string.
    const struct {
        Existing mode;
        bool accept;
        QString result;
        int questions;
    } cases[] = {
        {Existing::Ask, true, chosen, 0},          {Existing::Ask, true, existing, 1},
        {Existing::Ask, false, QString(), 0},      {Existing::CallerAsks, true, chosen, 0},
        {Existing::CallerAsks, true, existing, 0}, {Existing::CallerAsks, false, QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.toStdString() + (c.mode == Existing::Ask ? " ask" : " caller asks"));
        QStringList questions;
        // A second, stack-owned timer is started only after the name is typed. It records the text
        // of any later modal box and answers it, until it is stopped after the call returns.
        QTimer question;
        question.setInterval(10);
        QObject::connect(&question, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                questions << box->text();
                // A box without a Yes button is accepted directly.
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click() : box->accept();
            }
        });
        whenModalOpens([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            if (c.accept) {
                question.start();
                // Only the bare file name is typed; it resolves against the dialog's directory,
                // which is dir.path() because that was passed as the start.
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(c.result).fileName());
                QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
            } else {
                dialog->reject();
            }
        });
        EXPECT_EQ(service.getSaveFileName(nullptr, "导出", dir.path(), "Excel (*.xls)", c.mode), c.result);
        question.stop();
        EXPECT_EQ(questions.size(), c.questions) << questions.join('|').toStdString();
    }
}

}  // namespace

namespace {

// A save dialog of ours starts where that kind of file was last saved,
// else in the documents folder; never in the current folder, which the
// certification program's start changes. A proposal with a folder stays.
TEST(SaveDialogStart, LastFolderOfTheKindElseDocuments)
{
    QTemporaryDir dir;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Making the temporary folder current shows that a bare proposal resolves against documents
    // and never against the current folder.
    QDir::setCurrent(dir.path());
    const QString xls = QStringLiteral("Excel文件(*.xls)"), pdf = QStringLiteral("PDF 文件 (*.pdf)");
    {
        // Removing the "SaveFolders" key of the "fprz" settings keeps folders remembered by
        // earlier runs out of this test.
        QSettings settings(QStringLiteral("fprz"), QStringLiteral("fprz"));
        settings.remove(QStringLiteral("SaveFolders"));
    }
    // With nothing remembered, a bare name is joined to the documents folder, and an empty
    // proposal yields the documents folder itself.
    EXPECT_EQ(SaveDialogStart(QStringLiteral("发票.xls"), xls), QDir(documents).filePath(QStringLiteral("发票.xls")));
    EXPECT_EQ(SaveDialogStart(QString(), xls), documents);

    const QString used = dir.filePath(QStringLiteral("导出"));
    ASSERT_TRUE(QDir().mkpath(used));
    // This stores the folder containing the file, keyed by the filter's kind; here the kind is
    // xls.
    RememberSaveFolder(used + QStringLiteral("/一月.xls"), xls);
    // The pdf case is a kind with no remembered folder, so it falls back to documents. A proposal
    // that already has a folder is returned unchanged.
    const struct {
        QString proposed;
        QString filter;
        QString start;
    } cases[] = {
        {QStringLiteral("二月.xls"), xls, used + QStringLiteral("/二月.xls")},
        {QString(), xls, used},
        {QStringLiteral("清单.pdf"), pdf, QDir(documents).filePath(QStringLiteral("清单.pdf"))},  // another kind
        {QStringLiteral("/srv/备份/a.db"), QStringLiteral("SQLite 数据库 (*.db)"), QStringLiteral("/srv/备份/a.db")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveDialogStart(c.proposed, c.filter), c.start) << c.proposed.toStdString();

    // A remembered folder that is gone no longer counts.
    ASSERT_TRUE(QDir(used).removeRecursively());
    EXPECT_EQ(SaveDialogStart(QStringLiteral("二月.xls"), xls), QDir(documents).filePath(QStringLiteral("二月.xls")));
    // The kind is the extension of the filter's first pattern: from "Excel文件(*.xls);;CSV 文件
    // (*.csv)" it is "xls". An empty filter gives an empty kind.
    EXPECT_EQ(SaveFileKind(QStringLiteral("Excel文件(*.xls);;CSV 文件 (*.csv)")), QStringLiteral("xls"));
    EXPECT_EQ(SaveFileKind(QString()), QString());
}

// The real dialog opens in the remembered folder and remembers the next one.
TEST(QtDialogService, SaveDialogStartsInTheFolderLastUsed)
{
    // The first folder is remembered beforehand, and the dialog must open there. The user then
    // moves to the second folder, and after accepting, SaveDialogStart must point to the second
    // folder.
    QTemporaryDir first, second;
    const QString filter = QStringLiteral("PDF 文件 (*.pdf)");
    RememberSaveFolder(first.filePath(QStringLiteral("x.pdf")), filter);
    QtDialogService service;
    QString openedIn;
    whenModalOpens([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // Both sides are compared as absolute paths.
        openedIn = dialog->directory().absolutePath();
        dialog->setDirectory(second.path());
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QStringLiteral("列表.pdf"));
        QTest::keyClick(dialog->findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    });
    EXPECT_EQ(service.getSaveFileName(nullptr, "导出PDF", QStringLiteral("列表.pdf"), filter),
              second.filePath(QStringLiteral("列表.pdf")));
    EXPECT_EQ(openedIn, QDir(first.path()).absolutePath());
    EXPECT_EQ(SaveDialogStart(QStringLiteral("b.pdf"), filter), second.filePath(QStringLiteral("b.pdf")));
}

}  // namespace
