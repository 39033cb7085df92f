// The PDF field finder fed with text boxes, apart from any PDF: each input
// line "x,y,w,h,text" is a box (numbers as QString::toDouble reads them,
// "nan" and "inf" included), a line "QR,<payload>" the page's QR code.
// Whatever the boxes, the finder returns (no crash, no endless loop) and
// the reading built on it is accepted only when it satisfies the checks
// (fuzz/EInvoiceFuzz.h).

#include "EInvoiceFuzz.h"
#include "platform/einvoice/EInvoicePdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QVector<PdfTextBox> boxes;
    std::optional<InvoiceQr> qr;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("QR,"))) {
            qr = ParseInvoiceQr(line.mid(3));
            continue;
        }
        const QStringList parts = line.split(u',');
        if (parts.size() < 5)
            continue;
        const QRectF rect(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
        boxes.append({parts.mid(4).join(u','), rect});
    }
    const PdfFields fields = FindPdfFields(boxes);
    for (const EInvoiceLine& line : fields.invoice.lines)
        FUZZ_CHECK(!line.goodsName.isEmpty() || !line.sum.isEmpty() || !line.tax.isEmpty() || !line.count.isEmpty()
                       || !line.price.isEmpty() || !line.model.isEmpty() || !line.unit.isEmpty()
                       || !line.taxRate.isEmpty(),
                   QStringLiteral("an empty goods line"));
    fuzz::checkReading(PdfReadingFrom(fields, qr, !boxes.isEmpty()));
    return 0;
}
