/*
 * Computes invoice counts, amounts and taxes per month and status, and lists the invoices behind
 * any cell, with SQL over InvoiceMaster and the InvoiceStatusLog history. groupingOf turns a
 * StatsPeriod into SQL fragments and bound values for one of three groupings: issue date, receipt
 * time or certification in the history. StatsStatement and StatsInvoicesStatement both build on
 * that same Grouping, so a cell's count and its list agree. Invoices certified before the history
 * are read apart: the certification program's database dates them, and AddEarlierCertifications
 * adds them and records their months for QueryStatsInvoices. The results become text tables with
 * note rows, written as CSV.
 */
#include "maintain/InvoiceStatsLogic.h"

#include <QSaveFile>

#include <algorithm>

#include "common/InvoiceColumns.h"
#include "common/InvoiceStatus.h"
#include "common/NumberText.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

namespace {

// The certifications that count: every history row that made an invoice
// 认证成功, unless the next row of that invoice is a change of its status
// (a correction by hand: the invoice leaves that month), and of those of
// one key only the latest (an invoice deleted, received again and
// certified again is one invoice, counted once). A deletion after it keeps
// it, since a certification is a fact of its month. Dated by the
// certification program's time when it gave one, else by the change;
// counted with the history's amounts of that moment. Its status column is
// the invoice's status now, the one it had when it was deleted, or
// 认证成功 when it was removed by another program.
const QString kCertifiedFrom = QStringLiteral(
    "InvoiceStatusLog c left join InvoiceStatusLog n on n.FIndexId = c.FIndexId and n.FLogId = (select "
    "min(x.FLogId) from InvoiceStatusLog x where x.FIndexId = c.FIndexId and x.FLogId > c.FLogId) left join "
    "InvoiceMaster m on m.FIndexId = c.FIndexId and n.FLogId is null");
// Month extraction takes characters 6-7 of this value, so it is read as text of the form
// year-month-day.
const QString kCertifiedAt = QStringLiteral("coalesce(c.FCertTime, c.FTime)");
// Example for one invoice: row 5 certifies it, row 6 has no new status and row 9 certifies it
// again as its last row. Row 5 passes the next-row test, but row 9 is a later certification with
// no status change after it, so row 5 drops out and only row 9 counts.
const QString kCertifiedInForce =
    QStringLiteral("c.FNewStatus = %1 and (n.FLogId is null or n.FNewStatus is null) and not exists (select 1 from "
                   "InvoiceStatusLog l left join InvoiceStatusLog ln on ln.FIndexId = l.FIndexId and ln.FLogId = "
                   "(select min(y.FLogId) from InvoiceStatusLog y where y.FIndexId = l.FIndexId and y.FLogId > "
                   "l.FLogId) where l.FIndexId = c.FIndexId and l.FNewStatus = %1 and l.FLogId > c.FLogId and "
                   "ln.FNewStatus is null)")
        .arg(int(isCertified));
// Invoices 认证成功 with no certification in the history: certified before
// the history existed (or by another program).
const QString kEarlierCertified = QStringLiteral("InvoiceMaster m where m.FStatus = %1 and not exists (select 1 from "
                                                 "InvoiceStatusLog h where h.FIndexId = m.FIndexId and h.FNewStatus = "
                                                 "%1)")
                                      .arg(int(isCertified));

// Zero-pads to two digits: 3 gives "03" and 11 gives "11".
QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The first moment after the period's last month.
QString periodEnd(const StatsPeriod& p)
{
    // An upper bound that is never included. toMonth 5 of year Y gives "Y-06-01 00:00:00", and
    // toMonth 12 rolls over to January 1 of Y+1.
    return p.toMonth >= 12 ? QStringLiteral("%1-01-01 00:00:00").arg(p.year + 1)
                           : QStringLiteral("%1-%2-01 00:00:00").arg(p.year).arg(two(p.toMonth + 1));
}

QString periodStart(const StatsPeriod& p)
{
    // The lower bound, which is included: the first moment of fromMonth.
    return QStringLiteral("%1-%2-01 00:00:00").arg(p.year).arg(two(p.fromMonth));
}

// SQL fragments that are pasted into the statements, plus the named values bound to :lo and :hi.
struct Grouping {
    QString from;    // after "select ... from"
    QString month;   // the month's two digits
    QString where;   // the period, with :lo and :hi
    QString status;  // the status column
    QString amount, tax;
    SqlParams params;
};

// The two master-table groupings keep the defaults set here; the certified grouping replaces every
// field.
Grouping groupingOf(const StatsPeriod& p)
{
    Grouping g;
    g.from = QStringLiteral("InvoiceMaster m");
    g.status = QStringLiteral("m.FStatus");
    g.amount = QStringLiteral("m.FNoTaxSum");
    g.tax = QStringLiteral("m.FTax");
    switch (p.grouping) {
    case StatsGrouping::IssueDate:
        // FDate is "yyyymmdd" text: a text range keeps the period.
        g.month = QStringLiteral("substr(m.FDate, 5, 2)");
        // FDate is plain text. With months 3 to 5 the bounds are "Y03" and "Y06", so "Y0315" is in
        // and "Y0601" is out. For toMonth 12 the bound is the bare next year, which sorts after
        // any date of Y.
        g.where = QStringLiteral("m.FDate >= :lo and m.FDate < :hi");
        g.params = {{QStringLiteral(":lo"), QStringLiteral("%1%2").arg(p.year).arg(two(p.fromMonth))},
                    {QStringLiteral(":hi"), p.toMonth >= 12
                                                ? QStringLiteral("%1").arg(p.year + 1)
                                                : QStringLiteral("%1%2").arg(p.year).arg(two(p.toMonth + 1))}};
        break;
    case StatsGrouping::Received:
        // A date-time column or text in that form: its text is the same.
        g.month = QStringLiteral("substr(cast(m.FRecivetime as varchar(19)), 6, 2)");
        g.where = QStringLiteral("m.FRecivetime >= :lo and m.FRecivetime < :hi");
        g.params = {{QStringLiteral(":lo"), periodStart(p)}, {QStringLiteral(":hi"), periodEnd(p)}};
        break;
    case StatsGrouping::Certified:
        g.from = kCertifiedFrom;
        g.month = QStringLiteral("substr(%1, 6, 2)").arg(kCertifiedAt);
        g.where = QStringLiteral("%1 and %2 >= :lo and %2 < :hi").arg(kCertifiedInForce, kCertifiedAt);
        // m is joined only when the certification has no next row. A deleted invoice therefore
        // shows the status it had when it was deleted (n.FOldStatus). Otherwise the master's
        // current status is shown, or isCertified when neither row exists.
        g.status = QStringLiteral("coalesce(n.FOldStatus, m.FStatus, %1)").arg(int(isCertified));
        // The amounts come from the history row, so a cell counts the amounts the invoice had when
        // it was certified.
        g.amount = QStringLiteral("c.FNoTaxSum");
        g.tax = QStringLiteral("c.FTax");
        g.params = {{QStringLiteral(":lo"), periodStart(p)}, {QStringLiteral(":hi"), periodEnd(p)}};
        break;
    }
    return g;
}

// The codes of the six statuses the table names, for SQL.
QString namedStatusList()
{
    // StatsOtherStatus is left out because it is a table column, not a code in the database.
    QStringList codes;
    for (int status : StatsStatuses())
        if (status != StatsOtherStatus)
            codes << QString::number(status);
    return codes.join(u',');
}

// Text that does not parse, including an empty or null value, counts as zero cents.
qint64 centsOf(const QString& text)
{
    qint64 cents = 0;
    return ParseAmountCents(text, &cents) ? cents : 0;
}

}  // namespace

