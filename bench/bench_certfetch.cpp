// Fetching certification results for many invoices in status 2, against one
// joined read of the same records.
//
// The invoice database holds the invoices in status 2, the certification
// database a record for each, with results of every class (certified,
// failed, undecided). Each round resets the statuses (not timed), runs the
// fetch (the results looked up in batches, the updates committed 500 at a
// time), and
// reads the same invoices and their results in one pass: the invoices from
// the invoice database, all records from the certification database, joined
// by invoice code and number in memory with the same decision. The two
// alternate which goes first.
// Usage: bench_certfetch [invoices] [rounds]   (default 10000, 5)

#include <QApplication>
#include <QHash>

#include "BenchApp.h"
#include "CertBench.h"
#include "certify/CertDbSession.h"
#include "certify/CertFetch.h"
#include "common/InvoiceStatus.h"
#include "common/SqlHelpers.h"
#include "platform/desktop/DialogService.h"

using namespace certbench;

namespace {

const char* const kCodes[] = {"0", "1", "99", "90", "00", "0", "99", "89"};

void FillRecords(const QString& path, DbConnection& conn, bool undecided = false)
{
    FbDatabase db;
    FbConnectParams p;
    p.database = path;
    if (!db.open(p)) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError()));
        std::exit(1);
    }
    FbTransaction tr(db);
    FbQuery ins(db, tr);
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select FInvCode, FInvNumber, FSaleTaxID from InvoiceMaster where FStatus = 2"));
    q.open();
    int i = 0;
    while (!q.eof()) {
        ins.setSql(QStringLiteral("insert into TAB_FWSK_RZ(FPLB,FPHM,XHFNSRDJH,RZJG) values(:c,:n,:s,:r)"));
        ins.bindValue(QStringLiteral("c"), q.fieldAsString(QStringLiteral("FInvCode")));
        ins.bindValue(QStringLiteral("n"), q.fieldAsString(QStringLiteral("FInvNumber")));
        ins.bindValue(QStringLiteral("s"), q.fieldAsString(QStringLiteral("FSaleTaxID")));
        ins.bindValue(QStringLiteral("r"), QString::fromLatin1(undecided ? "99" : kCodes[i++ % std::size(kCodes)]));
        ins.execSql();
        q.next();
    }
    tr.commit();
}

