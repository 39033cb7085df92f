/*
 * Tests ProfileFile::read, write and append on INI-style files in a fresh temporary folder for
 * each test. Reads match sections and keys case-insensitively and accept GBK, UTF-8 with a BOM and
 * UTF-16 with a BOM, under CRLF or LF line ends. A file that cannot be decoded reads as missing.
 * Writes change only the lines they target, keep the file's encoding and mode, and turn every line
 * end into CRLF. A write that is refused or fails leaves the old file as it was, with no temporary
 * beside it. The checks compare raw bytes and folder listings through the helpers below.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

#include <QStringEncoder>

#include "platform/text/Gbk.h"
#include "platform/text/ProfileFile.h"

namespace {

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file
// never compares equal to expected content, even to empty content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Truncates the file so a shorter content fully replaces what an earlier case left there.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Raw UTF-16 in the machine's byte order, 2 bytes per QChar, with no byte-order mark.
QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Takes in hidden and system entries, so any temporary file a write leaves behind is listed.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// QTemporaryDir removes its folder when the fixture is destroyed, so every test starts with an
// empty folder.
class ProfileFileTest : public ::testing::Test {
protected:
    QString file(const QString& name = QStringLiteral("SysConfig.ini")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The lines of a settings file as the companion program may leave it.
QString sampleText()
{
    // Each line tests one reading rule: spaces around a key or value are trimmed, quotes around a
    // value are removed but the spaces inside them are kept, a value may itself hold '=', a line
    // with no '=' is not a key, and a second section whose name differs only in case is ignored.
    return QStringLiteral("; written by hand\n"
                          "[System]\n"
                          "UserId=admin\n"
                          "  GouFsh = 110101 \n"
                          "GouFmc=北京发票有限公司\n"
                          "Empty=\n"
                          "Quoted=\"  spaced \"\n"
                          "Formula=a=b\n"
                          "NoEquals\n"
                          "[system]\n"
                          "Later=second section of the same name\n"
                          "[Other]\n"
                          "UserId=other\n");
}

struct ReadCase {
    const char* section;
    const char* key;
    bool found;
    QString value;
};

TEST_F(ProfileFileTest, ReadsKeysOfEveryLayout)
{
    const ReadCase cases[] = {
        {"System", "UserId", true, "admin"},  {"SYSTEM", "userid", true, "admin"},
        {"system", "GOUFSH", true, "110101"}, {"System", "GouFmc", true, QStringLiteral("北京发票有限公司")},
        {"System", "Empty", true, ""},        {"System", "Quoted", true, "  spaced "},
        {"System", "Formula", true, "a=b"},   {"System", "NoEquals", false, ""},
        {"System", "Later", false, ""},  // only the first section of a name counts
        {"Other", "UserId", true, "other"},   {"Other", "GouFsh", false, ""},
        {"Missing", "UserId", false, ""},     {"System", "Missing", false, ""},
    };
    // The same text is written in three layouts. The two without a BOM are stored as GBK bytes,
    // and the BOM layout as UTF-8.
    const struct {
        const char* name;
        const char* eol;
        bool utf8Bom;
    } layouts[] = {{"CRLF", "\r\n", false}, {"LF", "\n", false}, {"UTF-8 with BOM", "\r\n", true}};

    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        QString text = sampleText();
        // For the LF layout this replacement changes nothing.
        text.replace(QLatin1String("\n"), QLatin1String(layout.eol));
        writeBytes(file(), layout.utf8Bom ? "\xEF\xBB\xBF" + text.toUtf8() : Gbk::fromUnicode(text));
        for (const ReadCase& c : cases) {
            SCOPED_TRACE(std::string(c.section) + "/" + c.key);
            // found starts at the opposite of the expected value, so the check proves read sets it
            // in both directions.
            bool found = !c.found;
            EXPECT_EQ(ProfileFile::read(file(), c.section, c.key, &found), c.value);
            EXPECT_EQ(found, c.found);
        }
    }
}

TEST_F(ProfileFileTest, UnreadableFilesReadAsMissing)
{
    QByteArray binary;
    // 7919 is odd, so i * 7919 mod 256 runs through all 256 byte values in every block of 256 (i =
    // 1 gives 239); 4096 bytes make 16 such blocks.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) % 256));
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"binary", binary},
        {"utf-16 without a mark", utf16(QStringLiteral("[System]\r\nUserId=admin\r\n"))},
        {"utf-32", QByteArray("\xFF\xFE\0\0[\0\0\0", 8)},
        {"nul bytes", QByteArray(100, '\0')},
    };
    // Each content here must read as missing: found must come back false and the value empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), c.content);
        bool found = true;
        EXPECT_EQ(ProfileFile::read(file(), "System", "UserId", &found), QString());
        EXPECT_FALSE(found);
    }
    // found is set to true before each call, so only read itself can turn it false.
    bool found = true;
    EXPECT_TRUE(ProfileFile::read(file("absent.ini"), "System", "UserId", &found).isEmpty());
    EXPECT_FALSE(found);
    found = true;
    // A folder path must read as missing, like a file that does not exist.
    EXPECT_TRUE(ProfileFile::read(dir.path(), "System", "UserId", &found).isEmpty());  // a folder
    EXPECT_FALSE(found);
}

TEST_F(ProfileFileTest, WriteCreatesFileWithCrlfAndGbkBytes)
{
    QString error;
    ASSERT_TRUE(ProfileFile::write(file(), "System", "UserId", "admin", &error)) << error.toStdString();
    ASSERT_TRUE(ProfileFile::write(file(), "Buyer", "GouFmc", QStringLiteral("发票公司"), &error));
    // The writer creates the file and adds the second section right after the first, with no blank
    // line between them, each line ending in CRLF and the value in GBK.
    EXPECT_EQ(readBytes(file()), QByteArray("[System]\r\nUserId=admin\r\n"
                                            "[Buyer]\r\nGouFmc=\xB7\xA2\xC6\xB1\xB9\xAB\xCB\xBE\r\n"));
    EXPECT_EQ(ProfileFile::read(file(), "buyer", "goufmc"), QStringLiteral("发票公司"));
    EXPECT_EQ(entries(dir.path()), QStringList{"SysConfig.ini"});  // no temporary left behind
}

TEST_F(ProfileFileTest, WriteChangesOnlyItsOwnLine)
{
    // Holds what the writer must leave byte for byte: a comment with GBK bytes, blank lines, an
    // indented text line that is not a key, a section of invalid bytes, and a last line with no
    // line end.
    const QByteArray before = "; comment \xB7\xA2\xC6\xB1 kept as it is\r\n"
                              "\r\n"
                              "[System]\r\n"
                              "UserId = admin\r\n"
                              "  # not a key, just text\r\n"
                              "Email=a@b.c\r\n"
                              "\r\n"
                              "[Unknown]\r\n"
                              "x=\xFF\xFE raw bytes\r\n"
                              "trailing line without newline";
    const struct {
        const char* name;
        const char* section;
        const char* key;
        QString value;
        QByteArray after;
        QString readBack;
    } cases[] = {
        {"existing key, other case keeps its spelling", "SYSTEM", "userid", QStringLiteral("张三"),
         QByteArray(before).replace("UserId = admin", "UserId=\xD5\xC5\xC8\xFD"), QStringLiteral("张三")},
        {"new key goes after the section's last entry", "system", "Port", "110",
         QByteArray(before).replace("Email=a@b.c\r\n", "Email=a@b.c\r\nPort=110\r\n"), "110"},
        {"new section is appended", "Soft", "Name", "x", before + "\r\n[Soft]\r\nName=x\r\n", "x"},
        {"empty value", "System", "Email", "", QByteArray(before).replace("Email=a@b.c", "Email="), ""},
        {"line breaks stay inside the one line", "System", "Email", "a\r\nb\nc",
         QByteArray(before).replace("Email=a@b.c", "Email=a b c"), "a b c"},
        {"a value ends at a NUL; the file stays readable", "System", "Email", QStringLiteral("123") + QChar(0) + "x",
         QByteArray(before).replace("Email=a@b.c", "Email=123"), "123"},
    };
    // In the first case the key keeps its spelling from the file and loses the spaces around '='.
    // A new key goes before the blank line that ends its section. A line break in a value becomes
    // one space, a CRLF pair counting as one. A NUL in a value cuts the value there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), before);
        QString error;
        ASSERT_TRUE(ProfileFile::write(file(), c.section, c.key, c.value, &error)) << error.toStdString();
        // The writer always ends the last line with CRLF, so an expected tail without one gets it
        // here.
        QByteArray expected = c.after;
        if (!expected.endsWith("\r\n"))
            expected += "\r\n";
        EXPECT_EQ(readBytes(file()), expected);
        // Reading back uses the same names the write used, in whatever case they were given.
        EXPECT_EQ(ProfileFile::read(file(), c.section, c.key), c.readBack);
    }
}

TEST_F(ProfileFileTest, LfFileIsRewrittenWithCrlf)
{
    writeBytes(file(), "[System]\nUserId=admin\n; note\n");
    ASSERT_TRUE(ProfileFile::write(file(), "System", "UserId", "guest"));
    // Every line end is rewritten as CRLF, including those of lines the write did not touch.
    EXPECT_EQ(readBytes(file()), QByteArray("[System]\r\nUserId=guest\r\n; note\r\n"));
}

TEST_F(ProfileFileTest, Utf8FileWithBomStaysUtf8)
{
    writeBytes(file(), "\xEF\xBB\xBF[System]\r\nName=\xE5\x8F\x91\r\n");
    EXPECT_EQ(ProfileFile::read(file(), "System", "Name"), QStringLiteral("发"));
    ASSERT_TRUE(ProfileFile::write(file(), "System", "Name", QStringLiteral("票")));
    // The BOM is kept and the new value is written as UTF-8, not GBK.
    EXPECT_EQ(readBytes(file()), QByteArray("\xEF\xBB\xBF[System]\r\nName=\xE7\xA5\xA8\r\n"));
}

// Windows editors and profile routines keep such a file in UTF-16: it is
// read as such and written back in its own encoding and byte order.
TEST_F(ProfileFileTest, Utf16FileWithBomStaysUtf16)
{
    const QString before = QStringLiteral("[System]\r\nUserId=admin\r\n; 注释\r\n[Buyer]\r\nGouFmc=发票公司\r\n");
    const QString after = QStringLiteral("[System]\r\nUserId=管理员\r\n; 注释\r\n[Buyer]\r\nGouFmc=发票公司\r\n");
    for (const auto order : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        SCOPED_TRACE(order == QStringConverter::Utf16LE ? "LE" : "BE");
        const QByteArray bom = order == QStringConverter::Utf16LE ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        writeBytes(file(), bom + QStringEncoder(order).encode(before));
        EXPECT_EQ(ProfileFile::read(file(), "buyer", "GouFmc"), QStringLiteral("发票公司"));
        QString error;
        ASSERT_TRUE(ProfileFile::write(file(), "System", "UserId", QStringLiteral("管理员"), &error))
            << error.toStdString();
        // Each byte order is kept with its own BOM, and the comment line holding Chinese comes
        // back unchanged.
        EXPECT_EQ(readBytes(file()), bom + QStringEncoder(order).encode(after));
        EXPECT_EQ(ProfileFile::read(file(), "System", "UserId"), QStringLiteral("管理员"));
    }
}

TEST_F(ProfileFileTest, SeveralEntriesAppendedAtOnceFollowTheSectionsLastEntryInOrder)
{
    // Duplicate keys are allowed. append adds every pair in its given order and never merges with
    // or replaces an entry that has the same key.
    const ProfileFile::KeyValues entries = {{"20261216 08:05:09", QStringLiteral("一")},
                                            {"20261216 08:05:09", QStringLiteral("二")},
                                            {"20261216 08:05:10", "three"}};
    const QByteArray added = Gbk::fromUnicode(QStringLiteral("20261216 08:05:09=一\r\n"
                                                             "20261216 08:05:09=二\r\n"
                                                             "20261216 08:05:10=three\r\n"));
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"no file", {}, "[Log]\r\n" + added},
        {"other section only", "[A]\r\nk=v\r\n", "[A]\r\nk=v\r\n[Log]\r\n" + added},
        {"section with the same key, then another section", "[Log]\r\n20261216 08:05:09=old\r\n\r\n[B]\r\nx=1\r\n",
         "[Log]\r\n20261216 08:05:09=old\r\n" + added + "\r\n[B]\r\nx=1\r\n"},
    };
    for (const auto& c : cases) {
        // Removing the file first lets the "no file" case start without one.
        QFile::remove(file());
        if (!c.before.isEmpty())
            writeBytes(file(), c.before);
        QString error;
        // In the last case the new lines go after the old entry and before the blank line that
        // precedes [B].
        ASSERT_TRUE(ProfileFile::append(file(), "Log", entries, &error)) << c.name << error.toStdString();
        EXPECT_EQ(readBytes(file()), c.after) << c.name;
    }
    const QByteArray before = readBytes(file());
    // A key of a single space counts as empty. One such key refuses the whole append, so nothing
    // is added.
    EXPECT_FALSE(ProfileFile::append(file(), "Log", ProfileFile::KeyValues{{"ok", "1"}, {" ", "2"}}));
    EXPECT_EQ(readBytes(file()), before) << "an entry refused: none of them is written";
}

TEST_F(ProfileFileTest, FileInUnknownEncodingIsNeverWrittenOver)
{
    const QByteArray utf32("\xFF\xFE\0\0[\0\0\0S\0\0\0]\0\0\0", 16);
    const QByteArray bareUtf16 = utf16(QStringLiteral("[System]\r\nUserId=admin\r\n"));
    // A file with a UTF-32 mark, or UTF-16 without a mark, cannot be decoded. Both write and
    // append must refuse it and leave every byte as it was.
    for (const QByteArray& content : {utf32, bareUtf16}) {
        writeBytes(file(), content);
        QString error;
        EXPECT_FALSE(ProfileFile::write(file(), "System", "UserId", "guest", &error));
        EXPECT_TRUE(error.contains(QStringLiteral("编码"))) << error.toStdString();
        EXPECT_EQ(readBytes(file()), content);
        EXPECT_FALSE(ProfileFile::append(file(), "System", "Log", "x"));
        EXPECT_EQ(readBytes(file()), content);
    }
}

TEST_F(ProfileFileTest, NewFileIsTheOwnersAloneAnExistingOneKeepsItsMode)
{
    ASSERT_TRUE(ProfileFile::write(file(), "Email", "Password", "secret"));
    // A new file, which here holds a password, gets read and write for the owner alone and nothing
    // for group or others.
    EXPECT_EQ(QFile::permissions(file()) & 0x7777,  // owner, user, group and other bits
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                        | QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(file(), shared));
    ASSERT_TRUE(ProfileFile::write(file(), "Email", "Password", "other"));
    // After a rewrite the mode set on the existing file must still hold, so whatever replaces the
    // file must carry the old mode over.
    EXPECT_EQ(QFile::permissions(file()) & 0x7777, shared);
}

TEST_F(ProfileFileTest, FailedWriteReportsAndLeavesNothingBehind)
{
    writeBytes(file("plain"), "not a folder");
    // One parent is a regular file and the other is a chain of missing folders; neither may create
    // anything or touch the plain file.
    const QString targets[] = {file("plain") + "/SysConfig.ini", file("no/such/folder/SysConfig.ini")};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        QString error;
        EXPECT_FALSE(ProfileFile::write(target, "System", "UserId", "admin", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(entries(dir.path()), QStringList{"plain"});
        EXPECT_EQ(readBytes(file("plain")), QByteArray("not a folder"));
    }
}

// A full disk, simulated with a file size limit (works for root too, which
// ignores read-only folders): the old file must survive unchanged.
TEST_F(ProfileFileTest, WriteThatRunsOutOfSpaceKeepsTheOldFile)
{
    const QByteArray before = "[System]\r\nUserId=admin\r\n";
    // The old content is 24 bytes, 8 + 2 + 12 + 2, which is under the 64-byte limit set below.
    writeBytes(file(), before);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    // The new line alone is 7 + 200 + 2 = 209 bytes, far over 64, so the write must fail part way
    // and report it.
    const bool written = ProfileFile::write(file(), "System", "Remark", QString(200, QChar('x')), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(file()), before);
    // Only the original file remains; no partly written temporary is left beside it.
    EXPECT_EQ(entries(dir.path()), QStringList{"SysConfig.ini"});
}

TEST_F(ProfileFileTest, WriteRefusesEmptyNamesAndNamesWithNul)
{
    QString error;
    EXPECT_FALSE(ProfileFile::write(file(), "", "Key", "v", &error));
    EXPECT_FALSE(ProfileFile::write(file(), "System", " ", "v", &error));
    // Both refusals happen before anything is created.
    EXPECT_FALSE(QFile::exists(file()));
    // A NUL in a name: refused, the file as it was.
    writeBytes(file(), "[System]\r\nUserId=admin\r\n");
    // A NUL in a section or key name refuses the write, whereas a NUL in a value only cuts the
    // value short.
    for (const auto& [section, key] : {std::pair{QStringLiteral("Sys") + QChar(0), QStringLiteral("K")},
                                       std::pair{QStringLiteral("System"), QChar(0) + QStringLiteral("UserId")}}) {
        error.clear();
        EXPECT_FALSE(ProfileFile::write(file(), section, key, "v", &error));
        EXPECT_TRUE(error.contains("空字符")) << error.toStdString();
    }
    EXPECT_EQ(readBytes(file()), "[System]\r\nUserId=admin\r\n");
}

TEST_F(ProfileFileTest, SeveralKeysGoIntoOneReplacement)
{
    const QByteArray before = "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n";
    writeBytes(file(), before);
    QString error;
    // One empty name refuses the whole list.
    EXPECT_FALSE(ProfileFile::write(file(), "A", {{"new", "a"}, {" ", "b"}}, &error));
    EXPECT_EQ(readBytes(file()), before);

    // "X" matches the existing "x" regardless of case and keeps the file's spelling; the new keys
    // follow in order before the blank line, and the whole change is a single replacement of the
    // file.
    ASSERT_TRUE(ProfileFile::write(file(), "A", {{"X", "10"}, {"new1", "一"}, {"new2", "b"}}, &error))
        << error.toStdString();
    EXPECT_EQ(readBytes(file()), "[A]\r\nx=10\r\nnew1=" + Gbk::fromUnicode("一") + "\r\nnew2=b\r\n\r\n[B]\r\ny=2\r\n");
    EXPECT_EQ(entries(dir.path()), QStringList{"SysConfig.ini"});
}

}  // namespace
