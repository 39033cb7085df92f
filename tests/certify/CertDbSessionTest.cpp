// The certification database session's texts.

#include <gtest/gtest.h>

#include "certify/CertDbSession.h"

namespace {

// The failure box names the lock folder only when the failure is about it.
TEST(CertConnectFailureText, NamesTheLockFolderWhenAccessToItFails)
{
    const QString folder = QStringLiteral("/run/user/1001/fprz/firebird-lock");
    const struct {
        const char* engine;
        bool namesFolder;
    } cases[] = {
        {"没有访问权限（Can not access lock files directory /run/user/1001/fprz/firebird-lock/）", true},
        {"没有访问权限（I/O error during \"open\" operation for file \"/srv/a.gdb\"）", true},
        {"I/O error for file \"/run/user/1001/fprz/firebird-lock/fb_init\"", true},
        {"I/O error during \"open\" operation for file \"/srv/missing.gdb\"", false},
    };
    // Each engine text must give at least two lines: the fixed failure text, then the engine's
    // message unchanged.
    for (const auto& c : cases) {
        const QString text = CertConnectFailureText(QString::fromUtf8(c.engine), folder);
        const QStringList lines = text.split(u'\n');
        ASSERT_GE(lines.size(), 2) << c.engine;
        EXPECT_EQ(lines[0], QString::fromUtf8(CertConnectFailedText));
        EXPECT_EQ(lines[1], QString::fromUtf8(c.engine));
        // Comparing against namesFolder checks both ways. A third line naming the folder must
        // appear for the permission failures and the I/O error on a file inside the lock folder,
        // and must be absent for an I/O error on an unrelated database file.
        EXPECT_EQ(lines.size() == 3 && lines[2] == QStringLiteral("认证数据库的锁文件夹：") + folder, c.namesFolder)
            << c.engine;
    }
}

}  // namespace
