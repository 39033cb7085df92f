// The invoice search "发票查询" on 200,000 invoices (plus the others the
// list benchmarks add: a fifth matched, a fifth of the month before): the
// window's search, from the call to the rows shown, for part of an invoice
// number, for a seller's name and for an amount, against the sqlite3 shell
// and psql running the same statement with its values written in (rows
// printed to /dev/null), and against the same shells on the statement
// through the search's own index (the index's floor). The window keeps its search connection between
// searches, as it does for the clerk: one search before the rounds opens
// it. PostgreSQL runs in a throwaway cluster of the benchmark's own
// (bench/BenchPgCluster.h); without psql that half is left out. On SQLite,
// also the time to bring the index up to date after 1,000 new invoices.
//
// Usage: bench_search [invoices] [rounds]   (default 200000 invoices, 7 rounds)

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

#include "BenchApp.h"
#include "BenchPgCluster.h"
#include "ListStatement.h"
#include "PairedRounds.h"
#include "browse/InvoiceListModel.h"
#include "browse/InvoiceSearchIndex.h"
#include "browse/InvoiceSearchLogic.h"
#include "browse/InvoiceSearchU.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

bool FillInvoices(DbConnection& conn, int count, QString* error)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime from = MonthFirstDay(now);
    const QDateTime to = MonthLastDay(now).addSecs(23 * 3600 + 59 * 60);
    return DemoDb::createSchema(conn, error) && DemoDb::generateInvoices(conn, count, isNew, from, to, 7, error)
           && DemoDb::generateInvoices(conn, count / 5, isMatched, from, to, 8, error)
           && DemoDb::generateInvoices(conn, count / 5, isNew, from.addMonths(-1), from.addSecs(-1), 9, error);
}

struct SearchCase {
    const char* what;
    QString text;
};

// What a clerk would type, taken from an invoice in the middle of the set.
QList<SearchCase> PickSearches(DbConnection& conn, int count)
{
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select FInvNumber, FSaleName, FNoTaxSum from InvoiceMaster order by FIndexId "
                            "limit 1 offset %1")
                 .arg(count / 2));
    q.open();
    qint64 cents = 0;
    ParseAmountCents(q.fieldAsString(QStringLiteral("FNoTaxSum")), &cents);
    const QString name = q.fieldAsString(QStringLiteral("FSaleName"));
    return {{"part of an invoice number", q.fieldAsString(QStringLiteral("FInvNumber")).mid(2, 5)},
            {"a seller's name", name},
            {"two characters of a seller's name", name.mid(2, 2)},
            {"an amount", FormatCents(cents)}};
}

// The window's search for text, from the call to the rows shown, against
// floor(sql) on the scan's statement and on the index's (made by index on
// a connection of the benchmark's); countRows(sql) must count what the
// window lists.
bool Measure(const char* engine, const SearchCase& c, int rounds, BenchApp& bench, InvoiceSearchIndex& index,
             const std::function<void(const QString&)>& floor, const std::function<int(const QString&)>& countRows)
{
    TInvoiceSearchFrm window(nullptr);
    InvoiceListModel* model = window.listModel();
    window.findChild<QLineEdit*>(QStringLiteral("edtSearch"))->setText(c.text);
    bool shown = false;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { shown = true; });
    auto search = [&] {
        shown = false;
        window.Search();
        while (!shown)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    const double first = TimedMs(search);  // opens the window's connection and brings the index up to date
    if (std::strcmp(c.what, "part of an invoice number") == 0)
        std::printf("%s: the first search of a window (its connection; the index made or brought up to date): "
                    "%.0f ms\n",
                    engine, first);
    const QString sql = LiteralStatement(BuildInvoiceSearch(c.text));
    index.prepare();
    const QString indexSql = LiteralStatement(index.statement(c.text, true));
    const int expected = countRows(sql);
    if (!bench.dialogs.shown().isEmpty() || model->rowCount() != std::min(expected, SearchRowCap)) {
        std::fprintf(stderr, "%s, %s \"%s\": the window listed %d rows, the shell %d; boxes: %s\n", engine, c.what,
                     qPrintable(c.text), model->rowCount(), expected, qPrintable(bench.dialogs.texts().join(" | ")));
        return false;
    }
    std::printf("%s, %s \"%s\": %d rows%s\n", engine, c.what, qPrintable(c.text), model->rowCount(),
                expected > SearchRowCap ? " (more found)" : "");
    std::vector<double> times;
    auto timedSearch = [&] { times.push_back(TimedMs(search)); };
    const RoundFigures figures = PairedRounds(
        rounds, [&] { model->clearRows(); }, timedSearch, [] {}, [&] { floor(sql); });
    PrintRounds("  search to rows shown vs the shell's scan", figures, 1.5);
    const RoundFigures indexed = PairedRounds(
        rounds, [&] { model->clearRows(); }, timedSearch, [] {}, [&] { floor(indexSql); });
    PrintRounds("  search to rows shown vs the shell on the index", indexed, 1.5);
    const Spread spread = SpreadOf(times);
    std::printf("  search to rows shown: min %.1f  median %.1f  max %.1f ms   goal median <= 50 ms %s\n", spread.min,
                spread.median, spread.max, spread.median <= 50 ? "met" : "NOT met");
    return true;
}

