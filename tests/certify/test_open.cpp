// Opening the certification program and its companion programs, with the
// shell recorded.

#include "CertFixture.h"

#include "certify/CertOpen.h"
#include "certify/InvoiceCheckFrmU.h"

namespace {

// SetUp installs the scripted dialogs and the recording shell as the global services, sets
// AppPath, where companion programs are looked for, and resets BuyerInfo. TearDown removes the
// services and restores both globals.
class OpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialogService::setInstance(&dialogs);
        ShellServices::setInstance(&shell);
        shell.dialogs = &dialogs;
        // The previous AppPath is kept so TearDown can put it back.
        m_appPath = AppPath;
        AppPath = QStringLiteral("/opt/fprz/");
        BuyerInfo = TBuyerInfo();
    }
    void TearDown() override
    {
        ShellServices::setInstance(nullptr);
        DialogService::setInstance(nullptr);
        AppPath = m_appPath;
        BuyerInfo = TBuyerInfo();
    }
    ScriptedDialogService dialogs;
    RecordingShell shell;

private:
    QString m_appPath;
};

// In every case that starts the program, the main program opens first, and the cwd becomes its
// folder, trailing separator included. Types 4 and 24 each need their own companion under AppPath:
// another program's companion does not count. A companion already found by window lookup is not
// started again. A missing companion still leaves the main program opened.
TEST_F(OpenTest, ByTypeCode)
{
    const QString program = QStringLiteral("/opt/Korvane/KV_WSRZ/kv_wsrz.exe");
    const QString confirm = QStringLiteral("/opt/fprz/AutoConfirm.exe");
    const QString henan = QStringLiteral("/opt/fprz/AutoRZ_HeN.exe");
    const QString confirmWindow = QStringLiteral("TMain_frm|航天信息发票认证自动确认模块");
    const QString henanWindow = QStringLiteral("TMain_frm|集中认证_河南航天金穗");
    const struct Case {
        const char* name;
        QString type;
        QString program;
        QStringList files;          // what exists
        ShellServices::WindowId window;
        QStringList opened;
        QString cwd;                // after the operation
        QStringList lookedFor;
        QString box;                // "" none
        QString caption;
        CertOpenResult result;
    } cases[] = {
        {"web site", "21", program, {program}, 0, {}, "/fprz-test-cwd", {},
         "请从IE中打开认证网页！", "提示", CertOpenResult::WebSite},
        {"missing program", "5", program, {}, 0, {}, "/fprz-test-cwd", {},
         "未能找到对应的认证软件,请在系统设置中检查配置是否正确!", "警告", CertOpenResult::ProgramMissing},
        {"type 5", "5", program, {program}, 0, {program}, "/opt/Korvane/KV_WSRZ/", {}, "", "",
         CertOpenResult::Started},
        {"empty type", "", program, {program}, 0, {program}, "/opt/Korvane/KV_WSRZ/", {}, "", "",
         CertOpenResult::Started},
        {"type 4 with companion", "4", program, {program, confirm}, 0, {program, confirm}, "/opt/Korvane/KV_WSRZ/",
         {confirmWindow}, "", "", CertOpenResult::Started},
        {"type 4 companion running", "4", program, {program, confirm}, 42, {program}, "/opt/Korvane/KV_WSRZ/",
         {confirmWindow}, "", "", CertOpenResult::CompanionRunning},
        {"type 4 without companion", "4", program, {program}, 0, {program}, "/opt/Korvane/KV_WSRZ/", {},
         "未能找到对应的航信认证确认软件,请联系软件供应商!", "警告", CertOpenResult::CompanionMissing},
        {"type 24 with companion", "24", program, {program, henan}, 0, {program, henan}, "/opt/Korvane/KV_WSRZ/",
         {henanWindow}, "", "", CertOpenResult::Started},
        {"type 24 companion running", "24", program, {program, henan}, 7, {program}, "/opt/Korvane/KV_WSRZ/",
         {henanWindow}, "", "", CertOpenResult::CompanionRunning},
        {"type 24 without companion", "24", program, {program, confirm}, 0, {program}, "/opt/Korvane/KV_WSRZ/", {},
         "未能找到对应的河南航天金穗认证导入软件,请联系软件供应商!", "警告", CertOpenResult::CompanionMissing},
        {"no folder", "5", "kv_wsrz.exe", {"kv_wsrz.exe"}, 0, {"kv_wsrz.exe"}, "/fprz-test-cwd", {}, "", "",
         CertOpenResult::Started},
        {"written on Windows", "5", "D:\\Korvane\\kv_wsrz.exe", {"D:\\Korvane\\kv_wsrz.exe"}, 0,
         {"D:\\Korvane\\kv_wsrz.exe"}, "D:\\Korvane\\", {}, "", "", CertOpenResult::Started},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh shell, and the assignment also resets its dialogs pointer, so it
        // is set again.
        shell = RecordingShell();
        shell.dialogs = &dialogs;
        dialogs.clear();
        for (const QString& f : c.files)
            shell.addFile(f);
        shell.receiverWindow = c.window;
        BuyerInfo.SoftType = c.type;
        BuyerInfo.RenZhenSoft = c.program;
        // A fresh owner per case lets the check confirm that the box was parented to the widget
        // passed in.
        QWidget owner;
        // Without a folder in the program path, the cwd keeps the shell's starting value. A
        // Windows path keeps its backslash folder.
        EXPECT_EQ(OpenCertificationProgram(&owner), c.result) << c.name;
        EXPECT_EQ(shell.opened, c.opened) << c.name;
        EXPECT_EQ(shell.cwd, c.cwd) << c.name;
        EXPECT_EQ(shell.lookedFor, c.lookedFor) << c.name;
        if (c.box.isEmpty()) {
            EXPECT_TRUE(dialogs.shown().isEmpty()) << c.name;
        } else {
            ASSERT_EQ(dialogs.shown().size(), 1) << c.name;
            EXPECT_EQ(dialogs.shown()[0].text, c.box) << c.name;
            EXPECT_EQ(dialogs.shown()[0].caption, c.caption) << c.name;
            EXPECT_EQ(dialogs.shown()[0].parent, &owner) << c.name;
        }
    }
}

// Each press of BitBtn5 opens the program again: two clicks give two identical entries and no box.
TEST_F(OpenTest, ButtonStartsTheProgramEachTimeItIsPressed)
{
    BuyerInfo.SoftType = QStringLiteral("5");
    BuyerInfo.RenZhenSoft = QStringLiteral("/opt/Korvane/kv_wsrz.exe");
    shell.addFile(BuyerInfo.RenZhenSoft);
    TInvoiceCheckfrm w(nullptr);
    click(&w, "BitBtn5");
    click(&w, "BitBtn5");
    EXPECT_EQ(shell.opened, QStringList(2, BuyerInfo.RenZhenSoft));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

}  // namespace
