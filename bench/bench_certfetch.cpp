// Fetching certification results for many invoices in status 2, against the
// shells doing the same work.
//
// The invoice database holds the invoices in status 2, the certification
// database a record for each, with results of every class (certified,
// failed, undecided). Each round resets the statuses (not timed), runs the
// fetch (the results looked up in batches, the updates and their history
// rows committed 500 at a time), and the floor: isql-fb reading the
// certification records, then sqlite3 reading the invoices in status 2 and
// making the same guarded updates with the same history rows, 500 a
// transaction (the decisions written into its script beforehand). A second
// line compares the fetch with one joined read of the same records, in
// memory, without any write. The three alternate which goes first.
// Usage: bench_certfetch [invoices] [rounds]   (default 10000, 5)

#include <QApplication>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include "BenchApp.h"
#include "CertBench.h"
#include "certify/CertDbSession.h"
#include "certify/CertFetch.h"
#include "common/InvoiceStatus.h"
#include "common/SqlHelpers.h"
#include "common/StatusHistory.h"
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
    QList<int> decidedStatus;
    {
        CertDbSession first;
        FetchCertificationResults(nullptr, first, certPath);
        DbQuery q(&folder.conn());
        q.setSql(QStringLiteral("select FIndexId, FStatus from InvoiceMaster where FStatus in (3, 4) order by rowid"));
        q.open();
        for (; !q.eof(); q.next()) {
            decidedInRowOrder << q.fieldAsString(0);
            decidedStatus << q.fieldAsString(1).toInt();
        }
    }
    // The shells' scripts. The records carry no certification time, so the
    // history's is the moment of the pass, as the fetch writes it.
    const QString isqlFb = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (isqlFb.isEmpty() || sqlite3.isEmpty()) {
        std::fprintf(stderr, "isql-fb and sqlite3 are needed for the floor\n");
        return 1;
    }
    const QString readScript = folder.path(QStringLiteral("read.sql"));
    {
        QFile f(readScript);
        f.open(QIODevice::WriteOnly);
        f.write("select FPLB, FPHM, RZJG, RZSJ, LRSJ from TAB_FWSK_RZ;\n");
    }
    QString fetchScript =
        QStringLiteral("select FIndexId, FInvCode, FInvNumber from InvoiceMaster where FStatus = 2;\n");
    {
        const QString moment = HistoryTimeText();
        const QString action = HistoryActionCode(HistoryAction::Fetch);
        for (qsizetype i = 0; i < decidedInRowOrder.size(); ++i) {
            if (i % 500 == 0)
                fetchScript += QStringLiteral("BEGIN;\n");
            const QString& key = decidedInRowOrder.at(i);
            fetchScript +=
                QStringLiteral("update InvoiceMaster set FStatus = %1 where FIndexId = '%2' and FStatus = 2;\n"
                               "insert into InvoiceStatusLog (FIndexId, FInvCode, FInvNumber, FSaleName, "
                               "FOldStatus, FNewStatus, FTime, FUserId, FAction, FNoTaxSum, FTax, "
                               "FCertTime) select FIndexId, FInvCode, FInvNumber, FSaleName, 2, %1, '%3', "
                               "'%4', '%5', FNoTaxSum, FTax, '%3' from InvoiceMaster where FIndexId = '%2' "
                               "and changes() > 0;\n")
                    .arg(decidedStatus.at(i))
                    .arg(key, moment, CurUserId, action);
            if (i % 500 == 499 || i + 1 == decidedInRowOrder.size())
                fetchScript += QStringLiteral("COMMIT;\n");
        }
    }
    auto shells = [&] {
        QProcess isql;
        isql.setStandardOutputFile(QProcess::nullDevice());
        isql.start(isqlFb,
                   {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("GB_2312"), QStringLiteral("-user"),
                    QStringLiteral("SYSDBA"), QStringLiteral("-i"), readScript, certPath});
        isql.waitForFinished(-1);
        RunSqliteScript(sqlite3, folder.path(QStringLiteral("invoice.db")), fetchScript);
    };
    const QString decidedCount = QStringLiteral("select count(*) from InvoiceMaster where FStatus in (3, 4)");
    auto scalar = [&](const QString& sql) {
        DbQuery q(&folder.conn());
        q.setSql(sql);
        q.open();
        return q.fieldAsString(0).toInt();
    };
    auto reset = [&] { folder.conn().database().exec(QStringLiteral("update InvoiceMaster set FStatus = 2")); };
    std::vector<double> ours, floor, ratio, shellMs, shellRatio, updates, lookups, batchedUpdates;
    int decidedByFetch = 0, decidedByJoin = 0, decidedByShells = 0;
    for (int round = 0; round < rounds; ++round) {
        double fetchMs = 0, joinMs = 0, shellsMs = 0;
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
        auto runShells = [&] {
            reset();
            shellsMs = TimedMs(shells);
            decidedByShells = scalar(decidedCount);
        };
        if (round % 2) {
            runShells();
            runJoin();
            runFetch();
        } else {
            runFetch();
            runJoin();
            runShells();
        }
        if (decidedByFetch != decidedByJoin || decidedByShells != decidedByFetch || !dialogs.shown().isEmpty()) {
            std::fprintf(stderr, "round %d: fetch decided %d, join %d, shells %d; boxes: %s\n", round, decidedByFetch,
                         decidedByJoin, decidedByShells, qPrintable(dialogs.texts().join(" | ")));
            return 1;
        }
        ours.push_back(fetchMs);
        floor.push_back(joinMs);
        ratio.push_back(fetchMs / joinMs);
        shellMs.push_back(shellsMs);
        shellRatio.push_back(fetchMs / shellsMs);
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
    PrintSpread("isql-fb read + sqlite3 same updates and history (ms)", shellMs, "ms");
    PrintSpread("ratio fetch / the shells' same work (goal: within 1.5x)", shellRatio, "x");
    PrintSpread("one joined read of the same records (ms)", floor, "ms");
    PrintSpread("ratio fetch / joined read (reference)", ratio, "x");
    PrintSpread("updates alone, each committed (ms)", updates, "ms");
    PrintSpread("fetch pass with nothing decided (ms)", lookups, "ms");
    PrintSpread("updates alone, 500 a transaction in row order (ms)", batchedUpdates, "ms");
    return 0;
}
