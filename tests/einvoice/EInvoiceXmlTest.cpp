/*
 * Round-trips fully digital and old-style XML invoices through ReadEInvoice and checks them field
 * by field, parties included, against the sample each was made from. Two more tests alter the
 * generated XML, once with namespaces, a BOM and renamed or removed elements, and once by
 * re-encoding it as GBK, and require the same reading.
 */
#include "EInvoiceTestSupport.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/text/Gbk.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(EInvoiceXml, FullyDigitalRoundTrip)
{
    for (const bool special : {true, false}) {
        // Seeds 0, 1, 2 and 77 vary the sample data, for both the special and the ordinary kind.
        for (int n : {0, 1, 2, 77}) {
            const EInvoice want = SampleEInvoice(n, special, true);
            const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.xml"), MakeEInvoiceXml(want));
            ASSERT_TRUE(r.ok) << r.reason.toStdString();
            EXPECT_EQ(r.invoice.format, EInvoiceFormat::Xml);
            ExpectSameInvoice(want, r.invoice);
            EXPECT_EQ(r.invoice.drawer, want.drawer);
            EXPECT_EQ(r.invoice.remark, want.remark);
        }
    }
}

TEST(EInvoiceXml, OldStyleDataRoundTrip)
{
    const EInvoice want = SampleEInvoice(5, false, false);
    // Old-style data comes from its own fixture maker and is read under a different file name.
    const EInvoiceReading r = ReadEInvoice(QStringLiteral("original_invoice.xml"), MakeOldStyleInvoiceXml(want));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    ExpectSameInvoice(want, r.invoice);
    EXPECT_EQ(r.invoice.checkCode, want.checkCode);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.invoice.cipher[i], want.cipher[i]);
    EXPECT_EQ(r.invoice.payee, want.payee);
    EXPECT_EQ(r.invoice.checker, want.checker);
}

// Namespaces and prefixes, a BOM, the spelling Einvoice, the number only in
// the header and the date only as the request time: matched by local name.
TEST(EInvoiceXml, AwkwardSpellings)
{
    const EInvoice want = SampleEInvoice(3, true, true);
    QByteArray xml = MakeEInvoiceXml(want);
    // Gives the root the Einvoice spelling with a prefix and namespace, so only its local name
    // still matches.
    xml.replace("<EInvoice>", "<ns2:Einvoice xmlns:ns2=\"urn:example:einvoice\">");
    xml.replace("</EInvoice>", "</ns2:Einvoice>");
    xml.replace("<InvoiceNumber>" + want.number.toUtf8() + "</InvoiceNumber>", "");
    xml.replace("<IssueTime>", "<IssueTimeX>");
    xml.replace("</IssueTime>", "</IssueTimeX>");
    xml.replace("<EInvoiceData>", "<d:EInvoiceData xmlns:d=\"urn:example:data\">");
    xml.replace("</EInvoiceData>", "</d:EInvoiceData>");
    // Puts the UTF-8 byte order mark before the XML declaration.
    xml.prepend("\xEF\xBB\xBF");
    const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.xml"), xml);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    ExpectSameInvoice(want, r.invoice);
}

// Older issuers write GBK and say so in the declaration.
TEST(EInvoiceXml, GbkDeclared)
{
    const EInvoice want = SampleEInvoice(4, false, true);
    QString xml = QString::fromUtf8(MakeEInvoiceXml(want));
    xml.replace(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>"));
    // Checks that the declaration was really rewritten. Otherwise the GBK bytes would carry a
    // UTF-8 declaration and the test would check something else.
    ASSERT_TRUE(xml.contains(QStringLiteral("encoding=\"GBK\"")));
    // The whole text, declaration included, is encoded as GBK, so the reader must honour the
    // declared encoding to recover the Chinese names.
    const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.xml"), Gbk::fromUnicode(xml));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    ExpectSameInvoice(want, r.invoice);
}

}  // namespace
