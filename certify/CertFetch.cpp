#include "certify/CertFetch.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <algorithm>

#include "certify/CertDbSession.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/sql/Database.h"
#include "platform/sql/SqliteReader.h"

namespace {

// Invoices looked up in one statement. The engine tests every record it
// finds against each invoice of the statement, so a long list costs more
// than it saves: at 10,000 invoices 10 a statement took half the time of
// 100 (or of one statement per invoice).
constexpr int kLookupBatch = 10;
// Updates of the invoice database committed together: a crash loses at
// most this many, which the next fetch redoes.
constexpr int kUpdateBatch = 500;

struct Pending {
    QString code, number;
    QString key() const { return code + number; }  // FIndexId
};

struct Found {
    QString result;    // RZJG
    QString certTime;  // RZSJ as the history keeps it
};

// The lookup of kLookupBatch invoices by code and number, every record of
// each in the order the engine returns them.
QString LookupSql()
{
    QStringList terms;
    for (int i = 0; i < kLookupBatch; ++i)
        terms << QStringLiteral("(FPLB=:c%1 and FPHM=:n%1)").arg(i);
    return QStringLiteral("select FPLB, FPHM, RZJG, RZSJ from TAB_FWSK_RZ where ") + terms.join(QStringLiteral(" or "));
}

}  // namespace

void SetFetchedResults(DbQuery& history, DbQuery& update, const QStringList& keys, int status,
                       const QStringList& certTimes)
{
    if (keys.isEmpty())
        return;
    if (StatusHistoryKnownReady(*CommDBConn)) {
        // Recorded first, in the caller's transaction: it reads the old
        // status, and an invoice that already holds this one gets no row.
        StatusChange change;
        change.action = HistoryAction::Fetch;
        change.newStatus = status;
        change.rowCondition = HistoryRowCondition::NotNewStatus;
        RecordStatusChanges(history, keys, change, CurUserId, certTimes);
    }
    SqlParams params;
    update.setSql(QStringLiteral("update InvoiceMaster set FStatus = :s where FIndexId in (%1)")
                      .arg(InListMarkers(keys, &params)));
    update.bindValue(QStringLiteral(":s"), status);
    for (const auto& [name, value] : std::as_const(params))
        update.bindValue(name, value);
    update.execSql();
}

FetchOutcome FetchCertificationResults(QWidget* owner, CertDbSession& session, const QString& certDbPath)
{
    FetchOutcome outcome;
    if (!session.Connect(owner, certDbPath))
        return outcome;
    outcome.connected = true;
    // A transaction left by an earlier send's queries would show an old
    // snapshot; the pass starts its own.
    session.EndReadTransaction();

    // Only the two columns the fetch uses.
    QList<Pending> pending;
    qrySelect->close();
    // On SQLite in the order of the table's rows, so that the updates of a
    // batch fall on neighbouring pages; in the order of an index they are
    // scattered and every batch rewrites most of the table (twice the
    // writes at 10,000 invoices).
    const bool sqliteFile = CommDBConn->driverName() == QLatin1String("QSQLITE");
    qrySelect->setSql(sqliteFile ? QStringLiteral("select FInvCode, FInvNumber from invoiceMaster where FStatus=2 "
                                                  "order by rowid")
                                 : QStringLiteral("select FInvCode, FInvNumber from invoiceMaster where FStatus=2 "));
    qrySelect->open();
    SqliteReader sqlite(*qrySelect);
    if (sqlite.valid()) {
        for (; !sqlite.atEnd(); sqlite.next())
            pending.append({QString::fromUtf8(sqlite.text(0)), QString::fromUtf8(sqlite.text(1))});
    } else {
        for (; !qrySelect->eof(); qrySelect->next())
            pending.append({qrySelect->fieldAsString(0), qrySelect->fieldAsString(1)});
    }
    qrySelect->close();
    outcome.read = int(pending.size());

    // A code or number the certification database's character set cannot
    // hold cannot be in it; bound, it would end the whole pass.
    QList<Pending> lookable;
    for (const Pending& p : std::as_const(pending)) {
        if (FitsGb2312(p.code) && FitsGb2312(p.number))
            lookable.append(p);
        else
            ++outcome.skipped;
    }

    // The first record of each invoice, as a lookup of that invoice alone
    // would give it.
    QHash<QString, Found> results;
    const QString lookupSql = LookupSql();
    try {
        for (qsizetype first = 0; first < lookable.size(); first += kLookupBatch) {
            SqlParams params;
            for (int i = 0; i < kLookupBatch; ++i) {
                // The last batch repeats its last invoice: one statement text
                // for every batch, prepared once.
                const Pending& p = lookable.at(std::min(first + i, lookable.size() - 1));
                params.append({QStringLiteral(":c%1").arg(i), p.code});
                params.append({QStringLiteral(":n%1").arg(i), p.number});
            }
            session.ForEachRecord(lookupSql, params, [&](const FbQuery& q) {
                const QString key = q.fieldAsString(QStringLiteral("FPLB")) + q.fieldAsString(QStringLiteral("FPHM"));
                if (!results.contains(key))
                    results.insert(key, {q.fieldAsString(QStringLiteral("RZJG")),
                                         q.fieldAsString(QStringLiteral("RZSJ")).left(19)});
            });
        }
    } catch (...) {
        session.Abandon();
        throw;
    }
    session.EndReadTransaction();

    StatusHistoryReady(*CommDBConn);
    // Each batch: its invoices by the status they move to, one history
    // statement and one update for each status.
    DbQuery history(CommDBConn);
    DbQuery update(CommDBConn);
    struct Moves {
        QStringList keys, certTimes;
    };
    Moves moves[2];  // certified, failed
    int inBatch = 0;
    auto commitBatch = [&] {
        DbTransaction batch(*CommDBConn);
        for (int i = 0; i < 2; ++i) {
            SetFetchedResults(history, update, moves[i].keys, i == 0 ? isCertified : isFailed, moves[i].certTimes);
            moves[i] = {};
        }
        batch.commit();
        inBatch = 0;
    };
    for (const Pending& p : std::as_const(lookable)) {
        const QString key = p.key();
        const Found found = results.value(key);
        const int status = CertResultStatus(found.result);
        if (status < 0)
            continue;
        Moves& m = moves[status == isCertified ? 0 : 1];
        m.keys << key;
        m.certTimes << found.certTime;
        ++(status == isCertified ? outcome.certified : outcome.failed);
        if (++inBatch == kUpdateBatch)
            commitBatch();
    }
    if (inBatch > 0)
        commitBatch();
    return outcome;
}
