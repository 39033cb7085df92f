/*
 * Reads generated OFD invoices, old-style and fully digital, and compares each reading with the
 * invoice its fixture was built from, leaving out the parties' address and bank lines. The fully
 * digital test runs with values both split across and kept within page text objects. A third test
 * leaves the number out of the tags, so it must come from CustomDatas instead.
 */
#include "EInvoiceTestSupport.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <gtest/gtest.h>

namespace {

TEST(EInvoiceOfd, OldStyleReadFromItsAttachment)
{
    for (const bool special : {false, true}) {
        const EInvoice want = SampleEInvoice(11, special, false);
        const QByteArray ofd = MakeEInvoiceOfd(want, false);
        // The bytes are recognised as OFD before they are read.
        EXPECT_EQ(RecogniseEInvoiceContent(ofd), EInvoiceContent::Ofd);
        const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.ofd"), ofd);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        EXPECT_EQ(r.invoice.format, EInvoiceFormat::Ofd);
        ExpectSameInvoice(want, r.invoice, false);
        // The check code and the fourth cipher line are compared on top of what ExpectSameInvoice
        // covers.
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
            ExpectSameInvoice(want, r.invoice, false);
            EXPECT_EQ(r.invoice.remark, want.remark);
            EXPECT_EQ(r.invoice.drawer, want.drawer);
        }
    }
}

TEST(EInvoiceOfd, NumberFromCustomDatasWhenTheTagsLackIt)
{
    const EInvoice want = SampleEInvoice(31, false, true);
    OfdFixtureOptions options;
    // The number is left out of the tags, so only CustomDatas supplies it.
    options.numberOnlyInCustomDatas = true;
    const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.ofd"), MakeEInvoiceOfd(want, options));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(r.invoice.number, want.number);
}

}  // namespace
