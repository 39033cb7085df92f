/*
 * Tests ReadMailBytes and ReadMailFile, which turn a raw message into a MailReading, and
 * SafeAttachmentName, which turns an attachment's written name into a file name. A MailReading
 * holds the sender, subject, attachments, links, refused parts and a count of other parts.
 * Messages are built with testmail::Message from Parts, with attachment names written through
 * testmail's RFC 2047 and RFC 2231 encoders or as raw GBK, UTF-8 or GB18030 bytes. The cases cover
 * name encodings, which kinds of part are taken, links in a letter without attachments, forwarded
 * messages, size limits, malformed structures and a message of about 50 MB read from a file.
 */
#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <iconv.h>

#include "platform/mail/MailMessageReader.h"
#include "platform/text/Gbk.h"
#include "support/TestMailServer.h"

using testmail::Message;
using testmail::Part;
using testmail::Rfc2047;
using testmail::Rfc2231;

namespace {

QByteArray Gb18030(const QString& text)
{
    // Converts UTF-8 to GB18030 with iconv, used for the name that needs characters GBK lacks.
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    QByteArray in = text.toUtf8();
    // GB18030 needs at most 4 bytes per character, and each character takes at least one UTF-8
    // byte, so 4 output bytes per input byte plus 8 is room enough.
    QByteArray out(in.size() * 4 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = size_t(in.size());
    size_t outLeft = size_t(out.size());
    iconv(cd, &src, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // outLeft is the unused tail of the buffer, so a 100-byte buffer with 30 left keeps 70 bytes.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// The body holds "=" and a line starting with ".", characters that quoted-printable and
// dot-stuffed transfers treat specially. It must still come back byte for byte.
const QByteArray kPdf = QByteArray("%PDF-1.7\n") + QByteArray(3000, '\x01') + QByteArray("\n=.\n%%EOF\n");

// contentTypeParams carries a name= parameter and disposition a filename; encoding is the body's
// transfer encoding, and expected is the decoded name.
struct NameCase {
    const char* label;
    QByteArray contentTypeParams;
    QByteArray disposition;
    QByteArray encoding;
    QString expected;
};

}  // namespace

TEST(MailMessageReader, AttachmentNamesInEveryEncodingAndBodiesDecoded)
{
    const QString gbkName = QStringLiteral("电子发票_上海某某科技有限公司.pdf");
    const QString rare = QStringLiteral("發票（𠀀）.pdf");  // GB18030 beyond GBK, traditional characters
    // clang-format off
    const NameCase cases[] = {
        {"RFC 2047 B in GBK", {}, "attachment; filename=\"" + Rfc2047(gbkName, "GBK") + "\"", "base64", gbkName},
        {"RFC 2047 Q in GBK", "name=\"" + Rfc2047(gbkName, "GB2312", 'Q') + "\"", {}, "quoted-printable", gbkName},
        {"RFC 2047 B in UTF-8", {}, "attachment; filename=\"" + Rfc2047(gbkName, "UTF-8") + "\"", "quoted-printable", gbkName},
        {"RFC 2231 in GBK", {}, "attachment; filename*=" + Rfc2231(gbkName, "GBK"), "base64", gbkName},
        {"RFC 2231 in UTF-8 continued", {},
         "attachment; filename*0*=" + Rfc2231(gbkName.left(5), "UTF-8") + "; filename*1*="
             + gbkName.mid(5).toUtf8().toPercentEncoding(), "base64", gbkName},
        {"RFC 2231 in GB18030", {}, "attachment; filename*=GB18030''" + Gb18030(rare).toPercentEncoding(), "base64", rare},
        {"raw GBK bytes", "name=\"" + Gbk::fromUnicode(gbkName) + "\"", "attachment", "base64", gbkName},
        {"raw UTF-8 bytes", {}, "attachment; filename=\"" + gbkName.toUtf8() + "\"", "base64", gbkName},
        {"climbing path", {}, "attachment; filename=\"../../../etc/" + gbkName.toUtf8() + "\"", "base64", gbkName},
        {"Windows path", {}, "attachment; filename=\"..\\\\..\\\\" + gbkName.toUtf8() + "\"", "base64", gbkName},
        {"no name at all", {}, {}, "base64", QStringLiteral("附件1.pdf")},
    };
    // clang-format on
    for (const NameCase& c : cases) {
        // Path parts are expected to be stripped, whether written with "/" or "\". A part with no
        // name at all gets "附件" with the part's number and the "pdf" extension, as "附件3.xml" for
        // the third part in the next test shows.
        SCOPED_TRACE(c.label);
        const QByteArray message =
            Message(QStringLiteral("开票平台 <fp@example.com>"), QStringLiteral("您的电子发票"),
                    QStringLiteral("您好，附件是发票。"),
                    {Part{"application/pdf", c.contentTypeParams, c.disposition, kPdf, c.encoding}});
        const MailReading r = ReadMailBytes(message);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        ASSERT_EQ(r.attachments.size(), 1);
        EXPECT_EQ(r.attachments[0].fileName, c.expected);
        EXPECT_EQ(r.attachments[0].bytes, kPdf);
        // A letter whose invoice is attached is expected to list no links.
        EXPECT_TRUE(r.links.isEmpty());
        EXPECT_EQ(r.from, QStringLiteral("开票平台 <fp@example.com>"));
        EXPECT_EQ(r.subject, QStringLiteral("您的电子发票"));
    }
}

TEST(MailMessageReader, TakesTheInvoiceKindsAndCountsTheRest)
{
    // The OFD and zip contents both start with the zip signature, yet they are told apart and both
    // taken.
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z');
    const QByteArray xml = "<?xml version=\"1.0\"?><EInvoice/>";
    const QByteArray ofd = QByteArray("PK\x03\x04", 4) + "OFD.xml";
    const QByteArray message =
        Message(QStringLiteral("a <a@example.com>"), QStringLiteral("发票"), QStringLiteral("见附件"),
                {Part{"application/octet-stream", "name=\"fp.OFD\"", "attachment", ofd},
                 Part{"application/x-zip-compressed", {}, "attachment; filename=\"all.zip\"", zip},
                 Part{"text/xml", "charset=UTF-8", {}, xml, "quoted-printable"},
                 Part{"image/png", "name=\"logo.png\"", "inline", QByteArray(50, 'p')},
                 Part{"application/msword", {}, "attachment; filename=\"readme.doc\"", QByteArray(50, 'd')}});
    const MailReading r = ReadMailBytes(message);
    ASSERT_TRUE(r.ok);
    // The OFD part is taken by its name and keeps its extension's case. The nameless XML part is
    // named 附件3.xml after its position. The inline PNG and the .doc are only counted, giving
    // otherParts 2, and the taken parts keep their message order.
    ASSERT_EQ(r.attachments.size(), 3);
    EXPECT_EQ(r.attachments[0].fileName, QStringLiteral("fp.OFD"));
    EXPECT_EQ(r.attachments[0].bytes, ofd);
    EXPECT_EQ(r.attachments[1].fileName, QStringLiteral("all.zip"));
    EXPECT_EQ(r.attachments[1].bytes, zip);
    EXPECT_EQ(r.attachments[2].fileName, QStringLiteral("附件3.xml"));
    EXPECT_EQ(r.attachments[2].bytes, xml);
    EXPECT_EQ(r.otherParts, 2);
}

TEST(MailMessageReader, ListsTheLinksOfALetterAboutAnInvoiceOnly)
{
    const QString text =
        QStringLiteral("尊敬的客户：您的电子发票已开具，请点击下载：\n"
                       "https://fp.example.com/dl?id=42&amp;t=pdf。\n"
                       "或访问（https://fp.example.com/view/42）查看。再次：https://fp.example.com/dl?id=42&t=pdf");
    const MailReading r = ReadMailBytes(
        Message(QStringLiteral("平台 <noreply@fp.example.com>"), QStringLiteral("电子发票开具通知"), text, {}));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.attachments.isEmpty());
    // "&amp;" is expected turned into "&", and the trailing Chinese full stop and the brackets are
    // expected left out. The third link equals the first once unescaped, so only two remain, in
    // order of first appearance.
    EXPECT_EQ(r.links, (QStringList{QStringLiteral("https://fp.example.com/dl?id=42&t=pdf"),
                                    QStringLiteral("https://fp.example.com/view/42")}));
    EXPECT_EQ(r.from, QStringLiteral("平台 <noreply@fp.example.com>"));

    // A letter whose subject and text don't speak of invoices is expected to list no links.
    const MailReading news = ReadMailBytes(Message(QStringLiteral("n <n@example.com>"), QStringLiteral("本周新闻"),
                                                   QStringLiteral("更多内容 https://news.example.com/"), {}));
    ASSERT_TRUE(news.ok);
    EXPECT_TRUE(news.links.isEmpty());

    // A letter with its invoice attached lists no links.
    const MailReading both = ReadMailBytes(Message(QStringLiteral("a <a@example.com>"), QStringLiteral("发票"), text,
                                                   {Part{"application/pdf", "name=\"a.pdf\"", "attachment", kPdf}}));
    EXPECT_EQ(both.attachments.size(), 1);
    EXPECT_TRUE(both.links.isEmpty());
}

TEST(MailMessageReader, FindsTheInvoiceOfAForwardedMessage)
{
    // The forwarded message is wrapped unencoded ("7bit") as a message/rfc822 part. Its inner
    // attachment must be found with its RFC 2231 name.
    const QByteArray inner = Message(
        QStringLiteral("原发件人 <o@example.com>"), QStringLiteral("发票"), QStringLiteral("附件"),
        {Part{
            "application/pdf", {}, "attachment; filename*=" + Rfc2231(QStringLiteral("转发的发票.pdf"), "GBK"), kPdf}});
    const QByteArray outer =
        Message(QStringLiteral("同事 <c@example.com>"), QStringLiteral("转发：发票"), QStringLiteral("请处理"),
                {Part{"message/rfc822", {}, "attachment", inner, "7bit"}});
    const MailReading r = ReadMailBytes(outer);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.attachments.size(), 1);
    EXPECT_EQ(r.attachments[0].fileName, QStringLiteral("转发的发票.pdf"));
    EXPECT_EQ(r.attachments[0].bytes, kPdf);
}

TEST(MailMessageReader, LimitsRefuseWithTheirReason)
{
    const QByteArray big(200 * 1024, 'x');
    const QByteArray message = Message(QStringLiteral("a <a@example.com>"), QStringLiteral("发票"), QString(),
                                       {Part{"application/pdf", "name=\"big.pdf\"", "attachment", big},
                                        Part{"application/pdf", "name=\"small.pdf\"", "attachment", kPdf},
                                        Part{"application/pdf", "name=\"empty.pdf\"", "attachment", QByteArray()}});
    // The 200 KiB attachment exceeds the 100 KiB limit and is refused, the empty one is refused
    // too, and only small.pdf is kept. Refusals are listed in part order, each as "name：reason".
    MailLimits limits;
    limits.maxAttachmentBytes = 100 * 1024;
    MailReading r = ReadMailBytes(message, limits);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.attachments.size(), 1);
    EXPECT_EQ(r.attachments[0].fileName, QStringLiteral("small.pdf"));
    ASSERT_EQ(r.refused.size(), 2);
    EXPECT_TRUE(r.refused[0].startsWith(QStringLiteral("big.pdf：附件超过"))) << r.refused[0].toStdString();
    EXPECT_EQ(r.refused[1], QStringLiteral("empty.pdf：附件是空的"));

