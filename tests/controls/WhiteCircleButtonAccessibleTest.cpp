/*
 * Tests what TWhiteCircleButton reports through Qt accessibility. Its name, role and shortcut are
 * compared with a QPushButton of the same caption. Its states are checked as it is disabled,
 * hidden, pressed, grouped or focused, along with its screen bounds, its parent and its press
 * action. SetUp builds a host widget with visual styles off. The state and action tests show the
 * host and wait for it to become active before changing anything.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "controls/WhiteCircleButton.h"

namespace {

QAccessibleInterface* accessibleOf(QWidget* w)
{
    return QAccessible::queryAccessibleInterface(w);
}

class ButtonAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ButtonStyleEngine::SetVisualStyles(false);
        host = std::make_unique<QWidget>();
        host->resize(300, 160);
    }
    void TearDown() override { host.reset(); }
    // Creates a 137 by 97 button as a child of the host, which owns it; tests that hold it in a
    // unique_ptr delete it before the host goes.
    TWhiteCircleButton* button(const QString& caption)
    {
        auto* b = new TWhiteCircleButton(host.get());
        b->setGeometry(40, 30, 137, 97);
        b->SetCaption(caption);
        return b;
    }
    void show()
    {
        host->show();
        host->activateWindow();
        // The host must be the active window before a button can take the focus; a window that
        // never becomes active fails the test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }

    std::unique_ptr<QWidget> host;
};

// The same caption on a Qt push button is the reference for what a
// button's name and key read like to a screen reader.
TEST_F(ButtonAccessibleTest, NameRoleAndKeyAreThoseOfAQtButtonWithTheSameCaption)
{
    // The captions cover a mnemonic after Chinese text, a leading mnemonic, an escaped && that is
    // no mnemonic, no mnemonic at all, a trailing & and an empty caption.
    for (const QString caption : {"系统设置(&S)", "发票维护(&Q)", "&Save", "Fish && Chips", "plain", "ends in &", ""}) {
        SCOPED_TRACE(caption.toStdString());
        TWhiteCircleButton* ours = button(caption);
        auto* reference = new QPushButton(caption, host.get());
        QAccessibleInterface* a = accessibleOf(ours);
        QAccessibleInterface* r = accessibleOf(reference);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->role(), r->role());
        EXPECT_EQ(a->text(QAccessible::Name), r->text(QAccessible::Name));
        EXPECT_EQ(a->text(QAccessible::Accelerator), r->text(QAccessible::Accelerator));
        EXPECT_EQ(a->object(), ours);
    }
    // A name given on purpose wins over the caption.
    TWhiteCircleButton* named = button("发票接收(&G)");
    named->setAccessibleName("接收");
    EXPECT_EQ(accessibleOf(named)->text(QAccessible::Name), "接收");
}

TEST_F(ButtonAccessibleTest, StatesFollowTheButton)
{
    struct Case {
        const char* what;
        std::function<void(TWhiteCircleButton*)> apply;  // on the shown button
        bool disabled, invisible, focusable, focused, pressed, checkable, checked;
    };
    // The flags after each action are, in order: disabled, invisible, focusable, focused, pressed,
    // checkable, checked.
    const QList<Case> cases = {
        {"at rest", [](TWhiteCircleButton*) {}, false, false, false, false, false, false, false},
        {"disabled", [](TWhiteCircleButton* b) { b->setEnabled(false); }, true, false, false, false, false, false,
         false},
        {"hidden", [](TWhiteCircleButton* b) { b->hide(); }, false, true, false, false, false, false, false},
        {"held by the mouse", [](TWhiteCircleButton* b) { QTest::mousePress(b, Qt::LeftButton, {}, QPoint(10, 10)); },
         false, false, false, false, true, false, false},
        {"latched in a group",
         [](TWhiteCircleButton* b) {
             // A nonzero group index makes the button checkable, and SetDown then reports it as
             // both pressed and checked.
             b->SetGroupIndex(1);
             b->SetDown(true);
         },
         false, false, false, false, true, true, true},
        {"in a group, up", [](TWhiteCircleButton* b) { b->SetGroupIndex(1); }, false, false, false, false, false, true,
         false},
        {"taking the focus",
         [](TWhiteCircleButton* b) {
             // The button reports focusable only once a strong focus policy is set; at rest it
             // reports neither flag.
             b->setFocusPolicy(Qt::StrongFocus);
             b->setFocus();
         },
         false, false, true, true, false, false, false},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new button for each case, deleted at the end of the iteration, so no state carries
        // over between cases.
        std::unique_ptr<TWhiteCircleButton> b(button("发票认证(&S)"));
        b->show();
        c.apply(b.get());
        const QAccessible::State s = accessibleOf(b.get())->state();
        EXPECT_EQ(bool(s.disabled), c.disabled);
        EXPECT_EQ(bool(s.invisible), c.invisible);
        EXPECT_EQ(bool(s.focusable), c.focusable);
        EXPECT_EQ(bool(s.focused), c.focused);
        EXPECT_EQ(bool(s.pressed), c.pressed);
        EXPECT_EQ(bool(s.checkable), c.checkable);
        EXPECT_EQ(bool(s.checked), c.checked);
    }
}

TEST_F(ButtonAccessibleTest, BoundsAreTheButtonsOnTheScreen)
{
    TWhiteCircleButton* b = button("发票接收(&G)");
    show();
    QAccessibleInterface* a = accessibleOf(b);
    // The rectangle is in screen coordinates, so its top-left is the button's origin mapped to
    // global.
    EXPECT_EQ(a->rect(), QRect(b->mapToGlobal(QPoint(0, 0)), QSize(137, 97)));
    EXPECT_EQ(a->parent(), accessibleOf(host.get()));
    EXPECT_GE(a->parent()->indexOfChild(a), 0);
}

TEST_F(ButtonAccessibleTest, PressActionClicksLikeTheMouse)
{
    struct Case {
        const char* what;
        bool enabled;
        int groupIndex;
        int clicks;
        bool downAfter;
    };
    // A disabled button ignores the action, and a grouped one stays down after the click.
    const QList<Case> cases = {
        {"plain", true, 0, 1, false},
        {"disabled", false, 0, 0, false},
        {"in a group: latches", true, 2, 1, true},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TWhiteCircleButton> b(button("发票维护(&Q)"));
        b->show();
        b->SetGroupIndex(c.groupIndex);
        b->setEnabled(c.enabled);
        QSignalSpy clicked(b.get(), &TWhiteCircleButton::clicked);
        QAccessibleActionInterface* action = accessibleOf(b.get())->actionInterface();
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        // The key binding is Alt plus the mnemonic letter from the caption's (&Q), in the
        // platform's own notation.
        EXPECT_EQ(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                  QStringList{QKeySequence(Qt::ALT | Qt::Key_Q).toString(QKeySequence::NativeText)});
        action->doAction(QAccessibleActionInterface::pressAction());
        // The click comes once the caller's request has returned.
        EXPECT_EQ(clicked.count(), 0);
        // The wait lets the event loop deliver the queued click.
        QTest::qWait(20);
        EXPECT_EQ(clicked.count(), c.clicks);
        EXPECT_EQ(b->Down(), c.downAfter);
    }
}

}  // namespace
