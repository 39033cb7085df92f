/*
 * Feeds malformed, hostile and inconsistent files to the e-invoice reader and the zip expander,
 * and checks that each is refused with the expected reason text. The main test builds each bad
 * file lazily through a BadCase lambda, reads it with ReadEInvoice and matches the reason as a
 * substring, so a case may give the whole message or only a distinctive part of it. The ZipArchive
 * tests call ExpandZip directly, with default or tightened ZipLimits, and also go through
 * ReadEInvoiceFiles, which returns one reading per archive entry, named under the outer file's
 * name.
 */
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/einvoice/ZipArchive.h"
#include "platform/text/Gbk.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <zip.h>

namespace {

// Replaces every occurrence of from with to in the UTF-8 bytes. The expectation first checks that
// from is present, so a fixture whose text has shifted fails here with the missing string printed,
// instead of passing an unspoiled file that the reader would then accept.
QByteArray Replaced(QByteArray bytes, const QString& from, const QString& to)
{
    EXPECT_TRUE(bytes.contains(from.toUtf8())) << from.toStdString();
    return bytes.replace(from.toUtf8(), to.toUtf8());
}

// One refusal scenario: a label for SCOPED_TRACE, a builder for the file's bytes, and the text the
// refusal reason must contain.
struct BadCase {
    const char* what;
    std::function<QByteArray()> make;
    QString reason;  // the refusal's text, or a part of it
};

// Each bad file is refused with its own reason, never read as an invoice.
TEST(EInvoiceBadInput, EachRefusedWithItsReason)
{
    // Judging by the PDF test's loop, the third argument selects a fully digital invoice, so old
    // is the old-style sample that the last two cases spoil.
    const EInvoice sample = SampleEInvoice(7, false, true);
    const EInvoice old = SampleEInvoice(8, false, false);
    const BadCase cases[] = {
        {"plain text", [] { return QByteArray("Dear customer, your invoice follows."); },
         QStringLiteral("不是电子发票")},
        {"empty file", [] { return QByteArray(); }, QStringLiteral("不是电子发票")},
        {"truncated zip",
         [&] {
             const QByteArray ofd = MakeEInvoiceOfd(sample, true);
             // Keeping only the first half cuts off the end of the archive, so the reader meets
             // zip content it cannot finish reading.
             return ofd.left(ofd.size() / 2);
         },
         QStringLiteral("压缩包已损坏或不完整")},
        {"OFD without the fields",
         [&] {
             OfdFixtureOptions o;
             o.noTags = true;
             return MakeEInvoiceOfd(sample, o);
         },
         QStringLiteral("OFD文件中找不到发票的字段")},
        {"zip that is no OFD",
         [&] {
             // A valid archive whose only entry is a text file: it is recognised as zip but holds
             // nothing of an OFD package.
             return MakeZip({{QStringLiteral("readme.txt"), "hello"}});
         },
         QStringLiteral("压缩包不是OFD文件，不是电子发票")},
        {"PDF with neither text nor QR",
         [&] {
             PdfFixtureOptions o;
             o.drawQr = false;
             o.drawText = false;
             return MakeEInvoicePdf(sample, o);
         },
         QStringLiteral("PDF中既没有文字也没有二维码")},
        {"damaged PDF", [] { return QByteArray("%PDF-1.4\n1 0 obj <<>> endobj\n"); },
         QStringLiteral("PDF文件已损坏，无法打开")},
        {"XML with another root", [] { return QByteArray("<?xml version=\"1.0\"?><Invoice><No>1</No></Invoice>"); },
         QStringLiteral("XML的根元素是 Invoice，不是电子发票")},
        {"XML nested past any invoice",
         [] {
             // The root opens and 150 nested elements follow with no closing tag, 151 levels in
             // all, so the refusal has to come from a depth or element limit rather than from the
             // unfinished document.
             QByteArray xml = "<EInvoice>";
             for (int i = 0; i < 150; ++i)
                 xml += "<a>";
             return xml;
         },
         QStringLiteral("XML嵌套过深或元素过多")},
        {"XML whose entities multiply",
         [] {
             // Entity a0 is 10 characters and each of a1 to a9 repeats the one before it ten
             // times. So &a9; would expand to 10 × 10^9 = 10^10 characters, and the reader must
             // refuse rather than expand it.
             QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE EInvoice [<!ENTITY a0 \"xxxxxxxxxx\">";
             for (int i = 1; i < 10; ++i)
                 xml += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">")
                            .arg(i)
                            .arg(i - 1)
                            .toUtf8();
             return xml + "]><EInvoice>&a9;</EInvoice>";
         },
         QStringLiteral("XML格式不对")},
        {"XML cut short", [&] { return MakeEInvoiceXml(sample).left(300); }, QStringLiteral("XML格式不对")},
        {"amounts that do not add up",
         [&] {
             // Prefixing 9 to the total, e.g. 113.00 becoming 9113.00, makes amount plus tax
             // differ from it. The expected reason lists amount, tax, then the altered total.
             return Replaced(MakeEInvoiceXml(sample), QStringLiteral("<TotalTax-includedAmount>") + sample.total,
                             QStringLiteral("<TotalTax-includedAmount>9") + sample.total);
         },
         QStringLiteral("金额 %1 加税额 %2 不等于价税合计 9%3").arg(sample.amount, sample.tax, sample.total)},
        {"lines that do not add up",
         [&] {
             // Prefixing 1 to the first line's sum, in every Amount element that begins with it,
             // changes the lines' total without touching the invoice's totals, so only the line
             // check can refuse it.
             return Replaced(MakeEInvoiceXml(sample), QStringLiteral("<Amount>") + sample.lines[0].sum,
                             QStringLiteral("<Amount>1") + sample.lines[0].sum);
         },
         QStringLiteral("货物行的金额合计")},
        {"a date that is no date",
         [&] {
             QByteArray xml = MakeEInvoiceXml(sample);
             // sample.date is held as eight digits, YYYYMMDD. This rebuilds the dashed form, e.g.
             // 20240105 to 2024-01-05, so that Replaced can find it after the IssueTime tag.
             const QString iso =
                 QStringLiteral("%1-%2-%3").arg(sample.date.left(4), sample.date.mid(4, 2), sample.date.right(2));
             // February 30 is well formed but no real date.
             return Replaced(xml, QStringLiteral("<IssueTime>") + iso, QStringLiteral("<IssueTime>2024-02-30"));
         },
         QStringLiteral("开票日期不是日期：2024-02-30")},
        {"a 300-character seller",
         [&] {
             EInvoice long_ = sample;
             // 300 characters against the limit of 100 that the expected reason quotes.
             long_.sellerName = QString(300, QChar(u'商'));
             return MakeEInvoiceXml(long_);
         },
         QStringLiteral("销售方名称过长（300 个字符，至多 100 个）")},
        {"old-style OFD with a bad tax figure",
         [&] {
             EInvoice bad = old;
             // A tax figure written in words, which cannot be parsed as an amount.
             bad.tax = QStringLiteral("十三元");
             return MakeEInvoiceOfd(bad, false);
         },
         QStringLiteral("税额不是数目：十三元")},
        {"QR amount matching neither figure",
         [&] {
             PdfFixtureOptions o;
             // 999.99 equals neither the old-style sample's amount nor its total, so the QR code
             // agrees with no figure on the page.
             o.qrAmount = QStringLiteral("999.99");
             return MakeEInvoicePdf(old, o);
         },
         QStringLiteral("二维码的金额 999.99 与发票上的金额 %1、价税合计 %2 都不相符").arg(old.amount, old.total)},
    };
    // Each file is built only here, inside its trace scope, so a failing expectation in Replaced
    // is labelled with its case too.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same name, so only the bytes differ between cases.
        const EInvoiceReading r = ReadEInvoice(QStringLiteral("x"), c.make());
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.reason.contains(c.reason)) << r.reason.toStdString() << "\nwanted " << c.reason.toStdString();
    }
}