    // A message one byte over maxMessageBytes makes the whole reading fail, not just some of its
    // parts.
    limits.maxMessageBytes = message.size() - 1;
    r = ReadMailBytes(message, limits);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.reason.startsWith(QStringLiteral("邮件超过"))) << r.reason.toStdString();
}

TEST(MailMessageReader, MalformedStructuresGiveWhatIsThere)
{
    // clang-format off
    const QByteArray cases[] = {
        // the closing boundary missing, the base64 cut
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: application/pdf; name=a.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjc=\r\n--b\r\nContent-Type: application/pdf; name=b.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBER",
        // a boundary that is never used, a header without a colon
        "Content-Type: multipart/mixed; boundary=zz\r\nbroken header\r\n\r\nno parts at all\r\n",
        // nothing but garbage
        QByteArray("\x00\xff\xfe\r\n\r\n", 7),
        QByteArray(),
        // parts nested deeper than anyone writes
        [] {
            QByteArray m;
            for (int i = 0; i < 200; ++i)
                m += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\r\n\r\n--b" + QByteArray::number(i) + "\r\n";
            return m + "Content-Type: application/pdf; name=deep.pdf\r\n\r\n%PDF\r\n";
        }(),
    };
    // clang-format on
    const MailReading first = ReadMailBytes(cases[0]);
    // The first part is complete, so it is expected to be decoded to its 8 bytes even though the
    // closing boundary is missing and the next part is cut.
    ASSERT_TRUE(first.ok);
    ASSERT_GE(first.attachments.size(), 1);
    EXPECT_EQ(first.attachments[0].fileName, QStringLiteral("a.pdf"));
    EXPECT_EQ(first.attachments[0].bytes, QByteArray("%PDF-1.7"));
    // For every case the reading either succeeds or gives a reason, and no attachment name may
    // contain "/".
    for (const QByteArray& c : cases) {
        const MailReading r = ReadMailBytes(c);
        EXPECT_TRUE(r.ok || !r.reason.isEmpty());
        for (const MailAttachment& a : r.attachments)
            EXPECT_FALSE(a.fileName.contains(u'/'));
    }
}

