/*
 * Runs SQL through DbQuery objects, in a silent form and in forms that show a message box.
 * loadStatement is the shared first step. errorText turns any std::exception into text for the box
 * or for the caller. OpenSQL and RunSQL report failures with SqlFailureText through MsgBox, while
 * TryRunSQL hands the text back. InitSharedQueries and FreeSharedQueries manage the global
 * qrySelect and qryExec that these calls are usually given.
 */
#include "common/SqlHelpers.h"

#include "common/Commonu.h"
#include "common/Messages.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

QString SqlFailureText(const QString& sql, const QString& error)
{
    return QStringLiteral("执行SQL语句:") + sql + QStringLiteral(" 出现异常") + error;
}

namespace {
void loadStatement(DbQuery* query, const QString& sql, const SqlParams& params)
{
    // Closing first drops any earlier result, so one query object can be reused for each
    // statement.
    query->close();
    query->setSql(sql);
    for (const auto& p : params)
        query->bindValue(p.first, p.second);
}

QString errorText(const std::exception& e)
{
    // An AppError gives its own message. Any other exception gives what() decoded as local 8-bit
    // text.
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}
}  // namespace

bool OpenSQL(const QString& sql, DbQuery* query, bool reconnect, const SqlParams& params)
{
    if (!query)
        throw DbError(QStringLiteral("没有可用的查询对象。"));
    // Refreshes only a connection that is open, then re-attaches the shared queries to it.
    if (reconnect && CommDBConn && CommDBConn->isOpen()) {
        // A failure leaves the connection closed: the statement below
        // opens it and reports why it cannot.
        CommDBConn->refresh();
        InitSharedQueries();
    }

    bool failed = false;
    try {
        loadStatement(query, sql, params);
        query->open();
    } catch (const std::exception& e) {
        failed = true;
        MsgBox(nullptr, SqlFailureText(sql, errorText(e)), mbError);
    }

    if (failed) {
        // The query is closed now; moving to its first row raises the data
        // layer's closed-data-set error, which ends the calling handler.
        query->close();
        query->first();
        throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
    // On success the query is left on its first row. The function only ever returns true.
    query->first();
    return true;
}

bool TryRunSQL(const QString& sql, DbQuery* query, const SqlParams& params, int* affected, QString* error)
{
    try {
        // Thrown inside the try, so a null query becomes a false return with error text, not an
        // exception.
        if (!query)
            throw DbError(QStringLiteral("没有可用的查询对象。"));
        loadStatement(query, sql, params);
        const int n = query->execSql();
        if (affected)
            *affected = n;
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = errorText(e);
        return false;
    }
}

bool RunSQL(const QString& sql, DbQuery* query, const SqlParams& params)
{
    int affected = 0;
    QString error;
    if (!TryRunSQL(sql, query, params, &affected, &error)) {
        MsgBox(nullptr, SqlFailureText(sql, error), mbError);
        return false;
    }
    // A statement that succeeds but reports zero rows also returns false, with no box.
    return affected != 0;
}

bool InitSharedQueries()
{
    // Creates only what is missing, so repeated calls keep the same objects. They are attached
    // only when CommDBConn is open.
    if (!qrySelect)
        qrySelect = new DbQuery();
    if (!qryExec)
        qryExec = new DbQuery();
    if (CommDBConn && CommDBConn->isOpen()) {
        qrySelect->setConnection(CommDBConn);
        qryExec->setConnection(CommDBConn);
    }
    return true;
}

void FreeSharedQueries()
{
    delete qrySelect;
    // Nulling each pointer lets InitSharedQueries create fresh queries later, and makes a second
    // call harmless.
    qrySelect = nullptr;
    delete qryExec;
    qryExec = nullptr;
}

QString InListMarkers(const QStringList& values, SqlParams* params)
{
    QStringList names;
    names.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Example: {"A", "B"} gives ":k0, :k1" and appends (":k0", "A") and (":k1", "B").
        // Numbering restarts at 0 on each call, so one statement takes one such list. params must
        // not be null.
        names << QStringLiteral(":k%1").arg(i);
        params->append({names.last(), values.at(i)});
    }
    return names.join(QStringLiteral(", "));
}

QString GuardedStatusColumn(const DbConnection& conn)
{
    // The unary plus keeps SQLite from choosing the status index; for example, the result reads
    // "+FStatus = :s".
    return conn.driverName() == u"QSQLITE" ? QStringLiteral("+FStatus") : QStringLiteral("FStatus");
}

bool QueryRuns(DbConnection& conn, const QString& sql, QString* why)
{
    DbQuery q(&conn);
    q.setSql(sql);
    try {
        q.open();
        q.close();
        return true;
    } catch (const DbError& e) {
        if (why)
            *why = e.message();
        return false;
    }
}