// The same QR code check lets the right figure pass for either kind: the
// amount before tax on old-style invoices, the total on fully digital ones.
TEST(EInvoiceBadInput, QrAmountOfTheOtherKindIsAccepted)
{
    // A special, old-style invoice (third argument false) whose QR code is given the total instead
    // of the amount before tax.
    EInvoice inv = SampleEInvoice(9, true, false);
    PdfFixtureOptions o;
    o.qrAmount = inv.total;  // an old-style invoice whose QR carries the total
    const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.pdf"), MakeEInvoicePdf(inv, o));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    // The amount comes back as written, so the QR total was accepted without replacing the amount.
    EXPECT_EQ(r.invoice.amount, inv.amount);
}

// Like BadCase, but the archive is given directly as name and content pairs for MakeZip.
struct ZipCase {
    const char* what;
    QVector<QPair<QString, QByteArray>> entries;
    QString reason;
};

TEST(ZipArchive, HostileArchivesRefused)
{
    const QByteArray xml = MakeEInvoiceXml(SampleEInvoice(1, false, true));
    const ZipCase cases[] = {
        {"climbing out",
         {{QStringLiteral("ok.xml"), xml}, {QStringLiteral("../evil.xml"), xml}},
         QStringLiteral("压缩包内的路径越出了压缩包：../evil.xml")},
        {"climbing out inside", {{QStringLiteral("a/../../evil.xml"), xml}}, QStringLiteral("越出了压缩包")},
        {"absolute", {{QStringLiteral("/etc/evil.xml"), xml}}, QStringLiteral("越出了压缩包")},
        {"drive", {{QStringLiteral("C:\\evil.xml"), xml}}, QStringLiteral("越出了压缩包")},
        {"bomb", {{QStringLiteral("zeros.xml"), QByteArray(8 * 1024 * 1024, '\0')}}, QStringLiteral("疑为压缩炸弹")},
    };
    for (const ZipCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray zip = MakeZip(c.entries);
        QVector<ZipEntry> entries;
        QString reason;
        EXPECT_FALSE(ExpandZip(zip, &entries, &reason));
        // A refused archive yields no entries at all, not even those read before the bad one.
        EXPECT_TRUE(entries.isEmpty());
        EXPECT_TRUE(reason.contains(c.reason)) << reason.toStdString();
        // The same refusal through the door the receiving program uses.
        const QVector<EInvoiceFileReading> readings = ReadEInvoiceFiles(QStringLiteral("mail.zip"), zip);
        // Through ReadEInvoiceFiles the refused archive gives one failed reading carrying the same
        // reason, not one reading per entry.
        ASSERT_EQ(readings.size(), 1);
        EXPECT_FALSE(readings[0].reading.ok);
        EXPECT_TRUE(readings[0].reading.reason.contains(c.reason)) << readings[0].reading.reason.toStdString();
    }
}

