/*
 * StatusMover changes invoice statuses on CommDBConn inside a transaction the caller already
 * holds. Each change is guarded by the status it starts from, and history rows are written only
 * for the rows it really changed. With more than one key, `move` first tries one statement under a
 * savepoint. If that statement cannot account for every key, it undoes it and updates each key
 * alone, so the moved list is exact. ListedNumbers shortens a list of numbers for a message box.
 */
#include "certify/CertMarking.h"

#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/SqlHelpers.h"

// m_keepsHistory is settled once, here: it is false when there is no current database, and then
// `move` never writes history rows.
StatusMover::StatusMover(const QString& userId)
    : m_userId(userId), m_keepsHistory(CurrentDatabase() && CurrentDatabase()->historyBeforeChange().writable),
      m_update(CommDBConn), m_history(CommDBConn), m_savepoint(CommDBConn)
{
}

// Closing first lets one DbQuery run a fresh statement on each call. `move` reads the returned
// value as the number of rows the statement changed.
int StatusMover::run(DbQuery& query, const QString& sql, const SqlParams& params)
{
    query.close();
    query.setSql(sql);
    for (const auto& [name, value] : params)
        query.bindValue(name, value);
    return query.execSql();
}

QStringList StatusMover::move(const QStringList& keys, int from, int to, HistoryAction action,
                              const QStringList& certTimes)
{
    if (keys.isEmpty())
        return {};
    static const QString one =
        QStringLiteral("update InvoiceMaster set FStatus = :s where FIndexId = :key and FStatus = :old");
    QStringList moved;
    QStringList movedTimes;
    bool all = false;
    // With one key the per-key statement below already shows whether that key moved, so the
    // savepoint round trip is skipped.
    if (keys.size() > 1) {
        // One statement for all; when it finds fewer than all still in
        // `from`, it cannot say which, so it is undone and each is set alone.
        SqlParams params{{QStringLiteral(":s"), to}, {QStringLiteral(":old"), from}};
        const QString many = QStringLiteral("update InvoiceMaster set FStatus = :s where FIndexId in (%1) and "
                                            "%2 = :old")
                                 .arg(InListMarkers(keys, &params), GuardedStatusColumn(*CommDBConn));
        run(m_savepoint, QStringLiteral("savepoint exchange_move"), {});
        const int affected = run(m_update, many, params);
        // Example: 5 keys, of which 4 still hold `from`. Then affected is 4, not 5, so the
        // rollback restores those 4 rows and the loop below sets each key alone; the result names
        // exactly those 4.
        if (affected == keys.size()) {
            run(m_savepoint, QStringLiteral("release savepoint exchange_move"), {});
            all = true;
        } else {
            run(m_savepoint, QStringLiteral("rollback to savepoint exchange_move"), {});
            run(m_savepoint, QStringLiteral("release savepoint exchange_move"), {});
        }
    }
    if (all) {
        moved = keys;
        movedTimes = certTimes;
    } else {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const SqlParams params{
                {QStringLiteral(":s"), to}, {QStringLiteral(":key"), keys.at(i)}, {QStringLiteral(":old"), from}};
            if (run(m_update, one, params) > 0) {
                moved << keys.at(i);
                // certTimes runs parallel to keys, so index i pairs each moved key with its own
                // time. When certTimes is empty, movedTimes stays empty too.
                if (!certTimes.isEmpty())
                    movedTimes << certTimes.at(i);
            }
        }
    }
    if (moved.isEmpty())
        return moved;
    // Written after the change, from what it did: the rows are this
    // transaction's now, so nobody changes them before the commit.
    StatusChange change;
    change.action = action;
    change.oldStatus = from;
    change.newStatus = to;
    if (m_keepsHistory)
        RecordStatusChanges(m_history, moved, change, m_userId, movedTimes);
    return moved;
}

QString ListedNumbers(const QStringList& numbers)
{
    // Example: 25 numbers give the first 20 joined by "、" followed by " 等". Exactly 20 numbers get
    // no suffix.
    QString listed = numbers.mid(0, 20).join(QStringLiteral("、"));
    if (numbers.size() > 20)
        listed += QStringLiteral(" 等");
    return listed;
}
