/*
 * Tests how invoice files are received on SQLite and PostgreSQL. FileReceiver reads one path
 * through a ScriptedReader, whose answer for each file name is set in SetUp. It then either stores
 * the invoice and keeps a copy under the received folder by month, or moves a refused file into
 * the refused folder with a note giving the reason. The ReceivedFiles helpers are called directly
 * to check how they clean refused names and keys. RunFolderImport is checked for its per-file
 * lines, its summary line and each of its three exit codes.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "ReceiveTestSupport.h"
#include "common/Paths.h"
#include "common/ReceivedFiles.h"
#include "platform/sql/Database.h"
#include "receive/FileReceiver.h"
#include "receive/FolderImport.h"
#include "support/BackendTest.h"

namespace {

// The scripted reader is keyed by bare file name, so a name put in any subfolder reads as the same
// invoice. "again.pdf" holds the same sample as "old.ofd", so whichever comes second is a
// duplicate. A name with no entry, such as junk.pdf or notes.txt, comes back refused.
class FileReceiverTest : public InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        // A skipped or failed base setup leaves nothing to build on, so the fixture stops before
        // touching db.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The received folder sits in the database's folder; the tests compare kept paths against
        // it.
        received = QDir(db->folder()).filePath(QStringLiteral("received"));
        reader.add(QStringLiteral("old.ofd"), SampleOldStyleInvoice());
        reader.add(QStringLiteral("digital.xml"), SampleFullyDigitalInvoice());
        reader.add(QStringLiteral("again.pdf"), SampleOldStyleInvoice());
        // The spoilt sample gets its own number so its key differs from old.ofd. Its total of 9.99
        // cannot match the amounts, so it is refused for that reason rather than as a duplicate.
        EInvoice spoilt = SampleOldStyleInvoice(QStringLiteral("00099999"));
        spoilt.total = QStringLiteral("9.99");
        reader.add(QStringLiteral("spoilt.xml"), spoilt);
    }
    // Each stored invoice adds one InvoiceMaster row, so this count is the number of invoices
    // stored.
    int masterRows() { return db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(); }

    QString received;
    ScriptedReader reader;
};

TEST_P(FileReceiverTest, StoredInvoiceKeepsItsOriginalBesideTheDatabase)
{
    const QString path = put(QStringLiteral("old.ofd"), "the ofd bytes");
    FileReceiver receiver(db->conn(), ReceivedFolder(db->conn()), reader.reader());
    const ReceivedFile r = receiver.receive(path);
    ASSERT_EQ(r.result, ReceiveResult::Imported) << r.reason.toStdString();
    EXPECT_EQ(r.key, QStringLiteral("04403190011100012345"));
    EXPECT_EQ(r.number, QStringLiteral("00012345"));
    EXPECT_EQ(r.seller, QStringLiteral("示例供应有限公司"));
    EXPECT_EQ(r.amount, QStringLiteral("1130.00"));
    const QString expected = QDir(received).filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM"))
                                                     + QStringLiteral("/04403190011100012345.ofd"));
    // The exact path is compared only when pg() is false. On PostgreSQL the kept file is checked
    // by its content and by its lookup through the key.
    if (!pg())
        EXPECT_EQ(r.keptPath, expected);
    QFile kept(r.keptPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the ofd bytes"));
    EXPECT_TRUE(QFile::exists(path)) << "a stored file stays where it was";
    // FindReceivedFile finds the kept copy from the key alone, without being told the month or the
    // extension.
    EXPECT_EQ(FindReceivedFile(ReceivedFolder(db->conn()), r.key), r.keptPath);
    EXPECT_EQ(masterRows(), 1);
}

TEST_P(FileReceiverTest, BatchNamesDuplicatesAndMovesBadFilesWithTheirReason)
{
    const QStringList files = {put(QStringLiteral("a/old.ofd")), put(QStringLiteral("a/b/again.pdf")),
                               put(QStringLiteral("a/b/junk.pdf"), "%PDF-1.4 nothing"),
                               put(QStringLiteral("a/spoilt.xml")), put(QStringLiteral("digital.xml"))};
    // Collection finds all five files, including the nested ones and the two that will be refused,
    // because it does not judge content.
    const QStringList collected = CollectInvoiceFiles({inbox.path()});
    EXPECT_EQ(collected.size(), files.size());

    FileReceiver receiver(db->conn(), ReceivedFolder(db->conn()), reader.reader());
    ReceiveCounts counts;
    QHash<QString, ReceivedFile> byName;
    for (const QString& path : collected) {
        const ReceivedFile r = receiver.receive(path);
        counts.add(r.result);
        // r.file is the bare name; all five names differ, so no entry overwrites another.
        byName.insert(r.file, r);
    }
    // old.ofd and digital.xml are imported, again.pdf or old.ofd is the duplicate, and junk.pdf
    // and spoilt.xml are unreadable, which makes 2 + 1 + 2 = 5 files.
    EXPECT_EQ(counts.imported, 2);
    EXPECT_EQ(counts.duplicate, 1);
    EXPECT_EQ(counts.unreadable, 2);
    EXPECT_EQ(counts.text(), QStringLiteral("已导入 2，重复 1，无法识别 2"));
    EXPECT_EQ(masterRows(), 2);

    // Which of old.ofd and again.pdf came first depends on the order; one is the duplicate.
    const ReceivedFile dup = byName.value(QStringLiteral("again.pdf")).result == ReceiveResult::Duplicate
                                 ? byName.value(QStringLiteral("again.pdf"))
                                 : byName.value(QStringLiteral("old.ofd"));
    EXPECT_EQ(dup.result, ReceiveResult::Duplicate);
    // The duplicate's reason names the key of the invoice already stored, 04403190011100012345.
    EXPECT_TRUE(dup.reason.contains(QStringLiteral("04403190011100012345")));

    const QString refused = RefusedFolder(ReceivedFolder(db->conn()));
    for (const char* name : {"junk.pdf", "spoilt.xml"}) {
        const ReceivedFile r = byName.value(QString::fromUtf8(name));
        EXPECT_EQ(r.result, ReceiveResult::Unreadable) << name;
        // Refused files land flat in the refused folder under their bare name, even when they came
        // from a/b.
        EXPECT_EQ(r.keptPath, QDir(refused).filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(QFile::exists(r.keptPath)) << name;
        EXPECT_FALSE(QFile::exists(QDir(inbox.path()).filePath(QStringLiteral("a/") + QString::fromUtf8(name))))
            << name;
        // The note beside each refused file is named after it with ".原因.txt" appended, and holds
        // the same reason the receiver returned.
        QFile note(r.keptPath + QStringLiteral(".原因.txt"));
        ASSERT_TRUE(note.open(QIODevice::ReadOnly)) << name;
        EXPECT_EQ(QString::fromUtf8(note.readAll()).trimmed(), r.reason);
    }
    EXPECT_EQ(byName.value(QStringLiteral("junk.pdf")).reason, QStringLiteral("不是电子发票文件"));
    EXPECT_TRUE(byName.value(QStringLiteral("spoilt.xml")).reason.contains(QStringLiteral("不等于价税合计")));
}

TEST_P(FileReceiverTest, FileThatCannotBeKeptLeavesNoInvoice)
{
    const QString path = put(QStringLiteral("old.ofd"));
    // A file where the month's folder should be: the original cannot be written.
    ASSERT_TRUE(WriteFile(QDir(received).filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM"))), "x"));
    // Passing received itself makes the receiver write under the folder where the blocking file
    // sits, on either backend.
    FileReceiver receiver(db->conn(), received, reader.reader());
    const ReceivedFile r = receiver.receive(path);
    EXPECT_EQ(r.result, ReceiveResult::NotStored);
    EXPECT_FALSE(r.reason.isEmpty());
    // Failing to keep the original also drops the invoice row, so no invoice is stored without its
    // file, and the source file stays put.
    EXPECT_EQ(masterRows(), 0);
    EXPECT_TRUE(QFile::exists(path));
}

// Each TEST_P of this fixture runs once per backend, and BackendName names each run.
INSTANTIATE_TEST_SUITE_P(Backends, FileReceiverTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

// Cases run in order and share one folder. The first case leaves evil.xml, so the later plain
// "evil.xml" becomes "evil (2).xml". Both kinds of separator are stripped to the last part, a
// leading dot is dropped, and an empty name gets the fallback name.
TEST(ReceivedFiles, RefusedNamesStayInsideTheRefusedFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString received = QDir(dir.path()).filePath(QStringLiteral("received"));
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"../../evil.xml", "evil.xml"}, {"..\\..\\win.pdf", "win.pdf"}, {".hidden", "hidden"}, {"", "未命名"},
        {"evil.xml", "evil (2).xml"},
    };
    for (const auto& c : cases) {
        const QString path = KeepRefusedFile(received, QString::fromUtf8(c.name), "x", QStringLiteral("原因"));
        EXPECT_EQ(path, QDir(RefusedFolder(received)).filePath(QString::fromUtf8(c.expected))) << c.name;
    }
    QString error;
    // A key that carries a path part is refused: the result is empty, error is set, and nothing
    // can be found under the bare key afterwards.
    EXPECT_EQ(
        KeepReceivedFile(received, QStringLiteral("../123"), QStringLiteral("xml"), "x", QDate(2026, 1, 2), &error),
        QString());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FindReceivedFile(received, QStringLiteral("123")), QString());
    // The extension is lowercased, and the copy goes into the date's year-month folder as
    // key.extension.
    const QString kept =
        KeepReceivedFile(received, QStringLiteral("123"), QStringLiteral("XML"), "x", QDate(2026, 1, 2), &error);
    EXPECT_EQ(kept, QDir(received).filePath(QStringLiteral("2026-01/123.xml")));
    EXPECT_EQ(FindReceivedFile(received, QStringLiteral("123")), kept);
}

// fprz-receive --folder: the lines, the count and the exit code.
class FolderImportTest : public FileReceiverTest {};

// RunFolderImport opens the database itself. The expected lines follow the relative paths'
// alphabetical order, so old.ofd is stored before sub/again.pdf, which becomes the duplicate. Each
// file line is tab-separated name, result and key, and the counts line comes last.
TEST_P(FolderImportTest, ExitsZeroWhenEveryFileWasStoredOrADuplicate)
{
    put(QStringLiteral("old.ofd"));
    put(QStringLiteral("sub/again.pdf"));
    put(QStringLiteral("digital.xml"));
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(RunFolderImport(inbox.path(), reader.reader(), o, e), kFolderImportAllStored) << err.toStdString();
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("digital.xml\t已导入\t26442000000012345678"));
    EXPECT_EQ(lines[1], QStringLiteral("old.ofd\t已导入\t04403190011100012345"));
    EXPECT_EQ(lines[2], QStringLiteral("sub/again.pdf\t重复\t04403190011100012345"));
    EXPECT_EQ(lines[3], QStringLiteral("已导入 2，重复 1，无法识别 0"));
    EXPECT_EQ(masterRows(), 2);
}

// One refused file is enough for the "some refused" exit, even though the other file is still
// stored. Its line carries the reason in place of a key.
TEST_P(FolderImportTest, ExitsOneWhenAFileWasRefused)
{
    put(QStringLiteral("old.ofd"));
    put(QStringLiteral("notes.txt"));
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(RunFolderImport(inbox.path(), reader.reader(), o, e), kFolderImportSomeRefused);
    EXPECT_TRUE(out.contains(QStringLiteral("notes.txt\t无法识别\t不是电子发票文件"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("已导入 1，重复 0，无法识别 1")));
    EXPECT_EQ(masterRows(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, FolderImportTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

TEST(FolderImport, ExitsTwoWhenTheDatabaseCannotBeOpened)
{
    QTemporaryDir programFolder, inbox;
    ASSERT_TRUE(programFolder.isValid() && inbox.isValid());
    ASSERT_TRUE(WriteFile(QDir(inbox.path()).filePath(QStringLiteral("a.xml")), "x"));
    // The program folder is pointed at an empty directory, so no database connection can be found.
    SetProgramFolder(programFolder.path());  // no DataConnect.udl
    QString out, err;
    QTextStream o(&out), e(&err);
    const int rc = RunFolderImport(inbox.path(), ScriptedReader().reader(), o, e);
    // The folder is reset right after the run and before any check, so a failing check cannot
    // leave it set for later tests.
    SetProgramFolder(QString());
    EXPECT_EQ(rc, kFolderImportNoDatabase);
    EXPECT_TRUE(err.startsWith(QStringLiteral("数据库连接失败"))) << err.toStdString();
    // With no database the inbox is left untouched and nothing is moved.
    EXPECT_TRUE(QFile::exists(QDir(inbox.path()).filePath(QStringLiteral("a.xml"))));
}

}  // namespace