int CountOf(QProcess& p)
{
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toInt();
}

bool RunSqlite(BenchApp& bench, int count, int rounds)
{
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "sqlite3 not found\n");
        return false;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("search.db"));
    CreateSqliteDatabase(path);
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    QString error;
    if (!conn.open() || !FillInvoices(conn, count, &error)) {
        std::fprintf(stderr, "cannot make the database: %s %s\n", qPrintable(conn.lastError()), qPrintable(error));
        return false;
    }
    CommDBConn = &conn;
    InitSharedQueries();
    std::printf("\n%d invoices (+%d others) on SQLite\n", count, 2 * (count / 5));
    DbConnection own;
    own.setConnectionString(conn.connectionString());
    own.open();
    InvoiceSearchIndex index(own);
    bool ok = true;
    for (const SearchCase& c : PickSearches(conn, count)) {
        ok = ok
             && Measure(
                 "SQLite", c, rounds, bench, index,
                 [&](const QString& sql) {
                     QProcess p;
                     p.setStandardOutputFile(QProcess::nullDevice());
                     p.start(sqlite3, {QStringLiteral("-batch"), path, sql});
                     p.waitForFinished(-1);
                 },
                 [&](const QString& sql) {
                     QProcess p;
                     p.start(sqlite3, {QStringLiteral("-batch"), path,
                                       QStringLiteral("select count(*) from (") + sql + QStringLiteral(")")});
                     return CountOf(p);
                 });
    }
    // 1,000 invoices received by another program, then the index brought
    // up to date before the next search.
    std::vector<double> syncs;
    const QDateTime now = QDateTime::currentDateTime();
    for (int r = 0; ok && r < rounds; ++r) {
        if (!DemoDb::generateInvoices(conn, 1000, isNew, now.addDays(1), now.addDays(2), 100 + r, &error)) {
            std::fprintf(stderr, "cannot add invoices: %s\n", qPrintable(error));
            return false;
        }
        syncs.push_back(TimedMs([&] { index.prepare(); }));
        if (index.lastAdded() != 1000 || index.kind() != InvoiceSearchIndex::Kind::SqliteTrigram) {
            std::fprintf(stderr, "the index took %d invoices in\n", index.lastAdded());
            return false;
        }
    }
    PrintSpread("index brought up to date after 1,000 new invoices", syncs, "ms");
    FreeSharedQueries();
    CommDBConn = nullptr;
    return ok;
}

bool RunPostgres(BenchApp& bench, int count, int rounds)
{
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty()) {
        std::printf("\npsql not found: PostgreSQL left out\n");
        return true;
    }
    BenchPgCluster cluster;
    QString error;
    if (!cluster.start(&error)) {
        std::fprintf(stderr, "the cluster does not start: %s\n", qPrintable(error));
        return false;
    }
    const QString name = QStringLiteral("search");
    {
        DbConnection admin;
        admin.setConnectionString(cluster.initString(QStringLiteral("postgres")));
        if (!admin.open()) {
            std::fprintf(stderr, "cannot open the cluster: %s\n", qPrintable(admin.lastError()));
            return false;
        }
        DbQuery create(&admin);
        create.setSql(QStringLiteral("CREATE DATABASE ") + name);
        create.execSql();
    }
    DbConnection conn;
    conn.setConnectionString(cluster.initString(name));
    if (!conn.open() || !FillInvoices(conn, count, &error)) {
        std::fprintf(stderr, "cannot make the database: %s %s\n", qPrintable(conn.lastError()), qPrintable(error));
        return false;
    }
    {
        DbQuery analyze(&conn);
        analyze.setSql(QStringLiteral("VACUUM ANALYZE"));
        analyze.execSql();
    }
    CommDBConn = &conn;
    InitSharedQueries();
    std::printf("\n%d invoices (+%d others) on PostgreSQL\n", count, 2 * (count / 5));
    DbConnection own;
    own.setConnectionString(conn.connectionString());
    own.open();
    InvoiceSearchIndex index(own);
    bool ok = true;
    for (const SearchCase& c : PickSearches(conn, count)) {
        ok = ok
             && Measure(
                 "PostgreSQL", c, rounds, bench, index,
                 [&](const QString& sql) {
                     QProcess p;
                     p.setStandardOutputFile(QProcess::nullDevice());
                     p.start(psql, cluster.psqlArgs(name, sql));
                     p.waitForFinished(-1);
                 },
                 [&](const QString& sql) {
                     QProcess p;
                     p.start(psql, cluster.psqlArgs(name, QStringLiteral("select count(*) from (") + sql
                                                              + QStringLiteral(") found")));
                     return CountOf(p);
                 });
    }
    FreeSharedQueries();
    CommDBConn = nullptr;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 200000, 7);
    std::printf("%-44s %12s %12s\n", "", "median", "floor");
    if (!RunSqlite(bench, bench.count, bench.rounds))
        return 1;
    if (!RunPostgres(bench, bench.count, bench.rounds))
        return 1;
    return 0;
}
