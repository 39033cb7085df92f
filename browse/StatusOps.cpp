#include "browse/StatusOps.h"

#include "browse/InvoiceListLogic.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/sql/DbFailure.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <optional>

const char* const DeleteNoRowsText = "请先查询选择发票数据，再删除发票!";
const char* const DeleteNoCheckedText = "请先选中发票数据，再删除发票!";
const char* const DeleteQuestionText = "您确定要删除所选取的发票吗？";

const QVector<StatusRule>& StatusRules(StatusOperation operation)
{
    static const QString tNew = InvoiceStatusText(isNew), tMatched = InvoiceStatusText(isMatched),
                         tCertifying = InvoiceStatusText(isCertifying), tCertified = InvoiceStatusText(isCertified),
                         tFailed = InvoiceStatusText(isFailed), tHeld = InvoiceStatusText(isHeld);
    static const QVector<StatusRule> match = {
        {tNew, isNew, tMatched, isMatched},
        {tMatched, isMatched, tNew, isNew},
    };
    static const QVector<StatusRule> hold = {
        {tMatched, isMatched, tHeld, isHeld},
        {tHeld, isHeld, tMatched, isMatched},
    };
    static const QVector<StatusRule> certified = {
        {tCertifying, isCertifying, tCertified, isCertified},
        {tFailed, isFailed, tCertified, isCertified},
    };
    static const QVector<StatusRule> failed = {
        {tCertifying, isCertifying, tFailed, isFailed},
        {tCertified, isCertified, tFailed, isFailed},
    };
    switch (operation) {
    case StatusOperation::MatchToggle:
        return match;
    case StatusOperation::HoldToggle:
        return hold;
    case StatusOperation::MarkCertified:
        return certified;
    case StatusOperation::MarkFailed:
        return failed;
    }
    return match;
}

const StatusRule* FindStatusRule(StatusOperation operation, const QString& statusText)
{
    for (const StatusRule& r : StatusRules(operation))
        if (r.fromText == statusText)
            return &r;
    return nullptr;
}

HistoryAction StatusHistoryAction(StatusOperation operation, const StatusRule& rule)
{
    switch (operation) {
    case StatusOperation::MatchToggle:
        return rule.toCode == isMatched ? HistoryAction::Match : HistoryAction::Unmatch;
    case StatusOperation::HoldToggle:
        return rule.toCode == isHeld ? HistoryAction::Hold : HistoryAction::Release;
    case StatusOperation::MarkCertified:
        return HistoryAction::SetCertified;
    case StatusOperation::MarkFailed:
        return HistoryAction::SetFailed;
    }
    return HistoryAction::Match;
}

const char* const StatusChangedMeanwhileText = "有 %1 张发票的状态已被其他操作改变，未作修改。";
const char* const WalkStoppedText = "操作已停止，其余 %1 张发票未作修改。";

