#include "certify/CertFetch.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <memory>

#include "certify/CertDbSession.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/sql/Database.h"

namespace {

// Invoices looked up in one statement: enough to keep the round trips few,
// few enough for the engine's limits on a statement's parameters.
constexpr int kLookupBatch = 100;
// Updates of the invoice database committed together: a crash loses at
// most this many, which the next fetch redoes.
constexpr int kUpdateBatch = 500;

struct Pending {
    QString code, number;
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

void SetFetchedResult(DbQuery& history, const QString& key, int status, const QString& certTime)
{
    static const QString sql = QStringLiteral("update InvoiceMaster set FStatus = :s where FIndexId = :key");
    if (StatusHistoryKnownReady(*CommDBConn)) {
        // Recorded first, in the caller's transaction: it reads the old
        // status, and an invoice that already holds this one gets no row.
        StatusChange change;
        change.key = key;
        change.action = HistoryAction::Fetch;
        change.newStatus = status;
        change.rowCondition = QStringLiteral("FStatus <> %1").arg(status);
        change.certTime = certTime;
        QString error;
        if (!RecordStatusChange(history, change, &error))
            throw DbError(error);
    }
    qryExec->close();
    qryExec->setSql(sql);
    qryExec->bindValue(QStringLiteral(":s"), status);
    qryExec->bindValue(QStringLiteral(":key"), key);
    qryExec->execSql();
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
    qrySelect->setSql(QStringLiteral("select FInvCode, FInvNumber from invoiceMaster where FStatus=2 "));
    qrySelect->open();
    for (; !qrySelect->eof(); qrySelect->next())
        pending.append({qrySelect->fieldAsString(0), qrySelect->fieldAsString(1)});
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
    // One statement for every history row of the pass, prepared once.
    DbQuery history(CommDBConn);
    std::unique_ptr<DbTransaction> batch;
    int inBatch = 0;
    for (const Pending& p : std::as_const(lookable)) {
        const QString key = p.code + p.number;
        const Found found = results.value(key);
        const int status = CertResultStatus(found.result);
        if (status < 0)
            continue;
        if (!batch)
            batch = std::make_unique<DbTransaction>(*CommDBConn);
        SetFetchedResult(history, key, status, found.certTime);
        ++(status == isCertified ? outcome.certified : outcome.failed);
        if (++inBatch == kUpdateBatch) {
            batch->commit();
            batch.reset();
            inBatch = 0;
        }
    }
    if (batch)
        batch->commit();
    return outcome;
}
