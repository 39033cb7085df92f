/*
 * Round-trips generated PDF invoices of every kind through ReadEInvoice and compares each field.
 * Also checks what a PDF with only text, or only a QR code, reads as. The fixture options turn off
 * the QR code or the text, or move the QR code to the bottom right, so the reader's text path and
 * QR path are each tested on their own.
 */
#include "platform/einvoice/EInvoicePdf.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(EInvoicePdf, RoundTripOfEachKind)
{
    for (const bool fullyDigital : {false, true}) {
        for (const bool special : {false, true}) {
            // 40 + special × 2 + fullyDigital gives a distinct sample, 40 to 43, for each of the
            // four combinations.
            const EInvoice want = SampleEInvoice(40 + int(special) * 2 + int(fullyDigital), special, fullyDigital);
            const QByteArray pdf = MakeEInvoicePdf(want);
            // Setting FPRZ_KEEP_PDF writes each generated PDF to /tmp, named by the two flags as 0
            // or 1, for viewing by hand; it has no effect on the checks.
            if (qEnvironmentVariableIsSet("FPRZ_KEEP_PDF")) {
                QFile f(QStringLiteral("/tmp/einv_%1_%2.pdf").arg(fullyDigital).arg(special));
                f.open(QIODevice::WriteOnly);
                f.write(pdf);
            }
            const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.pdf"), pdf);
            ASSERT_TRUE(r.ok) << r.reason.toStdString();
            const EInvoice& got = r.invoice;
            EXPECT_EQ(got.format, EInvoiceFormat::Pdf);
            EXPECT_EQ(got.special, want.special);
            EXPECT_EQ(got.fullyDigital, want.fullyDigital);
            EXPECT_EQ(got.code, want.code);
            EXPECT_EQ(got.number, want.number);
            EXPECT_EQ(got.date, want.date);
            EXPECT_EQ(got.checkCode, want.checkCode);
            EXPECT_EQ(got.amount, want.amount);
            EXPECT_EQ(got.tax, want.tax);
            EXPECT_EQ(got.total, want.total);
            EXPECT_EQ(got.buyerName, want.buyerName);
            EXPECT_EQ(got.buyerTaxId, want.buyerTaxId);
            EXPECT_EQ(got.sellerName, want.sellerName);
            EXPECT_EQ(got.sellerTaxId, want.sellerTaxId);
            EXPECT_EQ(got.remark, want.remark);
            EXPECT_EQ(got.drawer, want.drawer);
            // The parties' address and bank lines, payee, checker and the four cipher lines are
            // compared only for old-style invoices.
            if (!fullyDigital) {
                EXPECT_EQ(got.buyerAddressTel, want.buyerAddressTel);
                EXPECT_EQ(got.sellerBank, want.sellerBank);
                EXPECT_EQ(got.payee, want.payee);
                EXPECT_EQ(got.checker, want.checker);
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(got.cipher[i], want.cipher[i]);
            }
            // Lines are compared position by position, so the reader must keep their order as well
            // as their count.
            ASSERT_EQ(got.lines.size(), want.lines.size());
            for (qsizetype i = 0; i < want.lines.size(); ++i) {
                EXPECT_EQ(got.lines[i].goodsName, want.lines[i].goodsName);
                EXPECT_EQ(got.lines[i].model, want.lines[i].model);
                EXPECT_EQ(got.lines[i].unit, want.lines[i].unit);
                EXPECT_EQ(got.lines[i].count, want.lines[i].count);
                EXPECT_EQ(got.lines[i].price, want.lines[i].price);
                EXPECT_EQ(got.lines[i].sum, want.lines[i].sum);
                EXPECT_EQ(got.lines[i].taxRate, want.lines[i].taxRate);
                EXPECT_EQ(got.lines[i].tax, want.lines[i].tax);
            }
        }
    }
}

// Without a QR code the page's text alone gives the invoice, its kind
// from the title; a QR code without any text is no reading (its amount
// could be either figure).
TEST(EInvoicePdf, TextWithoutQrAndQrWithoutText)
{
    for (const bool fullyDigital : {false, true}) {
        const EInvoice want = SampleEInvoice(60 + int(fullyDigital), true, fullyDigital);
        PdfFixtureOptions textOnly;
        textOnly.drawQr = false;
        const EInvoiceReading r = ReadEInvoice(QStringLiteral("a.pdf"), MakeEInvoicePdf(want, textOnly));
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        // The sample is built special, so both this flag and the fully digital flag must come from
        // the page text.
        EXPECT_TRUE(r.invoice.special);
        EXPECT_EQ(r.invoice.fullyDigital, fullyDigital);
        EXPECT_EQ(r.invoice.number, want.number);
        EXPECT_EQ(r.invoice.total, want.total);

        // A QR code away from the top left corner is found too (with no
        // text on the page, this refusal says the QR code was read).
        PdfFixtureOptions elsewhere;
        elsewhere.qrBottomRight = true;
        elsewhere.drawText = false;
        const EInvoiceReading e = ReadEInvoice(QStringLiteral("a.pdf"), MakeEInvoicePdf(want, elsewhere));
        // The reason speaks of the QR code alone, which shows that the bottom-right code was
        // located.
        EXPECT_EQ(e.reason, QStringLiteral("PDF中只有二维码，读不出金额和税额"));

        PdfFixtureOptions qrOnly;
        qrOnly.drawText = false;
        const EInvoiceReading q = ReadEInvoice(QStringLiteral("a.pdf"), MakeEInvoicePdf(want, qrOnly));
        EXPECT_FALSE(q.ok);
        // With no text, the reading cannot tell whether the QR amount is before tax or the total,
        // so it is refused.
        EXPECT_EQ(q.reason, QStringLiteral("PDF中只有二维码，读不出金额和税额"));
    }
}

}  // namespace
