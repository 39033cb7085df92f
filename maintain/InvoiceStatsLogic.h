#pragma once

// The statistics behind "发票统计": invoices of a year's range of months,
// grouped by the month of their issue date, of their receipt or of their
// certification (from the status history: the certification program's
// time when known, else the time the result was recorded, with the
// amounts of that moment, a deleted invoice still counted, one corrected
// by hand afterwards no longer), and by their current status; count,
// amount and tax per cell, red-letter invoices with their sign. No
// widgets.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "browse/InvoiceListLogic.h"

class DbConnection;

enum class StatsGrouping { IssueDate, Received, Certified };

struct StatsPeriod {
    int year = 0;
    int fromMonth = 1;
    int toMonth = 12;
    StatsGrouping grouping = StatsGrouping::IssueDate;
};

struct StatsCell {
    int count = 0;
    qint64 amountCents = 0;
    qint64 taxCents = 0;
    StatsCell& operator+=(const StatsCell& o);
};

// The column of every status code outside the six the program knows
// (another program may write one), so that every row and column adds up.
constexpr int StatsOtherStatus = -2;
// The statuses in the table's column order, StatsOtherStatus last.
const QVector<int>& StatsStatuses();
// A status column's name: the status's text, or "其他状态".
QString StatsStatusText(int status);
// The column a stored status code is counted in.
int StatsColumnStatus(const QString& code);

struct InvoiceStats {
    StatsPeriod period;
    QMap<int, QMap<int, StatsCell>> cells;  // month -> status -> cell

    StatsCell cell(int month, int status) const;
    StatsCell monthTotal(int month) const;
    StatsCell statusTotal(int status) const;
    StatsCell total() const;
};

// The grouped statement of a period, every value bound; one row per month
// and status: FMonth ("01".."12"), FStatus, FCount, FAmount, FTaxSum.
InvoiceQueryStatement StatsStatement(const StatsPeriod& period);
// Runs it and folds the rows. Throws DbError.
InvoiceStats RunInvoiceStats(DbConnection& conn, const StatsPeriod& period);

// The invoices behind a cell: month 0 for every month of the period,
// status -1 for every status. All columns of InvoiceMaster; grouped by
// certification, the amounts the cell counts and the status it is counted
// under, a deleted invoice from its history row.
InvoiceQueryStatement StatsInvoicesStatement(const StatsPeriod& period, int month, int status);
// Runs it into the list's rows. Throws DbError.
QVector<ListRow> QueryStatsInvoices(DbConnection& conn, const StatsPeriod& period, int month, int status);

// How many invoices certified in the period's months (as the history
// dates them) were changed by hand afterwards, and so are no longer
// counted in a certification month; and the line that says so.
int CountCorrectedCertifications(DbConnection& conn, const StatsPeriod& period);
QString CorrectedCertificationsText(int count);

// An invoice deleted by this program, from the history.
struct DeletedInvoice {
    QString userId, time, invCode, invNumber, saleName;
    qint64 amountCents = 0;
    qint64 taxCents = 0;
};
// The deletions whose time falls in the period's months, oldest first.
QVector<DeletedInvoice> ReadDeletedInvoices(DbConnection& conn, const StatsPeriod& period);

// The tables as rows of cells, a header row first: what the window shows
// and every export writes. Amounts as plain numbers with two decimals.
QVector<QStringList> StatsTableRows(const InvoiceStats& stats);
QVector<QStringList> DeletedTableRows(const QVector<DeletedInvoice>& deleted);
// Their columns (from 0) of counts and amounts: numbers in a workbook; the
// others (months, users, codes, names) stay text.
QVector<int> StatsTableNumberColumns();
QVector<int> DeletedTableNumberColumns();

// Writes rows as CSV, UTF-8 with a byte-order mark, CRLF line ends, a
// text a spreadsheet would take for a formula ("=…", "+…", "-…", "@…" that
// is no number) behind an apostrophe; the file is replaced whole or not at
// all. The cells of the header row and of the columns not in numberColumns
// are texts (codes, numbers, tax ids with their leading zeros): always
// quoted, so that an office importing quoted fields as text keeps them as
// they are; the others are quoted only where needed.
bool WriteCsvFile(const QString& path, const QVector<QStringList>& rows, const QVector<int>& numberColumns,
                  QString* error);

// "2026年03月": the text of a month in the table's first column (not a
// text a spreadsheet takes for a date).
QString StatsMonthText(int year, int month);
// "12.34" of an amount in cents.
QString PlainCents(qint64 cents);
