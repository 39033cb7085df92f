/*
 * Tests MsgBox and RunHandler against the scripted DialogService of the WithDialogs fixture.
 * MsgBox turns kinds 0 to 4 into one message dialog with a fixed caption, icon and buttons, and
 * returns a number for the button the script picks. Other kinds show nothing and return 0.
 * RunHandler returns true when its callback finishes, and for any thrown value it shows one error
 * dialog and returns false.
 */
#include <gtest/gtest.h>

#include "common/Messages.h"
#include "platform/AppError.h"
#include "support/WithDialogs.h"

TEST_F(WithDialogs, MsgBoxKinds)
{
    using DS = DialogService;
    // Each kind is paired with the dialog it must show and the result it must return for the
    // scripted button (6, 7 or 2 for Yes, No and Cancel).
    const struct {
        int kind;
        int answer;  // scripted button, 0 = none scripted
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
    EXPECT_TRUE(RunHandler(nullptr, [&] { ++reached; }));
    EXPECT_TRUE(dialogs.shown().isEmpty());

    // The throw comes before the increment, so reached stays at 1 from the first call.
    EXPECT_FALSE(RunHandler(nullptr, [&] {
        throw AppError("无法完成操作");
        ++reached;
    }));
    EXPECT_FALSE(RunHandler(nullptr, [&] { throw std::runtime_error("plain failure"); }));
    // A thrown int carries no message, yet an error dialog with some text is still shown.
    EXPECT_FALSE(RunHandler(nullptr, [&] { throw 42; }));
    EXPECT_EQ(1, reached);
    ASSERT_EQ(3, dialogs.shown().size());
    EXPECT_EQ(ScriptedDialogService::Shown::Error, dialogs.shown()[0].kind);
    EXPECT_EQ("无法完成操作", dialogs.shown()[0].text);
    EXPECT_EQ("plain failure", dialogs.shown()[1].text);
    EXPECT_FALSE(dialogs.shown()[2].text.isEmpty());
}
