// Several seats on one PostgreSQL server: 1, 2, 4 and 8 seat processes
// (this executable started again with "--seat"), each with its own
// connection, user and certification database in a folder of its own,
// doing a daily mix for a bounded time on one throwaway cluster:
//   - the list query of this month's new invoices (QueryInvoices);
//   - a status walk of 100 of its own invoices (the match toggle, forth
//     and back on alternate turns, ApplyStatusOperation);
//   - the send of 100 of its own matched invoices into its certification
//     database (SendCheckedInvoices), the certification program's results
//     written there, and the fetch (FetchCertificationResults);
//   - the deletion of 10 of the invoices just certified (so that the
//     history's rows after a deletion can be checked);
//   - the statistics of the year by certification month (RunInvoiceStats).
// Each seat prints one line per operation with its latency; the parent
// prints per seat count the operations per second and p50/p99 per kind,
// the goals (p99 of the walk at 8 seats within 2x of 1 seat, nothing over
// 5 s) and, at the end, checks that every invoice's last history row names
// its stored status and that no history row follows a deletion.
// Usage: bench_seats [seconds per seat count] [invoices listed]
//        (default 20 and 5000)

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "BenchPgCluster.h"
#include "PairedRounds.h"
#include "browse/InvoiceListLogic.h"
#include "browse/StatusOps.h"
#include "certify/CertDbSession.h"
#include "certify/CertFetch.h"
#include "certify/CertSend.h"
#include "common/Commonu.h"
#include "common/InvoiceColumns.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "maintain/InvoiceStatsLogic.h"
#include "platform/firebird/FbClient.h"
#include "platform/sql/Database.h"
#include "tools/certdb/CertDemoDb.h"
#include "tools/demodb/DemoDb.h"