StatsCell& StatsCell::operator+=(const StatsCell& o)
{
    count += o.count;
    amountCents += o.amountCents;
    taxCents += o.taxCents;
    return *this;
}

const QVector<int>& StatsStatuses()
{
    // The order here is the column order of the table, with the catch-all column last.
    static const QVector<int> statuses = {isNew,       isMatched, isHeld,          isCertifying,
                                          isCertified, isFailed,  StatsOtherStatus};
    return statuses;
}

QString StatsStatusText(int status)
{
    return status == StatsOtherStatus ? QStringLiteral("其他状态") : InvoiceStatusText(TInvoiceStatus(status));
}

int StatsColumnStatus(const QString& code)
{
    // Text that is not a number, a code outside the six named statuses, or StatsOtherStatus itself
    // all fold into the catch-all column; a null status reads as empty text and lands there too.
    bool ok = false;
    const int status = code.trimmed().toInt(&ok);
    return ok && status != StatsOtherStatus && StatsStatuses().contains(status) ? status : StatsOtherStatus;
}

StatsCell InvoiceStats::cell(int month, int status) const
{
    // value() returns an empty cell for an absent month or status without inserting one, so
    // missing cells read as zero.
    return cells.value(month).value(status);
}

StatsCell InvoiceStats::monthTotal(int month) const
{
    StatsCell t;
    for (const StatsCell& c : cells.value(month))
        t += c;
    return t;
}

