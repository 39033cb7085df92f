/*
 * Tests reading and writing GBK-encoded INI files in a temporary folder. ReadIniValue returns the
 * default only when the file, section or key is missing or unreadable. WriteIniValue creates a
 * file only when asked to, and it throws AppError when the path cannot be written. SaveIniValue
 * reports failure by returning false without showing any dialog.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/IniValues.h"
#include "platform/AppError.h"
#include "platform/text/Gbk.h"
#include "support/WithDialogs.h"

TEST(IniValues, ReadGivesDefaultOnlyWhenMissing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("SysConfig.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is written as GBK bytes with CRLF line ends and a ";" comment line, so the reader
    // must decode GBK and skip comments.
    f.write(
        Gbk::fromUnicode("; note\r\n[BuyerInfo]\r\nGouFMc=某某有限公司\r\nGouFEmail=\r\n[System]\r\nUserId=张三\r\n"));
    f.close();

    // The default "dflt" may appear only where something is absent; a present key with an empty
    // value must come back empty.
    const struct {
        QString file, section, key, expected;
    } cases[] = {
        {file, "BuyerInfo", "GouFMc", "某某有限公司"},
        {file, "buyerinfo", "goufmc", "某某有限公司"},  // names without regard to case
        {file, "BuyerInfo", "GouFEmail", ""},           // present but empty: not the default
        {file, "BuyerInfo", "GouFsh", "dflt"},
        {file, "Nowhere", "GouFMc", "dflt"},
        {file, "System", "UserId", "张三"},
        {dir.filePath("missing.ini"), "BuyerInfo", "GouFMc", "dflt"},
        {dir.path(), "BuyerInfo", "GouFMc", "dflt"},  // a folder cannot be read
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ReadIniValue(c.file, c.section, c.key, "dflt"))
            << c.section.toStdString() << "/" << c.key.toStdString();
}

TEST(IniValues, WriteHonoursTheCreateFlagAndRaisesFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("SendError.log");

    // With the create flag off and no file present, the write returns false and leaves nothing on
    // disk.
    EXPECT_FALSE(WriteIniValue(file, "1234567890", "Reason", "x", false));
    EXPECT_FALSE(QFileInfo::exists(file));

    EXPECT_TRUE(WriteIniValue(file, "1234567890", "Reason", "税号不符", true));
    // Once the first write has created the file, a write with the flag off adds a second key to
    // the same section.
    EXPECT_TRUE(WriteIniValue(file, "1234567890", "Seller", "甲公司", false));  // the file exists now
    EXPECT_EQ("税号不符", ReadIniValue(file, "1234567890", "Reason", ""));
    EXPECT_EQ("甲公司", ReadIniValue(file, "1234567890", "Seller", ""));

    // A file beneath a plain file cannot be written.
    const QString impossible = file + "/x.ini";
    EXPECT_THROW(WriteIniValue(impossible, "S", "K", "v", true), AppError);
    EXPECT_EQ("税号不符", ReadIniValue(file, "1234567890", "Reason", ""));
}

TEST_F(WithDialogs, SaveIniValueFailsSilently)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("SysConfig.ini");
    EXPECT_TRUE(SaveIniValue(file, "System", "UserId", "李四"));
    // Upper-case section and key names find the mixed-case ones just written.
    EXPECT_EQ("李四", ReadIniValue(file, "SYSTEM", "USERID", ""));
    EXPECT_FALSE(SaveIniValue(file + "/sub.ini", "System", "UserId", "x"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}
