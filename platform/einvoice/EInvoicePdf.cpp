/*
 * Reads a PDF e-invoice from its first page. Poppler opens the bytes and yields the page's text
 * boxes, which FindPdfFields turns into fields, and a rendering of the page. In that rendering,
 * zxing-cpp looks for a QR code that ParseInvoiceQr accepts. PdfReadingFrom then merges text and
 * QR code: the code decides the kind and fills gaps, any disagreement refuses the file, and what
 * remains goes to CheckedReading.
 */
#include "platform/einvoice/EInvoicePdf.h"

#include "platform/einvoice/EInvoiceFields.h"

#include <QImage>

#include <poppler/qt6/poppler-qt6.h>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace {

std::optional<InvoiceQr> QrIn(const QImage& rendering)
{
    if (rendering.isNull())
        return std::nullopt;
    // ZXing reads one luminance byte per pixel, so the rendering is converted to 8-bit grey.
    // bytesPerLine is passed as the row stride because QImage may pad its rows.
    const QImage image = rendering.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                int(image.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    // The first valid code whose text ParseInvoiceQr accepts wins; other QR codes on the page are
    // passed over.
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const std::string text = result.text();
        if (auto qr = ParseInvoiceQr(QString::fromUtf8(text.data(), qsizetype(text.size()))))
            return qr;
    }
    return std::nullopt;
}

// Renderings large enough for a QR code's modules, kept within bounds for a
// page of any declared size. Both kinds of invoice print the code at the
// top left: that corner alone first (rendering is most of the cost), then
// the whole page finer.
std::optional<InvoiceQr> QrOnPage(const Poppler::Page& page)
{
    const QSizeF size = page.pageSizeF();
    // A page whose width or height is not positive (or is NaN) is not rendered.
    if (!(size.width() > 0 && size.height() > 0))
        return std::nullopt;
    // The dpi is lowered so that neither side passes 4000 pixels. At 150 dpi, a 595 × 842 point
    // page stays at 150, since its cap is about 342. A side of 20000 points brings the dpi down to
    // 14.4.
    auto dpiFor = [&](double dpi) { return std::min({dpi, 4000.0 * 72 / size.width(), 4000.0 * 72 / size.height()}); };
    const double cornerDpi = dpiFor(150);
    // The corner is the left 40% and the top 50% of the page. On a 595 × 842 point page at 150
    // dpi, that is 495 × 877 pixels starting at (0, 0).
    const int cornerWidth = int(size.width() * cornerDpi / 72 * 0.4);
    const int cornerHeight = int(size.height() * cornerDpi / 72 * 0.5);
    if (auto qr = QrIn(page.renderToImage(cornerDpi, cornerDpi, 0, 0, cornerWidth, cornerHeight)))
        return qr;
    const double pageDpi = dpiFor(200);
    return QrIn(page.renderToImage(pageDpi, pageDpi));
}

QString Figure(const std::optional<qint64>& cents)
{
    // An amount that did not parse is shown as "（无）" in the refusal instead of a figure.
    return cents ? EInvoiceFields::FormatCents(*cents) : QStringLiteral("（无）");
}

}  // namespace