namespace {

// A walk writes in transactions of at most this many rows: one disk sync
// for many rows, while the receiving program never waits long for the
// write lock.
constexpr int kRowsPerTransaction = 500;

// A deletion goes in batches of this many invoices, one statement per
// table each. Fewer commits write the pages of the four tables' indexes
// fewer times (at 10,000 invoices 1,000 a batch takes a fifth less time
// than 500); a batch still holds the write lock under a tenth of a second.
constexpr int kInvoicesPerDeletion = 1000;

const QString kBeginText = QStringLiteral("begin transaction");
const QString kCommitText = QStringLiteral("commit");

// A statement that failed, to be shown once its transaction has ended: a
// box waiting for the user must not hold the database's write lock.
struct Failure {
    QString sql;
    QString error;
    bool lasting = false;  // every further row would fail the same way
};

// TryRunSQL for a walk's row, which must also tell a failure that every
// further row would meet (LastingDbError) from the row's own.
bool RunRowStatement(const QString& sql, DbQuery* query, const SqlParams& params, int* affected, Failure* failure)
{
    try {
        query->close();
        query->setSql(sql);
        for (const auto& p : params)
            query->bindValue(p.first, p.second);
        const int n = query->execSql();
        if (affected)
            *affected = n;
        return true;
    } catch (const DbError& e) {
        failure->sql = sql;
        failure->error = e.message();
        failure->lasting = dynamic_cast<const LastingDbError*>(&e) != nullptr;
        return false;
    }
}

Failure FailureOf(const QString& sql, const DbError& e)
{
    return {sql, e.message(), dynamic_cast<const LastingDbError*>(&e) != nullptr};
}

// The history rows of a change, judged as the change's own statement: a
// failure every further row would meet stops the walk as the change's would.
bool RecordRows(DbQuery& history, const QStringList& keys, const StatusChange& change, const QString& userId,
                Failure* failure)
{
    // Asked before the walk's first transaction (HistoryChecked).
    if (!CurrentDatabase() || !CurrentDatabase()->historyKnown().writable)
        return true;
    try {
        RecordStatusChanges(history, keys, change, userId);
        return true;
    } catch (const DbError& e) {
        *failure = FailureOf(history.sql(), e);
        return false;
    }
}

// Holds the invoices' rows until the transaction ends, so that a deletion
// records them as they are when it takes them, never as another seat is
// about to change them. SQLite needs nothing: a writing transaction there
// sees every commit made before it could write.
bool LockInvoiceRows(const QStringList& keys, DbQuery* lock, Failure* failure)
{
    const QString driver = CommDBConn->driverName();
    if (driver == u"QSQLITE")
        return true;
    SqlParams params;
    const QString in = InListMarkers(keys, &params);
    const QString sql =
        driver == u"QPSQL"
            ? QStringLiteral("select FIndexId from InvoiceMaster where FIndexId in (%1) for update").arg(in)
            : QStringLiteral("update InvoiceMaster set FStatus = FStatus where FIndexId in (%1)").arg(in);
    if (driver != u"QPSQL")
        return RunRowStatement(sql, lock, params, nullptr, failure);
    try {
        lock->close();
        lock->setSql(sql);
        for (const auto& p : std::as_const(params))
            lock->bindValue(p.first, p.second);
        lock->open();
        lock->close();
        return true;
    } catch (const DbError& e) {
        *failure = FailureOf(sql, e);
        return false;
    }
}

// Whether the database keeps the history, found out before a walk's first
// transaction; a failure that says nothing of the database's rights stops
// the walk with one box, and the next walk looks again.
bool HistoryChecked(const QString& stoppedText)
{
    try {
        if (CurrentDatabase())
            CurrentDatabase()->history();
        return true;
    } catch (const DbError& e) {
        MsgBox(nullptr, stoppedText.isEmpty() ? e.message() : e.message() + u'\n' + stoppedText, mbError);
        return false;
    }
}

void ShowFailures(const QVector<Failure>& failures)
{
    for (const Failure& f : failures)
        MsgBox(nullptr, SqlFailureText(f.sql, f.error), mbError);
}

// Runs work(i) for i in [0, count) in transactions of kRowsPerTransaction,
// each call in a savepoint of its own so that a failing one is undone
// alone. work returns false with *failure set when it failed; done(i) is
// called for each call whose work was committed. A transaction refused at
// its commit is run again one call per transaction, so only the call that
// cannot commit is lost. A failure that every further call would meet too
// (a full disk, a lost connection, a lock held elsewhere) ends the walk:
// what was done before it is committed where the database still allows,
// and run() returns that failure instead of adding it to failures; so does
// a transaction that cannot begin.
// work learns whether its call is alone in its transaction; a transaction
// of several calls may end with finish(the calls that succeeded) before its
// commit (the history rows of the whole transaction in one statement): when
// finish fails, the transaction is run again one call per transaction,
// without finish, unless its failure is of the kind that ends the walk.
class TransactionWalk {
public:
    using Work = std::function<bool(int, Failure*, bool alone)>;
    using Done = std::function<void(int)>;
    using Finish = std::function<bool(const QVector<int>& succeeded, Failure* failure)>;
    TransactionWalk(Work work, Done done)
        : m_work(std::move(work)), m_done(std::move(done)), m_savepoint(CommDBConn), m_release(CommDBConn),
          m_rollback(CommDBConn)
    {
        m_savepoint.setSql(QStringLiteral("savepoint walk_row"));
        m_release.setSql(QStringLiteral("release savepoint walk_row"));
        m_rollback.setSql(QStringLiteral("rollback to savepoint walk_row"));
    }

