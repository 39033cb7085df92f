/*
 * Runs the real folder import with the real e-invoice reader over generated XML, OFD and PDF files
 * in a temporary inbox, once per database backend. Each test writes files with put, then calls
 * run, which hands the inbox and ReadEInvoice to RunFolderImport. It then checks the stored rows
 * through master and lines, and checks whether each file landed in the received or the refused
 * folder.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "ReceiveTestSupport.h"
#include "common/ReceivedFiles.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/sql/Database.h"
#include "receive/FolderImport.h"
#include "support/BackendTest.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

namespace {

// The receiving program's own reader on made-up files of each format.
class RealFilesTest : public InboxTest {
protected:
    // Reads one column of the InvoiceMaster row keyed by FIndexId, which is the invoice code
    // followed by the number, so an invoice with an empty code is keyed by its number alone.
    QString master(const QString& key, const char* column)
    {
        DbQuery q(&db->conn());
        q.setSql(QStringLiteral("SELECT * FROM InvoiceMaster WHERE FIndexId = :k"));
        q.bindValue(QStringLiteral("k"), key);
        q.open();
        // A missing row gives the text <no row>, so a failed import shows up as a readable
        // mismatch; stored values go through TrimDecimalText just like the expected amounts.
        return q.eof() ? QStringLiteral("<no row>") : TrimDecimalText(q.fieldAsString(QString::fromLatin1(column)));
    }
    int lines(const QString& key)
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceDetail WHERE FIndexId = :k"), {{"k", key}})
            .toInt();
    }
    // Returns the import's result code; the per-file report goes to out and the error stream is
    // dropped.
    int run(QString* out)
    {
        QString err;
        QTextStream o(out), e(&err);
        return RunFolderImport(inbox.path(), &ReadEInvoice, o, e);
    }
};

TEST_P(RealFilesTest, ImportsXmlAndBothKindsOfOfd)
{
    const EInvoice digitalXml = SampleEInvoice(1, true, true);
    const EInvoice digitalOfd = SampleEInvoice(2, false, true);
    const EInvoice oldOfd = SampleEInvoice(3, true, false);
    put(QStringLiteral("a.xml"), MakeEInvoiceXml(digitalXml));
    put(QStringLiteral("b.ofd"), MakeEInvoiceOfd(digitalOfd, true));
    put(QStringLiteral("c.ofd"), MakeEInvoiceOfd(oldOfd, false));
    QString out;
    EXPECT_EQ(run(&out), kFolderImportAllStored) << out.toStdString();

    // Every format must yield its master fields, status 0, one detail row per goods line and a
    // stored copy under the received folder.
    for (const EInvoice* inv : {&digitalXml, &digitalOfd, &oldOfd}) {
        const QString key = inv->code + inv->number;
        EXPECT_EQ(master(key, "FInvNumber"), inv->number) << out.toStdString();
        EXPECT_EQ(master(key, "FDate"), inv->date);
        EXPECT_EQ(master(key, "FSaleName"), inv->sellerName);
        EXPECT_EQ(master(key, "FNoTaxSum"), TrimDecimalText(inv->amount));
        EXPECT_EQ(master(key, "FTax"), TrimDecimalText(inv->tax));
        EXPECT_EQ(master(key, "FStatus"), QStringLiteral("0"));
        EXPECT_EQ(lines(key), inv->lines.size());
        EXPECT_FALSE(FindReceivedFile(ReceivedFolder(db->conn()), key).isEmpty()) << key.toStdString();
    }
    // Here and in the PDF test, the expected FInvID follows the second SampleEInvoice argument:
    // true expects 0 and false expects 1.
    EXPECT_EQ(master(oldOfd.code + oldOfd.number, "FInvID"), QStringLiteral("0"));
    EXPECT_EQ(master(oldOfd.code + oldOfd.number, "FMM1"), oldOfd.cipher[0]);
    // The lookup by number alone relies on this invoice's code being empty.
    EXPECT_EQ(master(digitalOfd.number, "FInvID"), QStringLiteral("1"));
    EXPECT_EQ(master(digitalOfd.number, "FMM1"), QString());
    EXPECT_TRUE(FindReceivedFile(ReceivedFolder(db->conn()), digitalOfd.number).endsWith(QStringLiteral(".ofd")));
}

TEST_P(RealFilesTest, ImportsPdfOfBothKinds)
{
    const EInvoice oldPdf = SampleEInvoice(21, false, false);
    const EInvoice digitalPdf = SampleEInvoice(22, true, true);
    put(QStringLiteral("old.pdf"), MakeEInvoicePdf(oldPdf));
    put(QStringLiteral("digital.pdf"), MakeEInvoicePdf(digitalPdf));
    QString out;
    EXPECT_EQ(run(&out), kFolderImportAllStored) << out.toStdString();
    for (const EInvoice* inv : {&oldPdf, &digitalPdf}) {
        const QString key = inv->code + inv->number;
        EXPECT_EQ(master(key, "FInvNumber"), inv->number) << out.toStdString();
        EXPECT_EQ(master(key, "FDate"), inv->date);
        EXPECT_EQ(master(key, "FNoTaxSum"), TrimDecimalText(inv->amount));
        EXPECT_EQ(master(key, "FStatus"), QStringLiteral("0"));
        EXPECT_TRUE(FindReceivedFile(ReceivedFolder(db->conn()), key).endsWith(QStringLiteral(".pdf")));
    }
    EXPECT_EQ(master(digitalPdf.number, "FInvCode"), QString());
    EXPECT_EQ(master(digitalPdf.number, "FInvID"), QStringLiteral("0"));
    EXPECT_EQ(master(oldPdf.code + oldPdf.number, "FInvID"), QStringLiteral("1"));
}

TEST_P(RealFilesTest, SameInvoiceInTwoFormatsIsOneInvoice)
{
    const EInvoice inv = SampleEInvoice(7, false, true);
    put(QStringLiteral("1.xml"), MakeEInvoiceXml(inv));
    put(QStringLiteral("2.ofd"), MakeEInvoiceOfd(inv, true));
    QString out;
    EXPECT_EQ(run(&out), kFolderImportAllStored);
    // The second file repeats the invoice, so its report line is the file name, the duplicate
    // marker and the number, separated by tabs, and only one master row exists.
    EXPECT_TRUE(out.contains(QStringLiteral("2.ofd\t重复\t") + inv.number)) << out.toStdString();
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster")).toInt(), 1);
}

TEST_P(RealFilesTest, BadFilesAreRefusedAndTheBatchGoesOn)
{
    const EInvoice good = SampleEInvoice(11, false, true);
    put(QStringLiteral("good.xml"), MakeEInvoiceXml(good));
    put(QStringLiteral("letter.txt"), "Dear customer");
    QByteArray truncated = MakeEInvoiceOfd(SampleEInvoice(12, false, true), true);
    // Cut to half its bytes.
    truncated.truncate(truncated.size() / 2);
    put(QStringLiteral("truncated.ofd"), truncated);
    put(QStringLiteral("other.xml"), "<?xml version=\"1.0\"?><Order><Id>1</Id></Order>");
    // An archive whose only entry names a path above its own folder.
    put(QStringLiteral("climbs.ofd"), MakeZip({{QStringLiteral("../evil.xml"), "x"}}));
    QString out;
    // Four refusals next to one good file give the partial result, and the good file is still
    // stored.
    EXPECT_EQ(run(&out), kFolderImportSomeRefused);
    EXPECT_TRUE(out.contains(QStringLiteral("已导入 1，重复 0，无法识别 4"))) << out.toStdString();
    EXPECT_EQ(master(good.number, "FInvNumber"), good.number);
    const QDir refused(RefusedFolder(ReceivedFolder(db->conn())));
    // Each refused file leaves the inbox for the refused folder, with a reason file named after
    // it.
    for (const char* name : {"letter.txt", "truncated.ofd", "other.xml", "climbs.ofd"}) {
        EXPECT_TRUE(refused.exists(QString::fromUtf8(name))) << name;
        EXPECT_TRUE(refused.exists(QString::fromUtf8(name) + QStringLiteral(".原因.txt"))) << name;
        EXPECT_FALSE(QFile::exists(QDir(inbox.path()).filePath(QString::fromUtf8(name)))) << name;
    }
    // The entry must not have been written one level above the refused folder.
    EXPECT_FALSE(QFile::exists(QDir(refused.filePath(QStringLiteral(".."))).filePath(QStringLiteral("evil.xml"))));
}

// Each test runs once per backend, with BackendName as the suffix.
INSTANTIATE_TEST_SUITE_P(Backends, RealFilesTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

}  // namespace