TEST(MailMessageReader, ALargeMessageIsReadFromItsFile)
{
    // 50 MB on the wire: a 36 MB invoice file in base64.
    QByteArray content(36 * 1024 * 1024, '\0');
    // A varying byte pattern is used so that a misplaced or repeated chunk would show in the
    // comparison.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char((i * 7919) >> 3);
    const QByteArray message = Message(QStringLiteral("a <a@example.com>"), QStringLiteral("发票"), QString(),
                                       {Part{"application/zip", "name=\"scans.zip\"", "attachment", content}});
    // Base64 turns 36 MiB into exactly 48 MiB (50331648 bytes), so only the line breaks and
    // headers push the message past the asserted size.
    ASSERT_GT(message.size(), 48 * 1024 * 1024);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(file.write(message), message.size());
    // Closing flushes the written data to the file before ReadMailFile opens it by name.
    file.close();
    const MailReading r = ReadMailFile(file.fileName());
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    ASSERT_EQ(r.attachments.size(), 1);
    EXPECT_EQ(r.attachments[0].bytes, content);
}

// Each call passes index 3 and the default extension "pdf". Names left empty after stripping
// paths, dots and spaces, or holding only ".pdf", fall back to "附件3.pdf". A leading dot is
// dropped, control characters and ":", "*" and "?" are removed, and a missing extension is added.
TEST(MailMessageReader, SafeAttachmentNames)
{
    // clang-format off
    const struct { const char* written; const char* expected; } cases[] = {
        {"发票.pdf",                   "发票.pdf"},
        {"../../发票.pdf",             "发票.pdf"},
        {"..\\..\\Windows\\发票.pdf",  "发票.pdf"},
        {"..",                         "附件3.pdf"},
        {".pdf",                       "附件3.pdf"},
        {"   ",                        "附件3.pdf"},
        {".hidden.pdf",                "hidden.pdf"},
        {"a\x01" "b\tc:d*e?.pdf",      "abcde.pdf"},
        {"发票",                        "发票.pdf"},
        {"/",                          "附件3.pdf"},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(SafeAttachmentName(QString::fromUtf8(c.written), 3, QStringLiteral("pdf")),
                  QString::fromUtf8(c.expected))
            << c.written;
    // A name of 300 copies of one character plus ".pdf" is cut to 120 characters, with the
    // extension kept: 116 characters of name and then ".pdf".
    const QString longName =
        SafeAttachmentName(QString(300, QChar(0x53D1)) + QStringLiteral(".pdf"), 1, QStringLiteral("pdf"));
    EXPECT_EQ(longName.size(), 120);
    EXPECT_TRUE(longName.endsWith(QStringLiteral(".pdf")));
}
