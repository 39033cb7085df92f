#include "certify/CertFetch.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include "browse/StatusOps.h"
#include "certify/CertMarking.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/sql/Database.h"
#include "platform/sql/SqliteReader.h"

namespace {

// Updates of the invoice database committed together: a crash loses at
// most this many, which the next fetch redoes.
constexpr int kUpdateBatch = 500;

}  // namespace

QString CertificationTime(const CertRecordSeen& record)
{
    // The send stamps RZSJ as it stamps LRSJ: the same value means the
    // certification program left it, and it tells nothing of when the
    // invoice was certified.
    if (!record.certTime.isEmpty() && record.certTime != record.entered)
        return record.certTime;
    return record.seenAt;
}

FetchLookup LookUpFetchedResults(CertDbSession& session)
{
    FetchLookup lookup;
    // A transaction left by an earlier send's queries would show an old
    // snapshot; the pass starts its own.
    session.EndReadTransaction();
    QList<CertInvoiceKey> pending;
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
    // A code or number the certification database's character set cannot
    // hold cannot be in it; bound, it would end the whole pass.
    for (const CertInvoiceKey& p : std::as_const(pending)) {
        if (FitsGb2312(p.code) && FitsGb2312(p.number))
            lookup.invoices.append(p);
        else
            lookup.skipped << p.number;
    }
    lookup.records = LookUpCertRecords(session, lookup.invoices);
    return lookup;
}

void ApplyFetchedResults(const FetchLookup& lookup, FetchOutcome* outcome)
{
    if (InvoiceDatabase* db = CurrentDatabase())
        db->history();
    StatusMover mover(CurUserId);
    // Each batch: its invoices by the status they move to, one guarded
    // update and one history statement for each status.
    struct Moves {
        QStringList keys, numbers, certTimes;
    };
    Moves moves[2];  // certified, failed
    int inBatch = 0;
    auto commitBatch = [&] {
        DbTransaction batch(*CommDBConn);
        QStringList moved[2];
        for (int i = 0; i < 2; ++i)
            moved[i] =
                mover.move(moves[i].keys, 2, i == 0 ? isCertified : isFailed, HistoryAction::Fetch, moves[i].certTimes);
        batch.commit();
        for (int i = 0; i < 2; ++i) {
            (i == 0 ? outcome->certified : outcome->failed) += int(moved[i].size());
            if (moved[i].size() != moves[i].keys.size()) {
                const QSet<QString> set(moved[i].cbegin(), moved[i].cend());
                for (qsizetype k = 0; k < moves[i].keys.size(); ++k)
                    if (!set.contains(moves[i].keys.at(k)))
                        outcome->kept << moves[i].numbers.at(k);
            }
            moves[i] = {};
        }
        inBatch = 0;
    };
    for (const CertInvoiceKey& p : lookup.invoices) {
        const auto found = lookup.records.constFind(p.key());
        if (found == lookup.records.constEnd())
            continue;
        const int status = CertResultStatus(found->result);
        if (status < 0)
            continue;
        Moves& m = moves[status == isCertified ? 0 : 1];
        m.keys << p.key();
        m.numbers << p.number;
        m.certTimes << CertificationTime(*found);
        if (++inBatch == kUpdateBatch)
            commitBatch();
    }
    if (inBatch > 0)
        commitBatch();
}

FetchOutcome FetchCertificationResults(QWidget* owner, CertDbSession& session, const QString& certDbPath)
{
    FetchOutcome outcome;
    if (!session.Connect(owner, certDbPath))
        return outcome;
    outcome.connected = true;
    session.EndReadTransaction();
    outcome.reconciled = ReconcileWithCertDb(session);
    const FetchLookup lookup = LookUpFetchedResults(session);
    outcome.read = int(lookup.invoices.size() + lookup.skipped.size());
    outcome.skipped = lookup.skipped;
    ApplyFetchedResults(lookup, &outcome);
    return outcome;
}

QString FetchReportText(const FetchOutcome& outcome)
{
    QStringList lines = ReconcileLines(outcome.reconciled);
    if (!outcome.kept.isEmpty()) {
        lines << QString::fromUtf8(StatusChangedMeanwhileText).arg(outcome.kept.size());
        lines << QStringLiteral("发票号码：%1。").arg(ListedNumbers(outcome.kept));
    }
    if (!outcome.skipped.isEmpty()) {
        lines << QStringLiteral("%1 张发票的发票代码或号码含有认证软件数据库不能保存的文字，无法在认证软件中查到，"
                                "仍为正认证：%2。")
                     .arg(outcome.skipped.size())
                     .arg(ListedNumbers(outcome.skipped));
    }
    return lines.join(u'\n');
}