TEST(ZipArchive, LimitsOnCountAndSize)
{
    QVector<QPair<QString, QByteArray>> many;
    // 30 one-byte entries against maxEntries of 20; the reason quotes both counts.
    for (int i = 0; i < 30; ++i)
        many.append({QStringLiteral("f%1.txt").arg(i), "x"});
    ZipLimits limits;
    limits.maxEntries = 20;
    QVector<ZipEntry> entries;
    QString reason;
    EXPECT_FALSE(ExpandZip(MakeZip(many), &entries, &reason, limits));
    EXPECT_EQ(reason, QStringLiteral("压缩包内的文件过多（30 个，至多 20 个）"));

    // Resetting to the defaults keeps the entry limit set above from applying to the size check.
    limits = ZipLimits();
    limits.maxTotalSize = 1000;
    // Entries a and b are 600 bytes each. a alone stays under 1000, and b brings the total to
    // 1200, so the refusal names b, the entry that crosses the limit.
    EXPECT_FALSE(
        ExpandZip(MakeZip({{QStringLiteral("a"), QByteArray(600, 'a')}, {QStringLiteral("b"), QByteArray(600, 'b')}}),
                  &entries, &reason, limits));
    EXPECT_EQ(reason, QStringLiteral("压缩包内的文件解开后过大：b"));

    // Within the limits every entry comes back, folders left out.
    EXPECT_TRUE(ExpandZip(MakeZip({{QStringLiteral("d/"), QByteArray()}, {QStringLiteral("d/./a.txt"), "one"}}),
                          &entries, &reason));
    // The folder entry d/ yields nothing, and d/./a.txt comes back with its ./ removed.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].path, QStringLiteral("d/a.txt"));
    EXPECT_EQ(entries[0].data, QByteArray("one"));
}

