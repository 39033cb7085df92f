#pragma once

// The statistics behind "发票统计": invoices of a year's range of months,
// grouped by the month of their issue date, of their receipt or of their
// certification, and by their current status; count, amount and tax per
// cell, red-letter invoices with their sign. No widgets.
//
// The month of an invoice's certification is that of its latest
// certification still in force. From the status history: the
// certification program's time when known, else the time the result was
// recorded, with the amounts of that moment; a deleted invoice still
// counted, one corrected by hand afterwards no longer (it counts in the
// month it was certified again, if it was), one deleted, received again
// and certified again once. An invoice 认证成功 without a certification in
// the history (certified before the history existed) is dated by the
// certification program's record of it: its RZSJ when that differs from
// LRSJ, else its LRSJ (the time it was sent); with no record to read it is
// counted apart, its month unknown.

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include "browse/InvoiceListLogic.h"
#include "common/CertRecords.h"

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
    // Grouped by certification, of the invoices certified before the
    // history: those whose month is unknown (no record read, in any
    // month), how many of those counted are dated by the time they were
    // sent, the month each counted one is in (by FIndexId), and why the
    // certification database could not be read ("" when it was).
    StatsCell unknownMonth;
    int bySendTime = 0;
    QHash<QString, int> earlierMonths;
    QString certDbProblem;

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
// Runs it into the list's rows, with the invoices certified before the
// history that earlierMonths (InvoiceStats::earlierMonths) puts into the
// cell, ordered by FIndexId. Throws DbError.
QVector<ListRow> QueryStatsInvoices(DbConnection& conn, const StatsPeriod& period, int month, int status,
                                    const QHash<QString, int>& earlierMonths = {});

// An invoice 认证成功 with no certification in the history.
struct EarlierCertification {
    QString key, code, number;
    qint64 amountCents = 0;
    qint64 taxCents = 0;
};
// Every one of them, by FIndexId. Throws DbError.
QVector<EarlierCertification> ReadEarlierCertifications(DbConnection& conn);
// What the certification database at certDbPath holds of them, read on a
// connection of its own in one read transaction. False with *problem (the
// engine's words) when it cannot be opened or read; records is then empty.
bool ReadEarlierCertRecords(const QString& certDbPath, const QVector<EarlierCertification>& earlier,
                            QHash<QString, CertRecordSeen>* records, QString* problem);
// The certification time of a record: RZSJ when it differs from LRSJ,
// else LRSJ (*bySendTime then true); "" when the record has neither.
QString EarlierCertificationTime(const CertRecordSeen& record, bool* bySendTime);
// Counts them into stats (grouped by certification) as 认证成功 in the
// month of their record, or into unknownMonth when they have none.
void AddEarlierCertifications(InvoiceStats& stats, const QVector<EarlierCertification>& earlier,
                              const QHash<QString, CertRecordSeen>& records);

// How many invoices certified in the period's months (as the history
// dates them) were changed by hand afterwards, and so are no longer
// counted in a certification month; and the line that says so.
int CountCorrectedCertifications(DbConnection& conn, const StatsPeriod& period);
QString CorrectedCertificationsText(int count);
// "认证月份不详：N 张，税额 X", the line under the table.
QString UnknownCertMonthText(const StatsCell& cell);
// The line on the invoices dated by the time they were sent.
QString BySendTimeText(int count);
// The line on a certification database that could not be read.
QString CertDbUnreadText(const QString& problem);
// The notes that go with the table wherever it is shown, printed or
// exported: grouped by certification, whether the history is kept (and
// that other programs' changes are not in it), the corrections, the
// invoices dated by their send, those of unknown month and an unread
// certification database; none for the other groupings, whose figures do
// not depend on the history.
QStringList StatsNoteLines(const InvoiceStats& stats, bool history, int corrected);
// rows followed by an empty row and one row per note (none without notes).
QVector<QStringList> WithNoteRows(QVector<QStringList> rows, const QStringList& notes);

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
