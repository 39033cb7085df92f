/*
 * Tells a file's format from its bytes and hands it to the OFD, PDF or XML reader. A zip is tested
 * first, then PDF, then XML, so a file that matches several is taken as the first it matches.
 * ReadEInvoiceFiles adds one level of unpacking for zips of invoices. Each entry is read with
 * ReadEInvoice under a name that joins the archive's name and the entry's path.
 */
#include "platform/einvoice/EInvoiceReader.h"

#include "platform/einvoice/EInvoiceFields.h"
#include "platform/einvoice/EInvoiceOfd.h"
#include "platform/einvoice/EInvoicePdf.h"
#include "platform/einvoice/EInvoiceXml.h"
#include "platform/einvoice/ZipArchive.h"

namespace {

bool LooksLikeXml(const QByteArray& bytes)
{
    // A UTF-16 byte order mark alone counts as XML. After a UTF-8 mark, leading spaces, tabs and
    // line breaks are skipped, and the next byte must be '<'. An empty or all-blank file is not
    // XML.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < bytes.size() && bytes[i] == '<';
}

bool LooksLikePdf(const QByteArray& bytes)
{
    // Some writers put a few bytes before the header; readers allow 1 KB.
    return bytes.left(1024).contains("%PDF-");
}

const QString kNotAnInvoice = QStringLiteral("不是电子发票");

}  // namespace

EInvoiceContent RecogniseEInvoiceContent(const QByteArray& bytes)
{
    if (LooksLikeZip(bytes)) {
        QVector<ZipEntry> entries;
        // A zip that fails to expand, or that has no OFD.xml, is reported as a plain Zip.
        if (ExpandZip(bytes, &entries, nullptr) && FindZipEntry(entries, QStringLiteral("OFD.xml")))
            return EInvoiceContent::Ofd;
        return EInvoiceContent::Zip;
    }
    if (LooksLikePdf(bytes))
        return EInvoiceContent::Pdf;
    if (LooksLikeXml(bytes))
        return EInvoiceContent::Xml;
    return EInvoiceContent::Unknown;
}

EInvoiceReading ReadEInvoice(const QString& fileName, const QByteArray& bytes)
{
    Q_UNUSED(fileName);
    if (LooksLikeZip(bytes)) {
        QVector<ZipEntry> entries;
        QString reason;
        if (!ExpandZip(bytes, &entries, &reason))
            return EInvoiceFields::Refusal(reason);
        if (!FindZipEntry(entries, QStringLiteral("OFD.xml")))
            return EInvoiceFields::Refusal(QStringLiteral("压缩包不是OFD文件，%1").arg(kNotAnInvoice));
        return ReadEInvoiceOfdEntries(entries);
    }
    if (LooksLikePdf(bytes))
        return ReadEInvoicePdf(bytes);
    if (LooksLikeXml(bytes))
        return ReadEInvoiceXml(bytes);
    return EInvoiceFields::Refusal(kNotAnInvoice);
}

QVector<EInvoiceFileReading> ReadEInvoiceFiles(const QString& fileName, const QByteArray& bytes)
{
    if (!LooksLikeZip(bytes))
        return {{fileName, ReadEInvoice(fileName, bytes)}};
    QVector<ZipEntry> entries;
    QString reason;
    if (!ExpandZip(bytes, &entries, &reason))
        return {{fileName, EInvoiceFields::Refusal(reason)}};
    // A zip that holds OFD.xml is a single OFD invoice, not a folder of files.
    if (FindZipEntry(entries, QStringLiteral("OFD.xml")))
        return {{fileName, ReadEInvoiceOfdEntries(entries)}};
    QVector<EInvoiceFileReading> out;
    // Each entry becomes its own reading, so a bad entry refuses only itself.
    for (const ZipEntry& entry : entries) {
        const QString name = fileName + u'/' + entry.path;
        // A zip inside the zip is not opened unless it names an OFD.xml
        // (its names stand unpacked in the central directory): one level
        // is what mail attachments use, and nesting is how bombs multiply.
        if (LooksLikeZip(entry.data) && !entry.data.contains("OFD.xml"))
            out.append({name, EInvoiceFields::Refusal(QStringLiteral("压缩包中的压缩包不展开"))});
        else
            out.append({name, ReadEInvoice(name, entry.data)});
    }
    // A zip with no entries still yields one reading: a refusal under the archive's own name.
    if (out.isEmpty())
        out.append({fileName, EInvoiceFields::Refusal(QStringLiteral("压缩包是空的"))});
    return out;
}
