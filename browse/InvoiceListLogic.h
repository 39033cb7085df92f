#pragma once

// The plain logic behind the invoice list windows (their columns are in
// common/InvoiceColumns.h): the list query, the fill of its rows, the selection totals and the guard
// that every operation on checked rows runs first. No widgets here, so all
// of it runs and is tested without a window.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include "common/Commonu.h"
#include "common/InvoiceColumns.h"
#include "platform/AppError.h"

class QWidget;
class DbQuery;

// The query conditions as the window holds them.
struct InvoiceQueryConditions {
    int status = 0;
    QDate start;
    QDate end;
    QString orderId;    // edtOrderId
    QString saleTaxId;  // edtXiaoFsh
    QString saleName;   // edtXiaoFmc
};

struct InvoiceQueryStatement {
    QString sql;
    SqlParams params;
};

// The longest filter text, in characters: a text column of the invoice
// tables holds no more. The filter edits take no more, and the query cuts
// a longer text there, so a pasted text of any length works alike on every
// engine (SQLite refuses like-patterns of 50,000 bytes or more).
constexpr int FilterMaxLength = 255;

// What a filter edit would have kept of a text: its first FilterMaxLength
// characters; a character of two UTF-16 units is not cut in half.
QString CutFilter(const QString& text);

// The list query: status, receive-date range and the optional like-filters,
// every value bound. The range runs from 00:00:00 of the start date up to
// (not including) 00:00:00 of the day after the end date, so invoices
// received during the last chosen day are listed too. A filter applies when its text is not empty; its
// pattern is "%" + the text + "%", the text cut to FilterMaxLength and
// then without leading and trailing ASCII blanks and control characters (a
// full-width blank stays).
InvoiceQueryStatement BuildInvoiceQuery(const InvoiceQueryConditions& conditions);

// Reads the rows of an open query into list rows (check box off, running
// number from 1, the cells of the first columnCount columns above, which
// may reach into colReceived): every row, or at most maxRows when it is
// not negative.
QVector<ListRow> FetchInvoiceRows(DbQuery& query, int columnCount = InvoiceListColumnCount, int maxRows = -1);

// Runs the list query through OpenSQL on qryExec (no reconnect) and returns
// the rows. A failing statement has shown its box and throws
// ListQueryFailed, which the window ends its query with and shows no more.
QVector<ListRow> QueryInvoices(const InvoiceQueryConditions& conditions);

class ListQueryFailed : public DbError {
public:
    using DbError::DbError;
};

// ---- selection totals --------------------------------------------------------

struct SelectionTotals {
    int count = 0;
    qint64 amountCents = 0;
    qint64 taxCents = 0;

    // Adds (sign 1) or takes away (sign -1) one row's count, amount and tax;
    // an amount or tax text that is not a number counts as 0.
    void add(const ListRow& row, int sign = 1);
};

// Sums the checked rows (all rows when allRows is true).
SelectionTotals ComputeSelectionTotals(const ListViewData& list, bool allRows = false);
// "#,##0.00": grouped thousands, two decimals, rounded to the cent.
QString FormatTotal(double value);

struct SelectionTotalTexts {
    QString count;   // xuanzfpzs_lb
    QString amount;  // fapje_lb
    QString tax;     // fapse_lb
};
SelectionTotalTexts SelectionTotalsText(const SelectionTotals& totals);

// ---- guard of the operations on checked rows -------------------------------------

extern const char* const GuardNoRowsText;     // "请先查询发票数据，再做处理!"
extern const char* const GuardNoCheckedText;  // "请先选中发票数据，再做处理!"

// False, after an information box with the matching text, when the list has
// no rows or no row is checked.
bool CheckRowsGuard(QWidget* owner, const ListViewData& list, const QString& noRowsText, const QString& noCheckedText);
