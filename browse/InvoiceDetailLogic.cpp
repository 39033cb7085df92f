/*
 * Reads one invoice's master row and its two line tables by FIndexId through the shared qryExec
 * query, and writes back the one field that can change, the customer order number. ReadInvoice
 * fills a map keyed by lower-cased column names. ReadGoodsLines and ReadItemList both go through
 * readLines, differing only in the table and in whether each line starts with a running number.
 * SaveOrderId updates the master row first and only then passes the new text to
 * NoteOrderIdChanged.
 */
#include "browse/InvoiceDetailLogic.h"

#include "browse/InvoiceSearchIndex.h"

#include "common/Commonu.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

namespace InvoiceDetailLogic {

namespace {

// The cells of each line follow this order, which is also the order of the detail window's goods
// columns.
const char* const kLineColumns[] = {"FGoodsName", "FModel", "FUnit", "FCount", "FPrice", "FSum", "FTaxRate", "FTax"};

QVector<QStringList> readLines(const QString& table, const QString& key, bool numbered)
{
    OpenSQL(QStringLiteral("select * from %1 where FIndexId = :key").arg(table), qryExec, true,
            {{QStringLiteral(":key"), key}});
    QVector<QStringList> lines;
    for (qryExec->first(); !qryExec->eof(); qryExec->next()) {
        QStringList cells;
        // The number is taken before the append, so the first row gets 1, the second 2.
        if (numbered)
            cells << QString::number(lines.size() + 1);
        for (const char* column : kLineColumns)
            cells << qryExec->fieldAsString(QString::fromLatin1(column));
        lines.append(cells);
    }
    qryExec->close();
    return lines;
}

}  // namespace

QString NonNullText(const QString& text)
{
    // Only a null text is replaced; an empty but non-null text is returned unchanged.
    return text.isNull() ? QStringLiteral("") : text;
}

QString IssueDateText(const QString& fdate)
{
    // Parts are cut by position only: input shorter than eight characters gives empty parts, yet
    // the 年, 月 and 日 markers still appear.
    return fdate.mid(0, 4) + QStringLiteral("年") + fdate.mid(4, 2) + QStringLiteral("月") + fdate.mid(6, 2)
           + QStringLiteral("日");
}

QStringList RemarkLines(const QString& remark)
{
    // The separator is the literal backslash, r, backslash, n sequence, not a real line break; a
    // remark without it gives a one-item list.
    return remark.split(QStringLiteral("\\r\\n"));
}

bool ReadInvoice(const QString& key, QHash<QString, QString>* row)
{
    OpenSQL(QStringLiteral("select * from InvoiceMaster where FIndexId = :key"), qryExec, true,
            {{QStringLiteral(":key"), key}});
    // Cleared before the eof test, so a key with no row returns false with an empty map.
    row->clear();
    if (qryExec->eof())
        return false;
    for (int i = 0; i < qryExec->fieldCount(); ++i)
        row->insert(qryExec->fieldName(i).toLower(), qryExec->fieldAsString(i));
    qryExec->close();
    return true;
}

QVector<QStringList> ReadGoodsLines(const QString& key)
{
    return readLines(QStringLiteral("InvoiceDetail"), key, false);
}

QVector<QStringList> ReadItemList(const QString& key)
{
    return readLines(QStringLiteral("InvoiceList"), key, true);
}

bool SaveOrderId(const QString& key, const QString& orderId)
{
    if (!RunSQL(QStringLiteral("update InvoiceMaster set FCustOrderId = :orderId where FIndexId = :key"), qryExec,
                {{QStringLiteral(":orderId"), NonNullText(orderId)}, {QStringLiteral(":key"), key}}))
        return false;
    // The one text the search's index copies that the system changes.
    NoteOrderIdChanged(qryExec, key, NonNullText(orderId));
    return true;
}

}  // namespace InvoiceDetailLogic
