#pragma once

// The receiving benchmarks' floor of the import, shared so that both
// measure against the same work: an e-invoice read by the libraries alone
// (an XML one by Qt's stream reader, a PDF by poppler's page text and the
// page rendered for zxing's QR decode) and the rows the import writes as a
// script for the sqlite3 tool, one transaction an invoice. Also what both
// set up alike: the empty database each round starts from, the count that
// checks a side stored every invoice, and the resident size after each
// round of the program's side.

#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>

#include <ZXing/ReadBarcode.h>
#include <poppler-qt6.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

#include "common/InvoiceStore.h"
#include "platform/einvoice/EInvoice.h"
#include "platform/sql/Database.h"
#include "receive/InvoiceImport.h"
#include "tools/demodb/DemoDb.h"

namespace receivefloor {

inline long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

inline void printResident(const std::vector<long>& resident)
{
    std::printf("resident size after each round (KiB):");
    for (long kb : resident)
        std::printf(" %ld", kb);
    std::printf("\n");
}

// The invoice database's tables (and what more adds) in a new SQLite file;
// false, said on stderr, when it cannot be built.
inline bool createPristine(const QString& path, const std::function<bool(DbConnection&, QString*)>& more = {})
{
    CreateSqliteDatabase(path);
    DbConnection build;
    build.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    QString error;
    if (!build.open() || !DemoDb::createSchema(build, &error) || (more && !more(build, &error))) {
        std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// work as pristine again, its log files gone.
inline void restorePristine(const QString& pristine, const QString& work)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(work + QLatin1String(suffix));
    QFile::copy(pristine, work);
}

// Ends the run unless side stored exactly expected invoices in work.
inline void checkStored(const QString& work, qsizetype expected, const char* side)
{
    DbConnection c;
    c.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + work);
    DbQuery q(&c);
    q.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM InvoiceMaster"));
    q.open();
    if (q.fieldAsString(QStringLiteral("N")).toInt() != expected) {
        std::fprintf(stderr, "%s stored %s of %lld invoices\n", side, qPrintable(q.fieldAsString(QStringLiteral("N"))),
                     static_cast<long long>(expected));
        std::exit(1);
    }
}

// Every element and text of the document, as a reader walks it.
inline int streamXml(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    int tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return tokens;
}

inline int readPdf(const QByteArray& bytes)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
    if (!doc || doc->numPages() < 1)
        return -1;
    std::unique_ptr<Poppler::Page> page = doc->page(0);
    const int words = int(page->textList().size());
    QImage image = page->renderToImage(150, 150).convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(
        {image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum, int(image.bytesPerLine())}, hints);
    return words + (result.isValid() ? 1 : 0);
}

inline QString sqlText(const QString& text)
{
    QString t = text;
    return u'\'' + t.replace(u'\'', QStringLiteral("''")) + u'\'';
}

inline QString sqlNumberOrNull(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("NULL") : sqlText(text == u"*" ? QStringLiteral("0") : text);
}

// The rows the import writes, as the tool's script: one transaction an invoice.
inline QString insertScript(const QVector<EInvoice>& invoices, const QString& receivedAt)
{
    QString script;
    const QString master = QStringLiteral("INSERT INTO InvoiceMaster (%1) VALUES (")
                               .arg(InvoiceMasterColumns().join(QStringLiteral(", ")));
    const QString lineColumns = InvoiceLineColumns().join(QStringLiteral(", "));
    for (const EInvoice& inv : invoices) {
        const QString key = EInvoiceKey(inv);
        QString remark = inv.remark;
        remark.replace(u'\n', QStringLiteral("\\r\\n"));
        const QStringList values = {
            sqlText(key),
            sqlText(inv.code),
            sqlText(inv.number),
            sqlText(inv.special ? "0" : "1"),
            sqlText(inv.date),
            sqlText(inv.buyerName),
            sqlText(inv.buyerTaxId),
            sqlText(QString()),
            sqlText(inv.buyerAddressTel),
            sqlText(inv.buyerBank),
            sqlText(inv.sellerName),
            sqlText(inv.sellerTaxId),
            sqlText(inv.sellerAddressTel),
            sqlText(inv.sellerBank),
            sqlText(inv.cipher[0]),
            sqlText(inv.cipher[1]),
            sqlText(inv.cipher[2]),
            sqlText(inv.cipher[3]),
            sqlText(inv.payee),
            sqlText(inv.checker),
            sqlText(inv.drawer),
            sqlText(inv.amount),
            sqlText(inv.tax),
            sqlText(inv.taxRate),
            sqlText(inv.lines.isEmpty() ? QString() : inv.lines.first().goodsName),
            sqlText(remark),
            QStringLiteral("0"),
            sqlText(receivedAt),
            sqlText(inv.itemList.isEmpty() ? "否" : "是"),
            sqlText("0"),
        };
        script += QStringLiteral("BEGIN;\nSELECT COUNT(*) FROM InvoiceMaster WHERE FIndexId = %1;\n").arg(sqlText(key));
        script += master + values.join(QStringLiteral(", ")) + QStringLiteral(");\n");
        int no = 1;
        for (const EInvoiceLine& l : inv.lines)
            script +=
                QStringLiteral("INSERT INTO InvoiceDetail (%1) VALUES (%2, %3, %4, %5, %6, %7, %8, %9, %10, %11);\n")
                    .arg(lineColumns, sqlText(key), QString::number(no++), sqlText(l.goodsName), sqlText(l.model),
                         sqlText(l.unit), sqlNumberOrNull(l.count), sqlNumberOrNull(l.price), sqlNumberOrNull(l.sum),
                         sqlText(l.taxRate), sqlNumberOrNull(l.tax));
        script += QStringLiteral("COMMIT;\n");
    }
    return script;
}

}  // namespace receivefloor
