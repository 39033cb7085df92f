/*
 * Finds invoices in the new, matched and held statuses, keeping only those whose code and number
 * fit GB2312. It asks the certification database which of them it holds, then moves those it holds
 * to "certifying" through StatusMover. The moves run in transactions of up to 500 invoices, and
 * the counts are kept by the status each invoice came from. A batch that fails is redone one
 * invoice at a time, so only the refused invoices are left and named. ReconcileLines turns the
 * resulting outcome into the lines of a message box.
 */
#include "certify/CertReconcile.h"

#include <QHash>

#include "certify/CertDbSession.h"
#include "certify/CertMarking.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/sql/Database.h"
#include "platform/sql/DbFailure.h"

namespace {

constexpr int kMarksPerTransaction = 500;

// The status read here is the one `move` later requires the row to still hold, so a change made
// elsewhere in between is kept.
struct Candidate {
    CertInvoiceKey invoice;
    int status = 0;
};

}  // namespace

ReconcileOutcome ReconcileWithCertDb(CertDbSession& session)
{
    ReconcileOutcome outcome;
    QList<Candidate> candidates;
    {
        DbQuery q(CommDBConn);
        q.setSql(QStringLiteral("select FInvCode, FInvNumber, FStatus from InvoiceMaster where FStatus in (%1, %2, %3)")
                     .arg(int(isNew))
                     .arg(int(isMatched))
                     .arg(int(isHeld)));
        q.open();
        for (; !q.eof(); q.next()) {
            Candidate c{{q.fieldAsString(0), q.fieldAsString(1)}, q.fieldAsString(2).toInt()};
            // What the certification database's character set cannot hold
            // cannot be in it.
            if (FitsGb2312(c.invoice.code) && FitsGb2312(c.invoice.number))
                candidates.append(c);
        }
    }
    // Either early return gives a zero outcome without opening any transaction on the invoice
    // database.
    if (candidates.isEmpty())
        return outcome;
    QList<CertInvoiceKey> keys;
    for (const Candidate& c : std::as_const(candidates))
        keys.append(c.invoice);
    const QHash<QString, CertRecordSeen> seen = LookUpCertRecords(session, keys);
    QList<Candidate> held;
    for (const Candidate& c : std::as_const(candidates))
        if (seen.contains(c.invoice.key()))
            held.append(c);
    if (held.isEmpty())
        return outcome;

    // This runs before any batch transaction opens and before StatusMover is built.
    if (InvoiceDatabase* db = CurrentDatabase())
        db->history();
    StatusMover mover(CurUserId);
    // Example: moving 3 invoices that were read as matched adds 3 to fromMatched.
    auto count = [&](int status, qsizetype n) {
        (status == isMatched ? outcome.fromMatched : status == isNew ? outcome.fromNew : outcome.fromHeld) += int(n);
    };
    // One transaction for a batch; a batch the database refuses is done
    // again one invoice at a time, so only the refused invoice stays.
    auto markBatch = [&](const QList<Candidate>& batch) {
        // `move` takes a single `from` status, so a mixed batch (say 300 matched and 200 new)
        // becomes one call per status inside the same transaction.
        QHash<int, QStringList> byStatus;
        for (const Candidate& c : batch)
            byStatus[c.status] << c.invoice.key();
        DbTransaction transaction(*CommDBConn);
        QHash<int, qsizetype> moved;
        for (auto it = byStatus.cbegin(); it != byStatus.cend(); ++it)
            moved[it.key()] = mover.move(it.value(), it.key(), isCertifying, HistoryAction::Send).size();
        // The counts are added only after the commit. A batch that throws therefore counts
        // nothing, and its retried invoices are counted one by one instead.
        transaction.commit();
        for (auto it = moved.cbegin(); it != moved.cend(); ++it)
            count(it.key(), it.value());
    };
    for (qsizetype first = 0; first < held.size(); first += kMarksPerTransaction) {
        const QList<Candidate> batch = held.mid(first, kMarksPerTransaction);
        try {
            markBatch(batch);
        } catch (const LastingDbError&) {
            throw;
        } catch (const DbError&) {
            // Example: a batch of 500 with one refused invoice ends with 499 marked and that one
            // number in unmarked.
            for (const Candidate& c : batch) {
                try {
                    markBatch({c});
                } catch (const LastingDbError&) {
                    throw;
                } catch (const DbError& e) {
                    outcome.unmarked << c.invoice.number;
                    // Only the first refusal's message is kept, and it stands as the reason for
                    // all the refused invoices.
                    if (outcome.error.isEmpty())
                        outcome.error = e.message();
                }
            }
        }
    }
    return outcome;
}

QStringList ReconcileLines(const ReconcileOutcome& outcome)
{
    QStringList lines;
    // Only nonzero sources appear inside the parentheses. The unmarked numbers get their own line,
    // followed by the single stored reason.
    if (outcome.marked() > 0) {
        QStringList parts;
        if (outcome.fromMatched > 0)
            parts << QStringLiteral("已对票 %1 张").arg(outcome.fromMatched);
        if (outcome.fromNew > 0)
            parts << QStringLiteral("新接收 %1 张").arg(outcome.fromNew);
        if (outcome.fromHeld > 0)
            parts << QStringLiteral("调控中 %1 张").arg(outcome.fromHeld);
        lines << QStringLiteral("认证软件数据库中已有 %1 张发票尚未标记为正认证，现已标记（%2）。")
                     .arg(outcome.marked())
                     .arg(parts.join(QStringLiteral("，")));
    }
    if (!outcome.unmarked.isEmpty()) {
        lines << QStringLiteral("以下 %1 张发票已在认证软件数据库中，但无法标记为正认证：%2。")
                     .arg(outcome.unmarked.size())
                     .arg(ListedNumbers(outcome.unmarked));
        lines << QStringLiteral("原因：%1").arg(outcome.error);
    }
    return lines;
}