StatsCell InvoiceStats::statusTotal(int status) const
{
    StatsCell t;
    for (const auto& byStatus : cells)
        t += byStatus.value(status);
    return t;
}

StatsCell InvoiceStats::total() const
{
    StatsCell t;
    for (const auto& byStatus : cells)
        for (const StatsCell& c : byStatus)
            t += c;
    return t;
}

InvoiceQueryStatement StatsStatement(const StatsPeriod& period)
{
    const Grouping g = groupingOf(period);
    InvoiceQueryStatement s;
    // The arguments fill %1 to %6 in order: month, from, where, status, amount, tax. This is why
    // %4 to %6 appear before %2 and %3 in the text.
    s.sql = QStringLiteral("select %1 as FMonth, %4 as FStatus, count(*) as FCount, sum(%5) as FAmount, "
                           "sum(%6) as FTaxSum from %2 where %3 group by %1, %4")
                .arg(g.month, g.from, g.where, g.status, g.amount, g.tax);
    s.params = g.params;
    return s;
}

// The caller must pass a period whose grouping matches the one wanted; the result carries the
// period so the tables and totals can read it later.
InvoiceStats RunInvoiceStats(DbConnection& conn, const StatsPeriod& period)
{
    InvoiceStats stats;
    stats.period = period;
    const InvoiceQueryStatement s = StatsStatement(period);
    DbQuery q(&conn);
    q.setSql(s.sql);
    for (const auto& p : s.params)
        q.bindValue(p.first, p.second);
    q.open();
    const int month = q.fieldIndex(QStringLiteral("FMonth"));
    const int status = q.fieldIndex(QStringLiteral("FStatus"));
    const int count = q.fieldIndex(QStringLiteral("FCount"));
    const int amount = q.fieldIndex(QStringLiteral("FAmount"));
    const int tax = q.fieldIndex(QStringLiteral("FTaxSum"));
    for (; !q.eof(); q.next()) {
        StatsCell c;
        c.count = q.fieldAsString(count).toInt();
        c.amountCents = centsOf(q.fieldAsString(amount));
        c.taxCents = centsOf(q.fieldAsString(tax));
        // Several SQL groups can map to one cell, for example two unlisted statuses in the same
        // month. The += adds them instead of overwriting. Month text "03" becomes key 3.
        stats.cells[q.fieldAsString(month).toInt()][StatsColumnStatus(q.fieldAsString(status))] += c;
    }
    q.close();
    return stats;
}

