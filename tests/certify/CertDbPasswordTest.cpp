// The certification database password setting.

#include "CertFixture.h"

#include <QTemporaryDir>

#include "platform/text/ProfileFile.h"

namespace {

TEST(CertDbPasswordTest, DefaultUntilTheSettingsFileHoldsOneAsDigitText)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("SysConfig.ini"));
    // A leftover value is set first, so the next check shows that loading with no settings file
    // puts back the default rather than keeping what was set before.
    SetCertDbPassword(QStringLiteral("left over"));
    LoadCertDbPassword(ini);
    EXPECT_EQ(CertDbPassword(), QStringLiteral("qmbr_vlex7316")) << "no file";

    // A BuyerInfo section holding only another key still leaves the default: only the
    // CertDbPassword key is read.
    ASSERT_TRUE(ProfileFile::write(ini, QStringLiteral("BuyerInfo"), QStringLiteral("RenZhenDb"), QStringLiteral("x")));
    LoadCertDbPassword(ini);
    EXPECT_EQ(CertDbPassword(), QStringLiteral("qmbr_vlex7316")) << "no key";

    ASSERT_TRUE(ProfileFile::write(ini, QStringLiteral("BuyerInfo"), QStringLiteral("CertDbPassword"),
                                   EncodePsd(QStringLiteral("s3cret密"))));
    LoadCertDbPassword(ini);
    EXPECT_EQ(CertDbPassword(), QStringLiteral("s3cret密"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw file bytes are searched, so this checks what EncodePsd wrote, not what loading
    // returns.
    EXPECT_FALSE(f.readAll().contains("s3cret")) << "not kept in the clear";
    // Puts the default back so later tests in the same process do not inherit the password set
    // here.
    SetCertDbPassword(QString::fromLatin1(DefaultCertDbPassword));
}

}  // namespace
