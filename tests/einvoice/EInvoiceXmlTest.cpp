#include "platform/einvoice/EInvoiceReader.h"
#include "platform/text/Gbk.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <gtest/gtest.h>

namespace {

// The fields a reading must bring back as the maker wrote them.
void ExpectSameInvoice(const EInvoice& want, const EInvoice& got, bool withParties = true)
{
    EXPECT_EQ(want.special, got.special);
    EXPECT_EQ(want.fullyDigital, got.fullyDigital);
    EXPECT_EQ(want.code, got.code);
    EXPECT_EQ(want.number, got.number);
    EXPECT_EQ(want.date, got.date);
    EXPECT_EQ(want.amount, got.amount);
    EXPECT_EQ(want.tax, got.tax);
    EXPECT_EQ(want.total, got.total);
    EXPECT_EQ(want.sellerName, got.sellerName);
    EXPECT_EQ(want.sellerTaxId, got.sellerTaxId);
    EXPECT_EQ(want.buyerName, got.buyerName);
    EXPECT_EQ(want.buyerTaxId, got.buyerTaxId);
    if (withParties) {
        EXPECT_EQ(want.sellerAddressTel, got.sellerAddressTel);
        EXPECT_EQ(want.sellerBank, got.sellerBank);
        EXPECT_EQ(want.buyerAddressTel, got.buyerAddressTel);
        EXPECT_EQ(want.buyerBank, got.buyerBank);
    }
    ASSERT_EQ(want.lines.size(), got.lines.size());
    for (qsizetype i = 0; i < want.lines.size(); ++i) {
        EXPECT_EQ(want.lines[i].goodsName, got.lines[i].goodsName);
        EXPECT_EQ(want.lines[i].model, got.lines[i].model);
        EXPECT_EQ(want.lines[i].unit, got.lines[i].unit);
        EXPECT_EQ(want.lines[i].count, got.lines[i].count);
        EXPECT_EQ(want.lines[i].price, got.lines[i].price);
        EXPECT_EQ(want.lines[i].sum, got.lines[i].sum);
        EXPECT_EQ(want.lines[i].taxRate, got.lines[i].taxRate);
        EXPECT_EQ(want.lines[i].tax, got.lines[i].tax);
    }
    EXPECT_EQ(want.taxRate, got.taxRate);
}

TEST(EInvoiceXml, FullyDigitalRoundTrip)
{
    for (const bool special : {true, false}) {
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
    xml.replace("<EInvoice>", "<ns2:Einvoice xmlns:ns2=\"urn:example:einvoice\">");
    xml.replace("</EInvoice>", "</ns2:Einvoice>");
    xml.replace("<InvoiceNumber>" + want.number.toUtf8() + "</InvoiceNumber>", "");
    xml.replace("<IssueTime>", "<IssueTimeX>");
    xml.replace("</IssueTime>", "</IssueTimeX>");
    xml.replace("<EInvoiceData>", "<d:EInvoiceData xmlns:d=\"urn:example:data\">");
    xml.replace("</EInvoiceData>", "</d:EInvoiceData>");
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
    ASSERT_TRUE(xml.contains(QStringLiteral("encoding=\"GBK\"")));
    const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.xml"), Gbk::fromUnicode(xml));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    ExpectSameInvoice(want, r.invoice);
}

}  // namespace