namespace {

const QString kDatabase = QStringLiteral("seats");
const QList<int> kSeatCounts = {1, 2, 4, 8};
constexpr int kBatch = 100;
constexpr int kDeleted = 10;
const char* const kWalk = "status walk 100";
const char* const kOps[] = {"list query", kWalk, "send 100", "fetch", "delete 10", "statistics"};

// The walks' invoices: new, received last month. The sends' pool of a
// seat count: matched, received on a day of its own two months back.
QDate WalkFrom()
{
    return MonthFirstDay(QDateTime::currentDateTime()).date().addMonths(-1);
}
QDate PoolDay(int seats)
{
    return MonthFirstDay(QDateTime::currentDateTime()).date().addMonths(-2).addDays(seats);
}

ListViewData Listed(int status, QDate from, QDate to, int seat, int seats, int limit)
{
    InvoiceQueryConditions c;
    c.status = status;
    c.start = from;
    c.end = to;
    QVector<ListRow> rows = QueryInvoices(c);
    std::sort(rows.begin(), rows.end(),
              [](const ListRow& a, const ListRow& b) { return a.cells.value(colIndexId) < b.cells.value(colIndexId); });
    ListViewData list;
    list.captions = InvoiceListCaptions();
    for (qsizetype i = seat; i < rows.size() && list.rows.size() < limit; i += seats) {
        list.rows << rows[i];
        list.rows.last().checked = true;
    }
    return list;
}

// The certification program's part: every record it holds decided.
void CertifyAll(const QString& certDb)
{
    FbDatabase db;
    FbConnectParams p;
    p.database = certDb;
    if (!db.open(p)) {
        std::fprintf(stderr, "seat: %s\n", qPrintable(db.lastError()));
        std::exit(1);
    }
    FbTransaction tr(db);
    FbQuery q(db, tr);
    q.setSql(QStringLiteral("update TAB_FWSK_RZ set RZJG = '0'"));
    q.execSql();
    tr.commit();
}

// One seat: waits for "go" on its input, runs the mix for the given time
// and prints "op <name>\t<ms>" per operation.
int RunSeat(const QStringList& args, ScriptedDialogService& dialogs)
{
    const QString initString = args.value(2);
    const int seat = args.value(3).toInt(), seats = args.value(4).toInt();
    const double seconds = args.value(5).toDouble();
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    AppPath = folder.path() + u'/';
    FbEngine::prepare();
    // The seat's database as the program opens it: one object, current.
    QString why;
    std::unique_ptr<InvoiceDatabase> database = InvoiceDatabase::open(initString, folder.path(), &why);
    if (!database) {
        std::fprintf(stderr, "seat %d: %s\n", seat, qPrintable(why));
        return 1;
    }
    DbConnection& conn = database->connection();
    SetCurrentDatabase(database.get());
    CurUserId = QStringLiteral("seat%1").arg(seat + 1);
    const QString certDb = folder.filePath(QStringLiteral("cert.gdb"));
    QString error;
    if (!CertDemoDb::create(certDb, {QStringLiteral("3100000001"), DemoDb::demoBuyerTaxId()}, QString(), &error)) {
        std::fprintf(stderr, "seat %d: %s\n", seat, qPrintable(error));
        return 1;
    }
    const QDate today = QDate::currentDate();
    ListViewData walk = Listed(isNew, WalkFrom(), WalkFrom().addMonths(1).addDays(-1), seat, seats, kBatch);
    ListViewData pool = Listed(isMatched, PoolDay(seats), PoolDay(seats), seat, seats, 1 << 30);
    if (walk.rows.size() < kBatch) {
        std::fprintf(stderr, "seat %d: only %d invoices to walk\n", seat, int(walk.rows.size()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);

    CertDbSession session;
    const StatsPeriod year{today.year(), 1, 12, StatsGrouping::Certified};
    auto timed = [](const char* op, const std::function<void()>& fn) { std::printf("op %s\t%.3f\n", op, TimedMs(fn)); };
    QElapsedTimer clock;
    clock.start();
    qsizetype next = 0;
    while (clock.elapsed() < seconds * 1000) {
        timed("list query", [&] {
            InvoiceQueryConditions c;
            c.status = isNew;
            c.start = MonthFirstDay(QDateTime::currentDateTime()).date();
            c.end = today;
            QueryInvoices(c);
        });
        timed(kWalk, [&] { ApplyStatusOperation(StatusOperation::MatchToggle, walk, CurUserId); });
        if (next + kBatch > pool.rows.size()) {
            // Every turn is the whole mix: a seat out of invoices to send ends.
            std::printf("pool exhausted\n");
            break;
        }
        {
            ListViewData batch;
            batch.captions = pool.captions;
            batch.rows = pool.rows.mid(next, kBatch);
            next += kBatch;
            SendOutcome sent;
            timed("send 100",
                  [&] { sent = SendCheckedInvoices(nullptr, session, batch, certDb, DemoDb::demoBuyerTaxId()); });
            if (sent.marked != kBatch) {
                std::fprintf(stderr, "seat %d: the send marked %d of %d\n", seat, sent.marked, kBatch);
                return 1;
            }
            CertifyAll(certDb);
            FetchOutcome fetched;
            timed("fetch", [&] { fetched = FetchCertificationResults(nullptr, session, certDb); });
            if (fetched.certified < kBatch) {
                std::fprintf(stderr, "seat %d: the fetch certified %d of %d\n", seat, fetched.certified, kBatch);
                return 1;
            }
            ListViewData doomed;
            doomed.captions = batch.captions;
            doomed.rows = batch.rows.mid(0, kDeleted);
            int deleted = 0;
            timed("delete 10", [&] { deleted = DeleteCheckedInvoices(doomed, CurUserId); });
            if (deleted != kDeleted) {
                std::fprintf(stderr, "seat %d: deleted %d of %d\n", seat, deleted, kDeleted);
                return 1;
            }
        }
        timed("statistics", [&] { RunInvoiceStats(conn, year); });
        std::fflush(stdout);
    }
    // The mix's own time, for the throughput: a seat's start and end (the
    // engines' shutdown included) are not part of it.
    std::printf("loop\t%.3f\n", double(clock.nsecsElapsed()) / 1e9);
    if (!dialogs.shown().isEmpty()) {
        std::fprintf(stderr, "seat %d: boxes: %s\n", seat, qPrintable(dialogs.texts().join(" | ")));
        return 1;
    }
    SetCurrentDatabase(nullptr);
    return 0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

int Scalar(DbConnection& conn, const QString& sql)
{
    DbQuery q(&conn);
    q.setSql(sql);
    q.open();
    return q.fieldAsString(0).toInt();
}

}  // namespace

int main(int argc, char** argv)
{
    OffscreenUnlessSet platform;
    QApplication app(argc, argv);
    ScriptedDialogService dialogs;  // any box is a failure of the run
    DialogService::setInstance(&dialogs);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--seat")) {
        const int rc = RunSeat(args, dialogs);
        DialogService::setInstance(nullptr);
        return rc;
    }
    const double seconds = args.size() > 1 ? std::max(1.0, args[1].toDouble()) : 20.0;
    const int listed = args.size() > 2 ? std::max(1, args[2].toInt()) : 5000;

    BenchPgCluster cluster;
    QString error;
    if (!cluster.start(&error)) {
        std::fprintf(stderr, "the cluster does not start: %s\n", qPrintable(error));
        return 1;
    }
    {
        DbConnection admin;
        admin.setConnectionString(cluster.initString(QStringLiteral("postgres")));
        if (!admin.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(admin.lastError()));
            return 1;
        }
        DbQuery create(&admin);
        create.setSql(QStringLiteral("CREATE DATABASE ") + kDatabase);
        create.execSql();
    }
    DbConnection conn;
    conn.setConnectionString(cluster.initString(kDatabase));
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime walkFrom(WalkFrom(), QTime(8, 0));
    // A seat sends at most three batches a second; the pool is made so
    // large, and a seat that runs out of it ends early and says so.
    const int poolPerSeat = 3 * kBatch * int(std::ceil(seconds));
    bool made = conn.open() && DemoDb::createSchema(conn, &error)
                && DemoDb::generateInvoices(conn, listed, isNew, MonthFirstDay(now), now, 31, &error)
                && DemoDb::generateInvoices(conn, 8 * kBatch * 2, isNew, walkFrom, walkFrom.addDays(20), 32, &error);
    for (int seats : kSeatCounts) {
        const QDateTime day(PoolDay(seats), QTime(9, 0));
        made = made
               && DemoDb::generateInvoices(conn, seats * poolPerSeat, isMatched, day, day.addSecs(3600),
                                           quint32(40 + seats), &error);
    }
    if (!made || !StatusHistoryReady(conn)) {
        std::fprintf(stderr, "cannot build the database: %s %s\n", qPrintable(conn.lastError()), qPrintable(error));
        return 1;
    }
    std::printf("one PostgreSQL cluster, %d new invoices listed, %.0f s per seat count\n", listed, seconds);

    QMap<int, QMap<QString, std::vector<double>>> figures;  // seats -> operation -> ms
    QMap<int, double> elapsedSeconds;                       // the longest mix of a seat count's seats
    for (int seats : kSeatCounts) {
        std::vector<QProcess*> children;
        for (int s = 0; s < seats; ++s) {
            auto* p = new QProcess;
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(app.applicationFilePath(), {QStringLiteral("--seat"), cluster.initString(kDatabase),
                                                 QString::number(s), QString::number(seats), QString::number(seconds)});
            children.push_back(p);
        }
        bool ready = true;
        for (QProcess* p : children) {
            while (ready && !p->canReadLine())
                ready = p->waitForReadyRead(120000);
            ready = ready && p->readLine().trimmed() == "ready";
        }
        if (!ready) {
            std::fprintf(stderr, "a seat did not get ready\n");
            return 1;
        }
        for (QProcess* p : children)
            p->write("go\n");
        bool failed = false;
        for (QProcess* p : children) {
            p->waitForFinished(-1);
            failed = failed || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0;
            for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
                if (line.startsWith("loop\t"))
                    elapsedSeconds[seats] = std::max(elapsedSeconds[seats], line.mid(5).toDouble());
                if (line == "pool exhausted")
                    std::printf("a seat ran out of invoices to send at %d seats\n", seats);
                if (!line.startsWith("op "))
                    continue;
                const QList<QByteArray> parts = line.mid(3).split('\t');
                figures[seats][QString::fromUtf8(parts.value(0))].push_back(parts.value(1).toDouble());
            }
            delete p;
        }
        if (failed) {
            std::fprintf(stderr, "a seat failed at %d seats\n", seats);
            return 1;
        }
    }