    void setFinish(Finish finish) { m_finish = std::move(finish); }

    std::optional<Failure> run(int count, QVector<Failure>* failures)
    {
        for (int from = 0; from < count; from += kRowsPerTransaction) {
            QVector<int> batch;
            for (int i = from; i < std::min(count, from + kRowsPerTransaction); ++i)
                batch.append(i);
            if (std::optional<Failure> stop = runBatch(batch, failures))
                return stop;
        }
        return std::nullopt;
    }

private:
    std::optional<Failure> runBatch(const QVector<int>& batch, QVector<Failure>* failures)
    {
        QVector<Failure> batchFailures;
        QVector<int> succeeded;
        std::optional<Failure> stop;
        bool begun = false;
        try {
            DbTransaction transaction(*CommDBConn);
            begun = true;
            for (int i : batch) {
                Failure failure;
                m_savepoint.execSql();
                if (m_work(i, &failure, batch.size() == 1)) {
                    m_release.execSql();
                    succeeded.append(i);
                } else {
                    m_rollback.execSql();
                    m_release.execSql();
                    if (failure.lasting) {
                        stop = failure;
                        break;
                    }
                    batchFailures.append(failure);
                }
            }
            Failure finishFailure;
            if (m_finish && batch.size() > 1 && !m_finish(succeeded, &finishFailure)) {
                transaction.rollback();
                if (!stop && finishFailure.lasting)
                    stop = finishFailure;
                if (stop) {
                    // A change and its history row go together: with the
                    // walk ending anyway, none of this transaction stays.
                    succeeded.clear();
                } else {
                    for (int i : batch)
                        if (std::optional<Failure> s = runBatch({i}, failures))
                            return s;
                    return std::nullopt;
                }
            } else {
                try {
                    transaction.commit();
                } catch (const DbError& e) {
                    // Refused at commit: nothing of the transaction was kept.
                    // A deferred check: one by one, only the culprit fails. A
                    // full disk or a lost connection would refuse each of them.
                    const bool lasting = dynamic_cast<const LastingDbError*>(&e) != nullptr;
                    if (batch.size() > 1 && !stop && !lasting) {
                        for (int i : batch)
                            if (std::optional<Failure> s = runBatch({i}, failures))
                                return s;
                        return std::nullopt;
                    }
                    if (!stop && lasting)
                        stop = Failure{kCommitText, e.message(), true};
                    else if (!stop)
                        batchFailures.append({kCommitText, e.message()});
                    succeeded.clear();
                }
            }
        } catch (const DbError& e) {
            // The transaction could not begin, or a savepoint failed (a lost
            // connection): it has been rolled back whole.
            if (!stop)
                stop = Failure{begun ? QStringLiteral("savepoint walk_row") : kBeginText, e.message(), true};
            succeeded.clear();
        }
        for (int i : std::as_const(succeeded))
            m_done(i);
        *failures += batchFailures;
        return stop;
    }

    Work m_work;
    Done m_done;
    Finish m_finish;
    // One statement each, so that each stays prepared where the engine can.
    DbQuery m_savepoint;
    DbQuery m_release;
    DbQuery m_rollback;
};

}  // namespace