EInvoiceReading PdfReadingFrom(const PdfFields& fields, const std::optional<InvoiceQr>& qr, bool anyText)
{
    using EInvoiceFields::Refusal;
    // A file with no text and no QR code is refused first. A file whose text held no invoice is
    // refused only when the QR code is missing too.
    if (!anyText && !qr)
        return Refusal(QStringLiteral("PDF中既没有文字也没有二维码"));
    if (!fields.sawInvoice && !qr)
        return Refusal(QStringLiteral("PDF中找不到发票的字段，不是电子发票"));
    EInvoice inv = fields.invoice;
    inv.format = EInvoiceFormat::Pdf;
    if (!qr) {
        // Without a QR code, the kind comes from the printed title. Failing that, a missing code
        // together with a number of 20 characters, once blanks are dropped, counts as fully
        // digital.
        inv.fullyDigital =
            fields.fullyDigitalTitle || (inv.code.isEmpty() && EInvoiceFields::WithoutBlanks(inv.number).size() == 20);
        inv.special = fields.specialTitle;
        return EInvoiceFields::CheckedReading(inv);
    }
    inv.fullyDigital = qr->fullyDigital();
    inv.special = qr->special();
    // Numbers and codes are compared with blanks dropped, since the page prints them in groups. In
    // the message, the printed value is cut to 40 characters.
    const QString number = EInvoiceFields::WithoutBlanks(inv.number);
    if (number.isEmpty())
        inv.number = qr->number;
    else if (number != qr->number)
        return Refusal(QStringLiteral("二维码的发票号码 %1 与发票上的 %2 不符").arg(qr->number, number.left(40)));
    const QString code = EInvoiceFields::WithoutBlanks(inv.code);
    if (code.isEmpty())
        inv.code = qr->code;
    else if (code != qr->code)
        return Refusal(QStringLiteral("二维码的发票代码 %1 与发票上的 %2 不符").arg(qr->code, code.left(40)));
    // The printed date is compared only when it normalizes. One that does not is kept as printed
    // for CheckedReading to judge.
    const QString date = EInvoiceFields::NormalizeDate(inv.date);
    if (inv.date.trimmed().isEmpty())
        inv.date = qr->date;
    else if (!date.isEmpty() && date != qr->date)
        return Refusal(QStringLiteral("二维码的开票日期 %1 与发票上的 %2 不符").arg(qr->date, date));
    if (inv.checkCode.isEmpty())
        inv.checkCode = qr->checkCode;

    // The QR code's one figure cannot stand for the invoice's three.
    if (inv.amount.trimmed().isEmpty() && inv.tax.trimmed().isEmpty() && inv.total.trimmed().isEmpty())
        return Refusal(QStringLiteral("PDF中只有二维码，读不出金额和税额"));
    const std::optional<qint64> qrAmount = EInvoiceFields::ParseCents(qr->amount);
    const std::optional<qint64> amount = EInvoiceFields::ParseCents(inv.amount);
    const std::optional<qint64> total = EInvoiceFields::ParseCents(inv.total);
    // The check passes when either printed figure equals the QR's amount, or when neither amount
    // nor total parses. For example, with amount 100.00 and total 113.00, a QR amount of 100.00 or
    // 113.00 passes, while 50.00 is refused.
    if ((amount || total) && qrAmount != amount && qrAmount != total)
        return Refusal(QStringLiteral("二维码的金额 %1 与发票上的金额 %2、价税合计 %3 都不相符")
                           .arg(qr->amount, Figure(amount), Figure(total)));
    return EInvoiceFields::CheckedReading(inv);
}

EInvoiceReading ReadEInvoicePdf(const QByteArray& bytes)
{
    using EInvoiceFields::Refusal;
    // Poppler's complaints about a damaged file would go to the standard
    // error of a program that prints a line a file; the refusal says it.
    static const bool quiet = [] {
        // The static initializer runs once per process and installs a handler that discards
        // poppler's messages before the first document is loaded.
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
        return true;
    }();
    Q_UNUSED(quiet);
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document)
        return Refusal(QStringLiteral("PDF文件已损坏，无法打开"));
    if (document->isLocked())
        return Refusal(QStringLiteral("PDF文件有密码，无法读取"));
    if (document->numPages() < 1)
        return Refusal(QStringLiteral("PDF文件中没有页面"));
    // The invoice is the first page; further pages hold its item list.
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return Refusal(QStringLiteral("PDF文件已损坏，无法打开"));
    QVector<PdfTextBox> boxes;
    // Only the text boxes of the first page are read, and that page is also the one rendered for
    // the QR code.
    for (const std::unique_ptr<Poppler::TextBox>& box : page->textList())
        boxes.append({box->text(), box->boundingBox()});
    const std::optional<InvoiceQr> qr = QrOnPage(*page);
    // anyText separates a page with no text at all from one whose text held no invoice.
    return PdfReadingFrom(FindPdfFields(boxes), qr, !boxes.isEmpty());
}
