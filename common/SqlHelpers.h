#pragma once

// SQL on the invoice database through the shared queries. TryRunSQL is the
// silent form: it returns the error. OpenSQL and RunSQL are the forms the
// windows call: they show the "执行SQL语句:" box themselves.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class DbConnection;
class DbQuery;

using SqlParams = QList<QPair<QString, QVariant>>;  // ":name" -> value

// Loads sql with params into query and opens it. With reconnect, the
// statement reads the database afresh: what other programs have committed
// (DbConnection::refresh, which ends the results of the other queries). On failure
// shows "执行SQL语句:" + sql + " 出现异常" + error (kind 2) and then throws
// DbError (the closed data set), which ends the calling handler.
bool OpenSQL(const QString& sql, DbQuery* query, bool reconnect, const SqlParams& params = {});

// Executes a changing statement; true when it affected at least one row
// (or the driver reports no count). A failure shows the same box as
// OpenSQL and returns false without raising.
bool RunSQL(const QString& sql, DbQuery* query, const SqlParams& params = {});

// The markers of an "in (…)" list of values, ":k0, :k1, …", each appended
// to params with its value: one statement for a batch of rows.
QString InListMarkers(const QStringList& values, SqlParams* params);

// The status column as a test beside an "in (…)" of invoice keys. SQLite
// plans without statistics: with more than a few keys it prefers the index
// on the status and reads every invoice in that status (200,000 for one
// batch of 250). A unary plus is no column for an index, so the keys lead;
// the engines with statistics get the plain column.
QString GuardedStatusColumn(const DbConnection& conn);

// True when the query sql (one that returns no rows, such as a probe of a
// table's columns) runs on conn; otherwise false with the database's
// reason in *why (may be null).
bool QueryRuns(DbConnection& conn, const QString& sql, QString* why = nullptr);

// The text of the box that reports a failed statement.
QString SqlFailureText(const QString& sql, const QString& error);
// Executes a changing statement and shows nothing: false with the error's
// message in *error when it fails; *affected (may be null) gets the count.
// For callers that must tell a failure from "no row changed", or show the
// box only after undoing their work.
bool TryRunSQL(const QString& sql, DbQuery* query, const SqlParams& params, int* affected, QString* error);

// Creates qrySelect/qryExec when missing and attaches them to CommDBConn
// when it is open. Always true.
bool InitSharedQueries();
// Frees the shared queries (tests and program end).
void FreeSharedQueries();