int ApplyStatusOperation(StatusOperation operation, ListViewData& list, const QString& userId)
{
    struct Change {
        ListRow* row;
        const StatusRule* rule;
        bool changed;  // the update found the row with its old code
        bool committed;
    };
    QVector<Change> changes;
    for (ListRow& row : list.rows) {
        if (!row.checked)
            continue;
        if (const StatusRule* rule = FindStatusRule(operation, row.cells.value(colStatus)))
            changes.append({&row, rule, false, false});
    }

    static const QString updateText =
        QStringLiteral("update InvoiceMaster set FStatus = :new where FIndexId = :key and FStatus = :old");
    if (changes.isEmpty() || !HistoryChecked(QString::fromUtf8(WalkStoppedText).arg(changes.size())))
        return 0;
    DbQuery update(CommDBConn), history(CommDBConn);
    QVector<Failure> failures;
    TransactionWalk walk(
        [&](int i, Failure* failure, bool alone) {
            Change& c = changes[i];
            c.row->cells[colStatus] = c.rule->toText;
            const SqlParams params = {{QStringLiteral(":new"), c.rule->toCode},
                                      {QStringLiteral(":key"), c.row->cells.value(colIndexId)},
                                      {QStringLiteral(":old"), c.rule->fromCode}};
            int affected = 0;
            if (!RunRowStatement(updateText, &update, params, &affected, failure))
                return false;
            // Written from what the guarded update did: the row it changed
            // is held until the commit, so its history row reads it as
            // changed.
            c.changed = affected != 0;
            if (c.changed && alone) {
                StatusChange change;
                change.action = StatusHistoryAction(operation, *c.rule);
                change.oldStatus = c.rule->fromCode;
                change.newStatus = c.rule->toCode;
                return RecordRows(history, {c.row->cells.value(colIndexId)}, change, userId, failure);
            }
            return true;
        },
        [&](int i) { changes[i].committed = true; });
    // The history rows of a transaction's changes: one statement per rule
    // line, for every row that line changed.
    walk.setFinish([&](const QVector<int>& succeeded, Failure* failure) {
        QHash<const StatusRule*, QStringList> keysByRule;
        for (int i : succeeded)
            if (changes[i].changed)
                keysByRule[changes[i].rule] << changes[i].row->cells.value(colIndexId);
        for (auto it = keysByRule.cbegin(); it != keysByRule.cend(); ++it) {
            StatusChange change;
            change.action = StatusHistoryAction(operation, *it.key());
            change.oldStatus = it.key()->fromCode;
            change.newStatus = it.key()->toCode;
            if (!RecordRows(history, it.value(), change, userId, failure))
                return false;
        }
        return true;
    });
    const std::optional<Failure> stop = walk.run(int(changes.size()), &failures);

    int updated = 0;
    int leftAlone = 0;
    for (const Change& c : std::as_const(changes)) {
        if (c.committed)
            ++(c.changed ? updated : leftAlone);
    }
    ShowFailures(failures);
    if (stop) {
        // One box for the rest: the same failure would come row after row.
        const int notDone = int(changes.size()) - updated - leftAlone - int(failures.size());
        MsgBox(nullptr,
               SqlFailureText(stop->sql, stop->error) + u'\n' + QString::fromUtf8(WalkStoppedText).arg(notDone),
               mbError);
    }
    if (leftAlone > 0)
        MsgBox(nullptr, QString::fromUtf8(StatusChangedMeanwhileText).arg(leftAlone), mbInformation);
    return updated;
}

