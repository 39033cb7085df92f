#include "platform/einvoice/EInvoiceReader.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <gtest/gtest.h>

namespace {

void ExpectCoreFields(const EInvoice& want, const EInvoice& got)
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
    ASSERT_EQ(want.lines.size(), got.lines.size());
    for (qsizetype i = 0; i < want.lines.size(); ++i) {
        EXPECT_EQ(want.lines[i].goodsName, got.lines[i].goodsName);
        EXPECT_EQ(want.lines[i].count, got.lines[i].count);
        EXPECT_EQ(want.lines[i].sum, got.lines[i].sum);
        EXPECT_EQ(want.lines[i].tax, got.lines[i].tax);
        EXPECT_EQ(want.lines[i].taxRate, got.lines[i].taxRate);
    }
}

TEST(EInvoiceOfd, OldStyleReadFromItsAttachment)
{
    for (const bool special : {false, true}) {
        const EInvoice want = SampleEInvoice(11, special, false);
        const QByteArray ofd = MakeEInvoiceOfd(want, false);
        EXPECT_EQ(RecogniseEInvoiceContent(ofd), EInvoiceContent::Ofd);
        const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.ofd"), ofd);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        EXPECT_EQ(r.invoice.format, EInvoiceFormat::Ofd);
        ExpectCoreFields(want, r.invoice);
        EXPECT_EQ(r.invoice.checkCode, want.checkCode);
        EXPECT_EQ(r.invoice.cipher[3], want.cipher[3]);
    }
}

// The fields from CustomTag.xml and the page's text objects, values split
// over several objects ("¥" apart, the seller's name wrapped) or not.
TEST(EInvoiceOfd, FullyDigitalReadFromTagsAndPageTexts)
{
    for (const bool split : {true, false}) {
        for (const bool special : {false, true}) {
            const EInvoice want = SampleEInvoice(21 + int(special), special, true);
            OfdFixtureOptions options;
            options.splitValues = split;
            const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.ofd"), MakeEInvoiceOfd(want, options));
            ASSERT_TRUE(r.ok) << r.reason.toStdString();
            ExpectCoreFields(want, r.invoice);
            EXPECT_EQ(r.invoice.remark, want.remark);
            EXPECT_EQ(r.invoice.drawer, want.drawer);
        }
    }
}

TEST(EInvoiceOfd, NumberFromCustomDatasWhenTheTagsLackIt)
{
    const EInvoice want = SampleEInvoice(31, false, true);
    OfdFixtureOptions options;
    options.numberOnlyInCustomDatas = true;
    const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.ofd"), MakeEInvoiceOfd(want, options));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(r.invoice.number, want.number);
}

}  // namespace
