#pragma once

// Status changes of the exchange on the invoice database: each invoice is
// changed only while it still holds the status the change starts from, and
// its history row says what the change really did. Another seat's change
// made meanwhile is kept, and an invoice that was not changed gets no row.

#include <QString>
#include <QStringList>

#include "common/SqlHelpers.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

class StatusMover {
public:
    // On CommDBConn, for the acting user userId; the history is written
    // when the current database keeps it (asked here when not yet known;
    // inside the caller's transaction, what was found before it began).
    // Throws LastingDbError when the question met a passing failure.
    explicit StatusMover(const QString& userId);

    // Inside the caller's transaction: sets the invoices keys from status `from` to `to`, each only
    // while it still holds `from`, and writes the history rows of those it
    // set (certTimes: each one's certification time in the order of keys,
    // or empty). Returns the keys it set, in the order of keys. Throws
    // DbError (LastingDbError when every further change would fail too).
    QStringList move(const QStringList& keys, int from, int to, HistoryAction action,
                     const QStringList& certTimes = {});

private:
    int run(DbQuery& query, const QString& sql, const SqlParams& params);
    QString m_userId;
    bool m_keepsHistory;
    DbQuery m_update;
    DbQuery m_history;
    DbQuery m_savepoint;
};

// Invoice numbers as a box names them: 20 at most, then "等".
QString ListedNumbers(const QStringList& numbers);