namespace {

// Deletes a batch of invoices with one statement per table (and one for
// their history rows) in one transaction, the invoices' rows locked first.
// The number of invoices deleted, or -1, with nothing changed, when any
// statement or the commit failed.
int DeleteBatch(const QStringList& keys, DbQuery* const queries[5], const QString& userId)
{
    SqlParams params;
    const QString in = InListMarkers(keys, &params);
    const QString statements[] = {
        QStringLiteral("delete from InvoiceList where FIndexId in (%1)").arg(in),
        QStringLiteral("delete from InvoiceDetail where FIndexId in (%1)").arg(in),
        QStringLiteral("delete from InvoiceMaster where FIndexId in (%1)").arg(in),
    };
    try {
        DbTransaction transaction(*CommDBConn);
        Failure failure;
        if (!LockInvoiceRows(keys, queries[4], &failure))
            return -1;
        StatusChange change;
        change.action = HistoryAction::Delete;
        if (!RecordRows(*queries[3], keys, change, userId, &failure))
            return -1;
        int removed = 0;
        for (int s = 0; s < 3; ++s) {
            if (!RunRowStatement(statements[s], queries[s], params, s == 2 ? &removed : nullptr, &failure))
                return -1;
        }
        transaction.commit();
        return removed;
    } catch (const DbError&) {
        return -1;
    }
}

}  // namespace

int DeleteCheckedInvoices(const ListViewData& list, const QString& userId)
{
    static const QString statements[] = {
        QStringLiteral("delete from InvoiceList where FIndexId = :key"),
        QStringLiteral("delete from InvoiceDetail where FIndexId = :key"),
        QStringLiteral("delete from InvoiceMaster where FIndexId = :key"),
    };
    QStringList keys;
    for (const ListRow& row : list.rows)
        if (row.checked)
            keys << row.cells.value(colIndexId);
    if (keys.isEmpty() || !HistoryChecked(QString()))
        return 0;

    DbQuery items(CommDBConn), detail(CommDBConn), master(CommDBConn), history(CommDBConn), lock(CommDBConn);
    DbQuery* const queries[] = {&items, &detail, &master};
    int deleted = 0;
    int offset = 0;  // of the batch the walk goes through
    QVector<bool> removed;
    QVector<Failure> failures;
    // Each invoice is one all-or-nothing unit: its own savepoint. Its row
    // is taken first; an invoice another seat deleted meanwhile is found
    // gone and gets no second deletion row.
    TransactionWalk walk(
        [&](int i, Failure* failure, bool) {
            const QString& key = keys[offset + i];
            const SqlParams params = {{QStringLiteral(":key"), key}};
            if (!LockInvoiceRows({key}, &lock, failure))
                return false;
            StatusChange change;
            change.action = HistoryAction::Delete;
            if (!RecordRows(history, {key}, change, userId, failure))
                return false;
            int affected = 0;
            for (int s = 0; s < 3; ++s) {
                if (!RunRowStatement(statements[s], queries[s], params, s == 2 ? &affected : nullptr, failure))
                    return false;
            }
            removed[i] = affected > 0;
            return true;
        },
        [&](int i) { deleted += removed[i] ? 1 : 0; });
    // A batch goes in one statement per table; only a batch that fails is
    // done again invoice by invoice, so that each invoice is still deleted
    // whole or not at all and a failing one is shown alone.
    // In the order of the keys, so that a batch's rows sit together in the
    // indexes by invoice; in the list's order every batch rewrites most of
    // their pages.
    std::sort(keys.begin(), keys.end());
    DbQuery batchItems(CommDBConn), batchDetail(CommDBConn), batchMaster(CommDBConn), batchHistory(CommDBConn),
        batchLock(CommDBConn);
    DbQuery* const batchQueries[] = {&batchItems, &batchDetail, &batchMaster, &batchHistory, &batchLock};
    for (offset = 0; offset < keys.size(); offset += kInvoicesPerDeletion) {
        const QStringList batch = keys.mid(offset, kInvoicesPerDeletion);
        if (batch.size() > 1) {
            const int done = DeleteBatch(batch, batchQueries, userId);
            if (done >= 0) {
                deleted += done;
                continue;
            }
        }
        removed.fill(false, batch.size());
        if (std::optional<Failure> stop = walk.run(int(batch.size()), &failures)) {
            failures += *stop;
            break;
        }
    }
    ShowFailures(failures);
    return deleted;
}