    std::printf("\n%-6s %-16s %7s %9s %10s %10s %10s\n", "seats", "operation", "count", "per s", "p50 ms", "p99 ms",
                "max ms");
    double worst = 0;
    for (int seats : kSeatCounts) {
        for (const char* op : kOps) {
            const std::vector<double>& v = figures[seats][QString::fromLatin1(op)];
            const double mx = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
            worst = std::max(worst, mx);
            std::printf("%-6d %-16s %7d %9.2f %10.1f %10.1f %10.1f\n", seats, op, int(v.size()),
                        double(v.size()) / elapsedSeconds[seats], Percentile(v, 0.5), Percentile(v, 0.99), mx);
        }
    }
    const double walk1 = Percentile(figures[1][QString::fromLatin1(kWalk)], 0.99);
    const double walk8 = Percentile(figures[8][QString::fromLatin1(kWalk)], 0.99);
    std::printf("\ngoal: p99 of the walk at 8 seats <= 2x at 1 seat: %.1f ms vs %.1f ms (%.2fx): %s\n", walk8, walk1,
                walk8 / walk1, walk8 <= 2 * walk1 ? "met" : "NOT met");
    std::printf("goal: no operation over 5 s: slowest %.1f ms: %s\n", worst, worst <= 5000 ? "met" : "NOT met");

