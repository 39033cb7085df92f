// The statistics of "发票统计" over many invoices, against the sqlite3
// command-line tool running the same grouped statement.
//
// Builds an SQLite invoice database of N invoices received over a year in
// every status, with the history rows of the certified ones (certification
// times spread over the year), then in paired rounds runs the window's
// query (RunInvoiceStats: statement, read, fold into the table) and the
// tool on the same statement with its values written in, for the grouping
// by issue date and by certification. Prints min/median/max of the ratio,
// and of the ratio of the processor time each used (this process's for the
// window's query, the child's for the tool): on a machine shared with other
// work the waits for a processor blur the first, not the second.
// Usage: bench_stats [invoices] [rounds]   (default 200000 5)

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "maintain/InvoiceStatsLogic.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

QString Literal(const QVariant& v)
{
    if (v.typeId() == QMetaType::Int)
        return QString::number(v.toInt());
    return u'\'' + v.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
}

// The statement with its values written in, for the tool. Longest names
// first, so that ":lo" never eats part of a longer name.
QString WithValues(const InvoiceQueryStatement& s)
{
    QString sql = s.sql;
    SqlParams params = s.params;
    std::sort(params.begin(), params.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& p : params)
        sql.replace(p.first, Literal(p.second));
    return sql + u';';
}

// Processor time (user and system) used so far by this process or, with
// RUSAGE_CHILDREN, by its children that ended, in ms.
double CpuMs(int who)
{
    rusage r{};
    getrusage(who, &r);
    return (double(r.ru_utime.tv_sec) + double(r.ru_stime.tv_sec)) * 1e3
           + (double(r.ru_utime.tv_usec) + double(r.ru_stime.tv_usec)) / 1e3;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 200000, 5);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 command-line tool is needed for the floor\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stats.db"));
    CreateSqliteDatabase(file);
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + file);
    QString error;
    const int year = 2025;
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0));
    const QDateTime to(QDate(year, 12, 31), QTime(18, 0));
    const int statuses[] = {isNew, isMatched, isHeld, isCertifying, isCertified, isFailed};
    const int share = bench.count / 6;
    if (!conn.open() || !DemoDb::createSchema(conn, &error)) {
        std::fprintf(stderr, "cannot build the database: %s %s\n", qPrintable(conn.lastError()), qPrintable(error));
        return 1;
    }
    for (int i = 0; i < 6; ++i) {
        const int n = i == 5 ? bench.count - 5 * share : share;
        if (!DemoDb::generateInvoices(conn, n, statuses[i], from, to, 40 + i, &error)) {
            std::fprintf(stderr, "cannot build the database: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!StatusHistoryReady(conn)) {
        std::fprintf(stderr, "the history table cannot be made\n");
        return 1;
    }
    {
        // Every certified invoice got its result some days after receipt.
        DbQuery q(&conn);
        q.setSql(QStringLiteral(
            "insert into InvoiceStatusLog (FIndexId, FInvCode, FInvNumber, FSaleName, FOldStatus, FNewStatus, FTime, "
            "FUserId, FAction, FNoTaxSum, FTax, FCertTime) select FIndexId, FInvCode, FInvNumber, FSaleName, 2, 3, "
            "datetime(FRecivetime, '+9 days'), 'admin', 'fetch', FNoTaxSum, FTax, datetime(FRecivetime, '+8 days') "
            "from InvoiceMaster where FStatus = 3"));
        q.execSql();
        q.setSql(QStringLiteral("analyze"));
        q.execSql();
    }

    std::printf("%d invoices, %d paired rounds\n", bench.count, bench.rounds);
    const struct {
        const char* what;
        StatsGrouping grouping;
        double goal;
    } groupings[] = {{"statistics by issue date", StatsGrouping::IssueDate, 1.5},
                     {"statistics by certification", StatsGrouping::Certified, 1.1}};
    for (const auto& g : groupings) {
        const StatsPeriod period{year, 1, 12, g.grouping};
        const QString script = WithValues(StatsStatement(period));
        int checked = -1;
        std::vector<double> ourCpu, toolCpu;
        auto ours = [&] {
            const double before = CpuMs(RUSAGE_SELF);
            if (!conn.isOpen())
                conn.open();
            checked = RunInvoiceStats(conn, period).total().count;
            ourCpu.push_back(CpuMs(RUSAGE_SELF) - before);
        };
        auto tool = [&] {
            const double before = CpuMs(RUSAGE_CHILDREN);
            RunSqliteScript(sqlite3, file, script);
            toolCpu.push_back(CpuMs(RUSAGE_CHILDREN) - before);
        };
        // Both read a file the system has cached; the connection is opened
        // inside the measured work, as the tool opens the file.
        const RoundFigures r = PairedRounds(
            bench.rounds, [&] { conn.close(); }, ours, [] {}, tool);
        DbQuery count(&conn);
        count.setSql(
            g.grouping == StatsGrouping::Certified
                ? QStringLiteral("select count(*) from InvoiceStatusLog where FNewStatus = 3 and "
                                 "FCertTime >= '2025' and FCertTime < '2026'")
                : QStringLiteral("select count(*) from InvoiceMaster where FDate >= '2025' and FDate < '2026'"));
        if (!conn.isOpen())
            conn.open();
        count.open();
        const int expected = count.fieldAsString(0).toInt();
        count.close();
        if (checked != expected) {
            std::fprintf(stderr, "%s counted %d invoices instead of %d\n", g.what, checked, expected);
            return 1;
        }
        PrintRounds(g.what, r, g.goal);
        std::vector<double> cpuRatios;
        for (size_t i = 0; i < ourCpu.size() && i < toolCpu.size(); ++i)
            cpuRatios.push_back(ourCpu[i] / std::max(toolCpu[i], 1e-3));
        PrintSpread((std::string(g.what) + ", processor time ratio").c_str(), cpuRatios, "");
    }
    return 0;
}