// month 0 means all months. status StatsOtherStatus selects null or unlisted statuses; any other
// negative status adds no status filter.
InvoiceQueryStatement StatsInvoicesStatement(const StatsPeriod& period, int month, int status)
{
    const Grouping g = groupingOf(period);
    InvoiceQueryStatement s;
    QString columns = QStringLiteral("m.*");
    if (period.grouping == StatsGrouping::Certified) {
        // A deleted invoice is listed from its history row; every invoice
        // with the amounts and the status its cell counts.
        QStringList fields;
        // A deleted invoice has no master row here, so its key, code, number and seller come from
        // the history row through coalesce. Its other master fields stay null.
        for (const QString& field : InvoiceListFields()) {
            const QString f = field.toLower();
            if (f == u"fstatus")
                fields << g.status + QStringLiteral(" as FStatus");
            else if (f == u"fnotaxsum" || f == u"ftax")
                fields << QStringLiteral("c.%1 as %1").arg(field);
            else if (f == u"findexid" || f == u"finvcode" || f == u"finvnumber" || f == u"fsalename")
                fields << QStringLiteral("coalesce(m.%1, c.%1) as %1").arg(field);
            else
                fields << QStringLiteral("m.%1 as %1").arg(field);
        }
        columns = fields.join(QStringLiteral(", "));
    }
    s.sql = QStringLiteral("select %1 from %2 where %3").arg(columns, g.from, g.where);
    s.params = g.params;
    if (month > 0) {
        // Compared as two-digit text, the same form the month expression yields.
        s.sql += QStringLiteral(" and %1 = :month").arg(g.month);
        s.params.append({QStringLiteral(":month"), two(month)});
    }
    if (status == StatsOtherStatus) {
        // The null test is needed because a null status never satisfies not in.
        s.sql += QStringLiteral(" and (%1 is null or %1 not in (%2))").arg(g.status, namedStatusList());
    } else if (status >= 0) {
        s.sql += QStringLiteral(" and %1 = :status").arg(g.status);
        s.params.append({QStringLiteral(":status"), status});
    }
    // The output column: grouped by certification it is the key of a
    // deleted invoice too.
    s.sql += period.grouping == StatsGrouping::Certified ? QStringLiteral(" order by FIndexId")
                                                         : QStringLiteral(" order by m.FIndexId");
    return s;
}

// earlierMonths is the map filled by AddEarlierCertifications for the same period. Without it,
// only invoices with a certification in the history are listed.
QVector<ListRow> QueryStatsInvoices(DbConnection& conn, const StatsPeriod& period, int month, int status,
                                    const QHash<QString, int>& earlierMonths)
{
    const InvoiceQueryStatement s = StatsInvoicesStatement(period, month, status);
    DbQuery q(&conn);
    q.setSql(s.sql);
    for (const auto& p : s.params)
        q.bindValue(p.first, p.second);
    q.open();
    QVector<ListRow> rows = FetchInvoiceRows(q);
    q.close();
    // The earlier invoices all belong to the isCertified column, so they are added only for the
    // certified grouping and only when the status is isCertified or all statuses (-1).
    if (period.grouping != StatsGrouping::Certified || earlierMonths.isEmpty()
        || (status != -1 && status != isCertified))
        return rows;
    // The invoices certified before the history, in the months the
    // certification database gave them.
    q.setSql(QStringLiteral("select m.* from %1 order by m.FIndexId").arg(kEarlierCertified));
    // Reads every earlier-certified invoice; only the keys that the map placed in the period, and
    // in the chosen month when month is not 0, are kept.
    q.open();
    QVector<ListRow> earlier = FetchInvoiceRows(q);
    q.close();
    for (ListRow& row : earlier) {
        const auto found = earlierMonths.constFind(row.cells.value(colIndexId));
        if (found != earlierMonths.cend() && (month == 0 || *found == month))
            rows.append(std::move(row));
    }
    // A stable sort merges the two sets by key and keeps the query's order among rows with equal
    // keys.
    std::stable_sort(rows.begin(), rows.end(), [](const ListRow& a, const ListRow& b) {
        return a.cells.value(colIndexId) < b.cells.value(colIndexId);
    });
    // One running number over both.
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].cells[colSerial] = QString::number(i + 1);
    return rows;
}

// The fields are read by position, in the order of the select list.
QVector<EarlierCertification> ReadEarlierCertifications(DbConnection& conn)
{
    QVector<EarlierCertification> earlier;
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select m.FIndexId, m.FInvCode, m.FInvNumber, m.FNoTaxSum, m.FTax from %1 order by "
                            "m.FIndexId")
                 .arg(kEarlierCertified));
    q.open();
    for (; !q.eof(); q.next()) {
        EarlierCertification e;
        e.key = q.fieldAsString(0);
        e.code = q.fieldAsString(1);
        e.number = q.fieldAsString(2);
        e.amountCents = centsOf(q.fieldAsString(3));
        e.taxCents = centsOf(q.fieldAsString(4));
        earlier.append(e);
    }
    q.close();
    return earlier;
}