    // The history and the statuses, as every seat left them.
    const int withHistory = Scalar(conn, QStringLiteral("select count(distinct FIndexId) from InvoiceStatusLog"));
    const int mismatched = Scalar(
        conn, QStringLiteral("select count(*) from InvoiceMaster m join InvoiceStatusLog l on l.FIndexId = m.FIndexId "
                             "where l.FLogId = (select max(x.FLogId) from InvoiceStatusLog x where x.FIndexId = "
                             "m.FIndexId) and (l.FNewStatus is null or l.FNewStatus <> cast(m.FStatus as integer))"));
    const QString deleteCode = HistoryActionCode(HistoryAction::Delete);
    const int deletions =
        Scalar(conn, QStringLiteral("select count(*) from InvoiceStatusLog where FAction = '%1'").arg(deleteCode));
    const int afterDeletion =
        Scalar(conn, QStringLiteral("select count(*) from InvoiceStatusLog l join InvoiceStatusLog d on d.FIndexId = "
                                    "l.FIndexId and d.FAction = '%1' and l.FLogId > d.FLogId")
                         .arg(deleteCode));
    const int deletedStillThere =
        Scalar(conn, QStringLiteral("select count(*) from InvoiceMaster m join InvoiceStatusLog d on d.FIndexId = "
                                    "m.FIndexId and d.FAction = '%1'")
                         .arg(deleteCode));
    std::printf("history: %d invoices with history, %d deletions; last row not the status: %d; rows after a "
                "deletion: %d; deleted but present: %d\n",
                withHistory, deletions, mismatched, afterDeletion, deletedStillThere);
    if (withHistory == 0 || deletions == 0 || mismatched != 0 || afterDeletion != 0 || deletedStillThere != 0) {
        std::fprintf(stderr, "THE HISTORY AND THE STATUSES DISAGREE (or nothing was recorded)\n");
        return 1;
    }
    std::printf("history and statuses consistent\n");
    DialogService::setInstance(nullptr);
    return 0;
}
