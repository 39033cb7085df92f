#pragma once

// The plain logic behind the invoice detail and item-list windows: the
// reads of one invoice, its goods lines and its item list, the texts the
// detail window shows, and the save of the customer order number.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace InvoiceDetailLogic {

// "yyyymmdd..." -> "yyyy年mm月dd日", taken by position as stored.
QString IssueDateText(const QString& fdate);

// The stored remark keeps its line breaks as the four characters \r\n;
// one memo line per part, the last one even when empty.
QStringList RemarkLines(const QString& remark);

// The InvoiceMaster row of key, column name (lower case) -> text, read
// through OpenSQL on qryExec after reconnecting. False when no row has the
// key. A failing statement has shown its box and throws DbError.
bool ReadInvoice(const QString& key, QHash<QString, QString>* row);

// The InvoiceDetail lines of key in the order the database returns them:
// goods name, model, unit, count, price, sum, tax rate, tax, as read.
QVector<QStringList> ReadGoodsLines(const QString& key);

// The InvoiceList lines of key: a running number from 1, then the eight
// values as above.
QVector<QStringList> ReadItemList(const QString& key);

// The drivers bind a null QString as NULL; an empty edit must store an
// empty text.
QString NonNullText(const QString& text);

// Sets FCustOrderId of key to orderId as typed, through RunSQL on qryExec.
// True when a row changed; a failing statement has shown RunSQL's box, a
// key that matches no row gives false silently.
bool SaveOrderId(const QString& key, const QString& orderId);

}  // namespace InvoiceDetailLogic