// records is cleared first, so any return leaves no stale entries. With no earlier invoices the
// database is not opened at all. On a database error the transaction is rolled back, records is
// emptied again and problem takes the error text.
bool ReadEarlierCertRecords(const QString& certDbPath, const QVector<EarlierCertification>& earlier,
                            QHash<QString, CertRecordSeen>* records, QString* problem)
{
    records->clear();
    if (earlier.isEmpty())
        return true;
    if (certDbPath.trimmed().isEmpty()) {
        *problem = QStringLiteral("没有设置认证软件的数据库。");
        return false;
    }
    QList<CertInvoiceKey> keys;
    for (const EarlierCertification& e : earlier)
        // What the database's character set cannot hold is not in it.
        if (FitsGb2312(e.code) && FitsGb2312(e.number))
            keys.append({e.code, e.number});
    FbDatabase db;
    if (!db.open(CertDbConnectParams(certDbPath))) {
        *problem = db.lastError();
        return false;
    }
    FbTransaction transaction(db);
    FbQuery query(db, transaction);
    try {
        *records = ReadCertRecords(query, keys, QString());
        query.close();
        transaction.commit();
    } catch (const FbError& e) {
        query.close();
        transaction.rollback();
        records->clear();
        *problem = e.message();
        return false;
    }
    return true;
}

// An empty certTime, or one equal to the entry stamp, falls back to the entry time and marks
// bySendTime. With both empty the result is empty and bySendTime stays false.
QString EarlierCertificationTime(const CertRecordSeen& record, bool* bySendTime)
{
    *bySendTime = false;
    // The send stamps RZSJ as it stamps LRSJ: the same value tells only
    // when the invoice was sent.
    if (!record.certTime.isEmpty() && record.certTime != record.entered)
        return record.certTime;
    *bySendTime = !record.entered.isEmpty();
    return record.entered;
}

// Each earlier invoice adds one to a count with its own amounts. With no record, or a time whose
// year or month does not parse, it goes to unknownMonth even if it falls outside the period. For
// example, a time in month 4 of the period's year, with months 3 to 5, adds to
// cells[4][isCertified] and records key to 4.
void AddEarlierCertifications(InvoiceStats& stats, const QVector<EarlierCertification>& earlier,
                              const QHash<QString, CertRecordSeen>& records)
{
    const StatsPeriod& p = stats.period;
    for (const EarlierCertification& e : earlier) {
        const StatsCell cell{1, e.amountCents, e.taxCents};
        const auto record = records.constFind(e.key);
        bool bySendTime = false;
        const QString time = record == records.cend() ? QString() : EarlierCertificationTime(*record, &bySendTime);
        bool yearOk = false, monthOk = false;
        const int year = time.left(4).toInt(&yearOk);
        const int month = time.mid(5, 2).toInt(&monthOk);
        if (!yearOk || !monthOk || month < 1 || month > 12) {
            stats.unknownMonth += cell;
            continue;
        }
        if (year != p.year || month < p.fromMonth || month > p.toMonth)
            continue;
        stats.cells[month][isCertified] += cell;
        stats.earlierMonths.insert(e.key, month);
        if (bySendTime)
            ++stats.bySendTime;
    }
}

// The grouping is forced to certified whatever the period says. The count is of distinct invoices
// with a certification row in the months that fails kCertifiedInForce. The arguments fill %1 from,
// %2 time, %3 in-force test and %4 status code.
int CountCorrectedCertifications(DbConnection& conn, const StatsPeriod& period)
{
    StatsPeriod certified = period;
    certified.grouping = StatsGrouping::Certified;
    const Grouping g = groupingOf(certified);
    DbQuery q(&conn);
    // Every certification of the months that does not count: corrected by
    // hand, or one of an invoice certified again later.
    q.setSql(QStringLiteral("select count(distinct c.FIndexId) from %1 where c.FNewStatus = %4 and not (%3) and %2 >= "
                            ":lo and %2 < :hi")
                 .arg(g.from, kCertifiedAt, kCertifiedInForce, QString::number(int(isCertified))));
    for (const auto& p : g.params)
        q.bindValue(p.first, p.second);
    q.open();
    const int count = q.fieldAsString(0).toInt();
    q.close();
    return count;
}