// Archivers on Chinese Windows wrote entry names in GBK without saying so.
TEST(ZipArchive, GbkEntryNamesDecoded)
{
    // Builds the archive by hand with libzip in an in-memory buffer, so the entry name can be
    // stored as raw GBK bytes.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    // zip_source_keep adds a reference so that the source survives zip_close, letting the written
    // archive be read back from it afterwards.
    zip_source_keep(source);
    const QByteArray name = Gbk::fromUnicode(QStringLiteral("发票/电子发票.xml"));
    static const char content[] = "<x/>";
    // ZIP_FL_ENC_RAW stores the name bytes as given, without marking them as UTF-8. The length
    // leaves out the string's terminating NUL.
    zip_file_add(archive, name.constData(), zip_source_buffer(archive, content, sizeof content - 1, 0), ZIP_FL_ENC_RAW);
    // Closing the archive is what writes it into the source buffer.
    ASSERT_EQ(zip_close(archive), 0);
    ASSERT_EQ(zip_source_open(source), 0);
    // Seeking to the end and telling gives the archive's size, so the buffer can be allocated
    // before reading from the start.
    zip_source_seek(source, 0, SEEK_END);
    QByteArray zip(zip_source_tell(source), Qt::Uninitialized);
    zip_source_seek(source, 0, SEEK_SET);
    zip_source_read(source, zip.data(), zip_uint64_t(zip.size()));
    zip_source_close(source);
    zip_source_free(source);
    zip_error_fini(&error);

    QVector<ZipEntry> entries;
    QString reason;
    ASSERT_TRUE(ExpandZip(zip, &entries, &reason)) << reason.toStdString();
    ASSERT_EQ(entries.size(), 1);
    // ExpandZip must treat the unmarked name as GBK and decode it back to the original Unicode
    // path.
    EXPECT_EQ(entries[0].path, QStringLiteral("发票/电子发票.xml"));
    EXPECT_EQ(entries[0].data, QByteArray(content));
}

// A mail attachment holding invoices of each format and a stray file: each
// entry read on its own, named inside the zip.
TEST(ZipArchive, ZipOfInvoicesReadEntryByEntry)
{
    const EInvoice a = SampleEInvoice(101, false, true);
    const EInvoice b = SampleEInvoice(102, true, true);
    const EInvoice c = SampleEInvoice(103, false, false);
    // Five entries: an XML and an OFD in a folder, a PDF, a text file and a nested zip. The
    // invoices come from different samples, so each reading's number shows which entry it came
    // from.
    const QByteArray zip =
        MakeZip({{QStringLiteral("发票/a.xml"), MakeEInvoiceXml(a)},
                 {QStringLiteral("发票/b.ofd"), MakeEInvoiceOfd(b, true)},
                 {QStringLiteral("c.pdf"), MakeEInvoicePdf(c)},
                 {QStringLiteral("说明.txt"), "see attached"},
                 {QStringLiteral("more.zip"), MakeZip({{QStringLiteral("d.xml"), MakeEInvoiceXml(a)}})}});
    // The outer archive is itself recognised as zip content.
    EXPECT_EQ(RecogniseEInvoiceContent(zip), EInvoiceContent::Zip);
    const QVector<EInvoiceFileReading> r = ReadEInvoiceFiles(QStringLiteral("mail.zip"), zip);
    // One reading per entry in archive order; the folder in the paths gives no reading of its own.
    ASSERT_EQ(r.size(), 5);
    // Each name is the outer file name, a slash, then the path inside the archive.
    EXPECT_EQ(r[0].name, QStringLiteral("mail.zip/发票/a.xml"));
    EXPECT_TRUE(r[0].reading.ok);
    EXPECT_EQ(r[0].reading.invoice.number, a.number);
    EXPECT_TRUE(r[1].reading.ok);
    EXPECT_EQ(r[1].reading.invoice.number, b.number);
    EXPECT_TRUE(r[2].reading.ok) << r[2].reading.reason.toStdString();
    EXPECT_EQ(r[2].reading.invoice.number, c.number);
    EXPECT_FALSE(r[3].reading.ok);
    EXPECT_EQ(r[3].reading.reason, QStringLiteral("不是电子发票"));
    EXPECT_FALSE(r[4].reading.ok);
    // A nested archive is reported as not expanded instead of being read recursively.
    EXPECT_EQ(r[4].reading.reason, QStringLiteral("压缩包中的压缩包不展开"));
}

}  // namespace