// The floor: both reads and the in-memory join; returns the decided count.
int JoinedRead(FbDatabase& cert, DbConnection& conn)
{
    FbTransaction tr(cert);
    FbQuery r(cert, tr);
    r.setSql(QStringLiteral("select FPLB, FPHM, RZJG from TAB_FWSK_RZ"));
    r.open();
    QHash<QString, QString> results;
    while (!r.eof()) {
        const QString key = r.fieldAsString(QStringLiteral("FPLB")) + r.fieldAsString(QStringLiteral("FPHM"));
        if (!results.contains(key))
            results.insert(key, r.fieldAsString(QStringLiteral("RZJG")));
        r.next();
    }
    r.close();
    tr.commit();
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select * from invoiceMaster where FStatus=2 "));
    q.open();
    int decided = 0;
    while (!q.eof()) {
        const QString key = q.fieldAsString(QStringLiteral("FInvCode")) + q.fieldAsString(QStringLiteral("FInvNumber"));
        if (CertResultStatus(results.value(key)) >= 0)
            ++decided;
        q.next();
    }
    return decided;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 10000, 5);
    const int count = bench.count;
    const int rounds = bench.rounds;
    ScriptedDialogService& dialogs = bench.dialogs;  // any box is a failure of the run

    Folder folder;
    const QDateTime now = QDateTime::currentDateTime();
    QString error;
    if (!DemoDb::generateInvoices(folder.conn(), count, isCertifying, MonthFirstDay(now), now, 13, &error)) {
        std::fprintf(stderr, "cannot generate invoices: %s\n", qPrintable(error));
        return 1;
    }
    const QString certPath = folder.freshCertDb(QStringLiteral("cert.gdb"));
    FillRecords(certPath, folder.conn());
    // The same records, none decided yet: a fetch pass without updates.
    const QString waitingPath = folder.freshCertDb(QStringLiteral("waiting.gdb"));
    FillRecords(waitingPath, folder.conn(), true);
    std::printf("%d invoices in status 2 with their records, %d paired rounds\n", count, rounds);

    FbDatabase floorDb;
    FbConnectParams p;
    p.database = certPath;
    floorDb.open(p);
    CertDbSession session;
    // The keys of the decided invoices, for the updates-alone figure.
    QStringList decidedKeys;
    {
        DbQuery q(&folder.conn());
        q.setSql(QStringLiteral("select FIndexId from InvoiceMaster order by FIndexId"));
        q.open();
        for (; !q.eof(); q.next())
            decidedKeys << q.fieldAsString(0);
    }
    // The keys of the invoices the fetch decides, in the order of the
    // table's rows, for the batched updates as the fetch makes them.
    QStringList decidedInRowOrder;
    {
        CertDbSession first;
        FetchCertificationResults(nullptr, first, certPath);
        DbQuery q(&folder.conn());
        q.setSql(QStringLiteral("select FIndexId from InvoiceMaster where FStatus in (3, 4) order by rowid"));
        q.open();
        for (; !q.eof(); q.next())
            decidedInRowOrder << q.fieldAsString(0);
    }
    auto reset = [&] { folder.conn().database().exec(QStringLiteral("update InvoiceMaster set FStatus = 2")); };
    std::vector<double> ours, floor, ratio, updates, lookups, batchedUpdates;
    int decidedByFetch = 0, decidedByJoin = 0;
    for (int round = 0; round < rounds; ++round) {
        double fetchMs = 0, joinMs = 0;
        auto runFetch = [&] {
            reset();
            fetchMs = TimedMs([&] {
                const FetchOutcome o = FetchCertificationResults(nullptr, session, certPath);
                decidedByFetch = o.certified + o.failed;
            });
        };
        auto runJoin = [&] {
            reset();
            joinMs = TimedMs([&] { decidedByJoin = JoinedRead(floorDb, folder.conn()); });
        };
        if (round % 2) {
            runJoin();
            runFetch();
        } else {
            runFetch();
            runJoin();
        }
        if (decidedByFetch != decidedByJoin || !dialogs.shown().isEmpty()) {
            std::fprintf(stderr, "round %d: fetch decided %d, join %d; boxes: %s\n", round, decidedByFetch,
                         decidedByJoin, qPrintable(dialogs.texts().join(" | ")));
            return 1;
        }
        ours.push_back(fetchMs);
        floor.push_back(joinMs);
        ratio.push_back(fetchMs / joinMs);
        reset();
        CertDbSession waitingSession;
        lookups.push_back(TimedMs([&] { FetchCertificationResults(nullptr, waitingSession, waitingPath); }));
        // What the fetch's updates cost alone: as many single-statement
        // updates (each its own commit) on the invoice database.
        updates.push_back(TimedMs([&] {
            DbQuery u(&folder.conn());
            for (int i = 0; i < decidedByFetch; ++i) {
                u.setSql(QStringLiteral("update InvoiceMaster set FStatus = 2 where FIndexId = :key"));
                u.bindValue(QStringLiteral(":key"), decidedKeys.value(i));
                u.execSql();
            }
        }));
        // What SQLite itself needs for the fetch's writes: the same status
        // updates, 500 a transaction in the order of the rows, one
        // statement for each 250, without history rows.
        reset();
        batchedUpdates.push_back(TimedMs([&] {
            DbQuery u(&folder.conn());
            const int decided = int(decidedInRowOrder.size());
            for (int first = 0; first < decided; first += 500) {
                DbTransaction tr(folder.conn());
                for (int half = first; half < std::min(first + 500, decided); half += 250) {
                    SqlParams params;
                    u.setSql(
                        QStringLiteral("update InvoiceMaster set FStatus = 3 where FIndexId in (%1)")
                            .arg(InListMarkers(decidedInRowOrder.mid(half, std::min(250, decided - half)), &params)));
                    for (const auto& [name, value] : std::as_const(params))
                        u.bindValue(name, value);
                    u.execSql();
                }
                tr.commit();
            }
        }));
    }
    std::printf("decided per pass: %d of %d\n", decidedByFetch, count);
    PrintSpread("fetch (BitBtn3's work, ms)", ours, "ms");
    PrintSpread("one joined read of the same records (ms)", floor, "ms");
    PrintSpread("ratio fetch / joined read (goal: within 1.5x)", ratio, "x");
    PrintSpread("updates alone, each committed (ms)", updates, "ms");
    PrintSpread("fetch pass with nothing decided (ms)", lookups, "ms");
    PrintSpread("updates alone, 500 a transaction in row order (ms)", batchedUpdates, "ms");
    return 0;
}