QString CorrectedCertificationsText(int count)
{
    return QStringLiteral("所示月份中有 %1 张发票在认证成功后被修改了状态，已不计入认证月份。").arg(count);
}

QString UnknownCertMonthText(const StatsCell& cell)
{
    return QStringLiteral("认证月份不详：%1 张，税额 %2").arg(cell.count).arg(PlainCents(cell.taxCents));
}

QString BySendTimeText(int count)
{
    return QStringLiteral("其中 %1 张发票认证于状态记录之前且认证软件未记认证时间，按发送到认证软件的时间计入月份。")
        .arg(count);
}

QString CertDbUnreadText(const QString& problem)
{
    return QStringLiteral("不能读取认证软件的数据库：%1").arg(problem);
}

// Only the certified grouping has notes. The first line depends on whether a history exists; the
// others appear only when their counts or problem text are non-empty.
QStringList StatsNoteLines(const InvoiceStats& stats, bool history, int corrected)
{
    QStringList lines;
    if (stats.period.grouping != StatsGrouping::Certified)
        return lines;
    lines << QString::fromUtf8(history ? OtherProgramsNoteText : NoHistoryText);
    if (corrected > 0)
        lines << CorrectedCertificationsText(corrected);
    if (stats.bySendTime > 0)
        lines << BySendTimeText(stats.bySendTime);
    if (stats.unknownMonth.count > 0)
        lines << UnknownCertMonthText(stats.unknownMonth);
    if (!stats.certDbProblem.isEmpty())
        lines << CertDbUnreadText(stats.certDbProblem);
    return lines;
}

// A blank row separates the notes from the table, and each note is a row with one cell.
QVector<QStringList> WithNoteRows(QVector<QStringList> rows, const QStringList& notes)
{
    if (notes.isEmpty())
        return rows;
    rows << QStringList{QString()};
    for (const QString& note : notes)
        rows << QStringList{note};
    return rows;
}

// Deletions are picked by their own log time in the period, whatever the grouping. Equal times
// keep log order through FLogId.
QVector<DeletedInvoice> ReadDeletedInvoices(DbConnection& conn, const StatsPeriod& period)
{
    QVector<DeletedInvoice> deleted;
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select FUserId, FTime, FInvCode, FInvNumber, FSaleName, FNoTaxSum, FTax from "
                            "InvoiceStatusLog where FAction = :a and FTime >= :lo and FTime < :hi order by FTime, "
                            "FLogId"));
    q.bindValue(QStringLiteral(":a"), HistoryActionCode(HistoryAction::Delete));
    q.bindValue(QStringLiteral(":lo"), periodStart(period));
    q.bindValue(QStringLiteral(":hi"), periodEnd(period));
    q.open();
    for (; !q.eof(); q.next()) {
        DeletedInvoice d;
        d.userId = q.fieldAsString(QStringLiteral("FUserId"));
        d.time = q.fieldAsString(QStringLiteral("FTime"));
        d.invCode = q.fieldAsString(QStringLiteral("FInvCode"));
        d.invNumber = q.fieldAsString(QStringLiteral("FInvNumber"));
        d.saleName = q.fieldAsString(QStringLiteral("FSaleName"));
        d.amountCents = centsOf(q.fieldAsString(QStringLiteral("FNoTaxSum")));
        d.taxCents = centsOf(q.fieldAsString(QStringLiteral("FTax")));
        deleted.append(d);
    }
    q.close();
    return deleted;
}

QString StatsMonthText(int year, int month)
{
    return QStringLiteral("%1年%2月").arg(year).arg(two(month));
}

