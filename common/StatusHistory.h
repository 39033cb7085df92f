#pragma once

// The history of the status changes this program makes: the table
// InvoiceStatusLog in the invoice database, one row per change (match,
// hold, send, fetched result, change by hand, deletion), written in the
// same transaction as the change itself. Changes made by other programs
// are not in it. A database that cannot hold the table (no right to create
// or write it) keeps no history and everything else works as before.

#include <QString>
#include <QStringList>
#include <QVector>

class DbConnection;
class DbQuery;

extern const char* const StatusHistoryTable;  // "InvoiceStatusLog"
extern const char* const NoHistoryText;       // "此数据库不保存状态记录。"
extern const char* const OtherProgramsNoteText;  // "发票接收程序等其他程序所做的状态改变不在记录中。"

enum class HistoryAction { Match, Unmatch, Hold, Release, Send, Fetch, SetCertified, SetFailed, Delete };

// The code stored in FAction, and the text shown for a stored code (the
// code itself when it is not one of ours).
QString HistoryActionCode(HistoryAction action);
QString HistoryActionText(const QString& code);

// What a login may do with the history: read it (the statistics' months,
// "状态记录") and write it (every status change records itself).
struct HistoryAccess {
    bool readable = false;
    bool writable = false;
};

// Finds out what the database allows with the history: the table is made
// when it is missing (with its index), a table an earlier version made
// with narrower text columns is widened, and a row is tried and taken back.
// It looks every time it is called: what it finds is kept by the
// database's InvoiceDatabase, which asks once. Call it outside a
// transaction.
// Only a lasting refusal (no right to create, read or write the table,
// another object of that name) makes a part false. A failure that says
// nothing about the database's rights (a lock held past the wait, a full
// disk, an I/O error, a lost connection) throws LastingDbError, whose
// message is the "执行SQL语句:" text of the failing statement: the change
// fails with it, and the next call looks again.
HistoryAccess ProbeStatusHistory(DbConnection& conn);
// ProbeStatusHistory(conn).writable: the history is kept.
bool StatusHistoryReady(DbConnection& conn);

// Which of the invoices' rows a history statement records, a closed
// choice so that its SQL stays here.
enum class HistoryRowCondition {
    AnyStatus,        // every row found
    OldStatus,        // only rows that hold the change's oldStatus
    BelowCertifying,  // only rows not yet sent to certification (新接收, 已对票)
    NotNewStatus,     // only rows that do not already hold the change's newStatus
};

// One change about to be recorded. The invoice's code, number, seller and
// amounts are read from its InvoiceMaster row in the same statement: the
// caller has the row locked (changed, or selected for update) in the
// change's transaction, so what is read is what the change met.
struct StatusChange {
    QString key;  // FIndexId
    HistoryAction action = HistoryAction::Match;
    int oldStatus = kFromRow;  // kFromRow: the row's FStatus at that moment
    int newStatus = kNone;     // kNone for a deletion
    QString certTime;          // the certification program's RZSJ, "" when unknown
    HistoryRowCondition rowCondition = HistoryRowCondition::AnyStatus;

    static constexpr int kFromRow = -1;
    static constexpr int kNone = -1;
};

// Writes the change's row through query (on the connection that makes the
// change, inside its transaction) for the acting user userId; the caller
// has asked its InvoiceDatabase whether the history is kept. Returns the
// number of rows written (0 when the invoice row or the condition did not
// match). Throws DbError when the
// insert fails, LastingDbError for a failure every further statement would
// meet too, so that the caller judges it as the change's own failure and
// undoes the change with it.
int RecordStatusChange(DbQuery& query, const StatusChange& change, const QString& userId);
// The same change for many invoices in one statement (change.key unused).
// certTimes, when not empty, holds each key's certification time in the
// order of keys, and change.certTime is unused.
int RecordStatusChanges(DbQuery& query, const QStringList& keys, const StatusChange& change, const QString& userId,
                        const QStringList& certTimes = {});

// A row of the history, as shown.
struct HistoryEntry {
    QString time;  // "yyyy-mm-dd hh:mm:ss"
    QString userId;
    QString action;     // text of the action
    QString oldStatus;  // status text ("" when unknown)
    QString newStatus;  // status text ("" for a deletion)
    QString certTime;
};

// The history of one invoice, newest first. Throws DbError.
QVector<HistoryEntry> ReadStatusHistory(DbConnection& conn, const QString& key);

// The local time as the history stores it, to the second.
QString HistoryTimeText();
// The time a record's row is written with, as an SQL expression of conn's
// engine: on PostgreSQL the server's clock (now(), one clock for every
// seat, whatever a seat's own clock or time zone says), elsewhere the
// parameter :t, to be bound to HistoryTimeText() when
// HistoryTimeNeedsParameter(conn).
QString HistoryTimeSql(const DbConnection& conn);
bool HistoryTimeNeedsParameter(const DbConnection& conn);