// The sign is handled apart so the remainder is never negative: -1234 gives "-12.34" and 5 gives
// "0.05".
QString PlainCents(qint64 cents)
{
    const qint64 whole = (cents < 0 ? -cents : cents) / 100;
    const qint64 rest = (cents < 0 ? -cents : cents) % 100;
    return (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + u'.' + two(int(rest));
}

// The seven statuses plus the total give 8 groups of three columns, so with the month column each
// row has 25 cells. There is one row per month from fromMonth to toMonth, then the totals row.
QVector<QStringList> StatsTableRows(const InvoiceStats& stats)
{
    QStringList header = {QStringLiteral("月份")};
    QStringList groups;
    for (int status : StatsStatuses())
        groups << StatsStatusText(status);
    groups << QStringLiteral("合计");
    for (const QString& g : std::as_const(groups))
        header << g + QStringLiteral("张数") << g + QStringLiteral("金额") << g + QStringLiteral("税额");
    QVector<QStringList> rows = {header};
    auto add = [](QStringList& row, const StatsCell& c) {
        row << QString::number(c.count) << PlainCents(c.amountCents) << PlainCents(c.taxCents);
    };
    const StatsPeriod& p = stats.period;
    for (int month = p.fromMonth; month <= p.toMonth; ++month) {
        QStringList row = {StatsMonthText(p.year, month)};
        for (int status : StatsStatuses())
            add(row, stats.cell(month, status));
        add(row, stats.monthTotal(month));
        rows << row;
    }
    QStringList total = {QStringLiteral("合计")};
    for (int status : StatsStatuses())
        add(total, stats.statusTotal(status));
    add(total, stats.total());
    rows << total;
    return rows;
}

QVector<QStringList> DeletedTableRows(const QVector<DeletedInvoice>& deleted)
{
    QVector<QStringList> rows = {{QStringLiteral("用户"), QStringLiteral("删除时间"), QStringLiteral("发票代码"),
                                  QStringLiteral("发票号码"), QStringLiteral("销方名称"), QStringLiteral("金额"),
                                  QStringLiteral("税额")}};
    for (const DeletedInvoice& d : deleted)
        rows << QStringList{
            d.userId, d.time, d.invCode, d.invNumber, d.saleName, PlainCents(d.amountCents), PlainCents(d.taxCents)};
    return rows;
}

// With 8 groups this gives columns 1 to 24; column 0, the month text, stays text.
QVector<int> StatsTableNumberColumns()
{
    QVector<int> columns;
    const int groups = int(StatsStatuses().size()) + 1;  // the statuses and 合计
    for (int c = 1; c <= groups * 3; ++c)
        columns << c;
    return columns;
}

QVector<int> DeletedTableNumberColumns()
{
    // Amount and tax, the last two of the seven columns of DeletedTableRows.
    return {5, 6};
}

// The leading UTF-8 byte order mark lets a spreadsheet detect the encoding. Lines end in CRLF.
// QSaveFile writes to a temporary file and replaces path only on commit, so a failed write leaves
// an existing file as it was.
bool WriteCsvFile(const QString& path, const QVector<QStringList>& rows, const QVector<int>& numberColumns,
                  QString* error)
{
    QByteArray out("\xEF\xBB\xBF");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList cells;
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            QString cell = rows[r][c];
            // A text from outside (a seller's name) that a spreadsheet would
            // take for a formula stays a text.
            double number = 0;
            // A cell that starts with =, +, - or @ and is not a number gets a leading apostrophe.
            // "-12.34" stays as it is, while "=SUM(A1)" becomes "'=SUM(A1)".
            if (!cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front()) && !ParseNumberText(cell, &number))
                cell.prepend(u'\'');
            // Header cells and non-number columns are quoted when non-empty. Any cell with a
            // comma, quote or line break is quoted with its quotes doubled, so a number column's
            // plain value is written bare.
            const bool text = r == 0 || !numberColumns.contains(int(c));
            if ((text && !cell.isEmpty()) || cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n')
                || cell.contains(u'\r'))
                cells << u'"' + cell.replace(u'"', QStringLiteral("\"\"")) + u'"';
            else
                cells << cell;
        }
        out += cells.join(u',').toUtf8() + "\r\n";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("不能写入文件 %1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}
