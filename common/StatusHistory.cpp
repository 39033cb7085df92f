#include "common/StatusHistory.h"

#include <QDateTime>

#include <optional>

#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "common/SqlHelpers.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/sql/DbFailure.h"

const char* const StatusHistoryTable = "InvoiceStatusLog";
const char* const NoHistoryText = "此数据库不保存状态记录。";
const char* const OtherProgramsNoteText = "发票接收程序等其他程序所做的状态改变不在记录中。";

namespace {

struct ActionName {
    HistoryAction action;
    const char* code;
    const char16_t* text;
};

// clang-format off
constexpr ActionName kActions[] = {
    {HistoryAction::Match,        "match",     u"对票"},
    {HistoryAction::Unmatch,      "unmatch",   u"取消对票"},
    {HistoryAction::Hold,         "hold",      u"调控"},
    {HistoryAction::Release,      "release",   u"取消调控"},
    {HistoryAction::Send,         "send",      u"发送到认证软件"},
    {HistoryAction::Fetch,        "fetch",     u"更新认证结果"},
    {HistoryAction::SetCertified, "certified", u"修改为认证成功"},
    {HistoryAction::SetFailed,    "failed",    u"修改为认证失败"},
    {HistoryAction::Delete,       "delete",    u"删除发票"},
};
// clang-format on

// The invoice tables' text columns have no width of their own on
// PostgreSQL (this system makes them citext, the receiving program may
// make them anything): the history's copies of them must hold whatever
// those hold, or a long seller name would fail every change of its
// invoice. SQLite does not enforce a declared width.
const char* const kCopiedTextColumns[] = {"FIndexId", "FInvCode", "FInvNumber", "FSaleName", "FUserId"};

QString textType(const QString& driver, const char* narrow)
{
    return driver == u"QPSQL" || driver == u"QSQLITE" ? QStringLiteral("text") : QString::fromLatin1(narrow);
}

QStringList createStatements(const QString& driver)
{
    const bool pg = driver == u"QPSQL";
    // Amounts in the same types the invoice rows use, so sums match.
    const QString amount = pg ? QStringLiteral("numeric(18,2)") : QStringLiteral("REAL");
    const QString id = pg ? QStringLiteral("bigserial PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    auto copied = [&](const char* narrow) { return pg ? QStringLiteral("text") : QString::fromLatin1(narrow); };
    return {
        QStringLiteral("CREATE TABLE %1 (FLogId %2, FIndexId %4 NOT NULL, FInvCode %5, FInvNumber %5, FSaleName %6, "
                       "FOldStatus integer, FNewStatus integer, FTime varchar(19) NOT NULL, FUserId %7, "
                       "FAction varchar(20) NOT NULL, FNoTaxSum %3, FTax %3, FCertTime varchar(19))")
            .arg(QString::fromLatin1(StatusHistoryTable), id, amount, copied("varchar(64)"), copied("varchar(20)"),
                 copied("varchar(200)"), copied("varchar(50)")),
        // One index only, since every change pays for each: one invoice's
        // history (the detail window) and the certification months.
        QStringLiteral("CREATE INDEX ix_invoicestatuslog_key ON InvoiceStatusLog (FIndexId, FNewStatus, FCertTime, "
                       "FTime)"),
    };
}

// Runs sql on conn (DDL and probes); a failure throws LastingDbError with
// the statement's "执行SQL语句:" text when it is one that says nothing about
// the database's rights, and returns false otherwise.
bool runOrRefused(DbConnection& conn, const QString& sql, bool select = false)
{
    DbQuery q(&conn);
    q.setSql(sql);
    try {
        if (select) {
            q.open();
            q.close();
        } else {
            q.execSql();
        }
        return true;
    } catch (const LastingDbError& e) {
        throw LastingDbError(SqlFailureText(sql, e.message()));
    } catch (const DbError&) {
        return false;
    }
}

// Every column the reads use: an object of that name without them (a view
// of another program) is no history.
const QString kReadableSql =
    QStringLiteral("select FLogId, FIndexId, FInvCode, FInvNumber, FSaleName, FOldStatus, FNewStatus, FTime, FUserId, "
                   "FAction, FNoTaxSum, FTax, FCertTime from InvoiceStatusLog where 1 = 0");

// A transaction of statements, all or none, committed or (keep false) taken
// back. False when one was refused; throws as runOrRefused does, for the
// transaction's begin and commit too.
bool runTransaction(DbConnection& conn, const QStringList& statements, bool keep = true)
{
    std::optional<DbTransaction> transaction;
    try {
        transaction.emplace(conn);
    } catch (const LastingDbError& e) {
        throw LastingDbError(SqlFailureText(QStringLiteral("begin transaction"), e.message()));
    } catch (const DbError&) {
        return false;
    }
    for (const QString& sql : statements)
        if (!runOrRefused(conn, sql))
            return false;
    if (!keep)
        return true;
    try {
        transaction->commit();
        return true;
    } catch (const LastingDbError& e) {
        throw LastingDbError(SqlFailureText(QStringLiteral("commit"), e.message()));
    } catch (const DbError&) {
        return false;
    }
}

// The one change this program makes to the table: copied text columns an
// earlier version declared narrower than the invoice tables' are widened.
// Refused (not the table's owner), the table stays as it is and works for
// every value that fits.
void widenNarrowColumns(DbConnection& conn)
{
    if (conn.driverName() != u"QPSQL")
        return;
    QStringList names;
    for (const char* c : kCopiedTextColumns)
        names << QStringLiteral("'%1'").arg(QString::fromLatin1(c).toLower());
    DbQuery q(&conn);
    const QString sql = QStringLiteral("select attname from pg_attribute where attrelid = "
                                       "'invoicestatuslog'::regclass and atttypmod > 0 and attname in (%1)")
                            .arg(names.join(u','));
    QStringList narrow;
    try {
        q.setSql(sql);
        q.open();
        for (; !q.eof(); q.next())
            narrow << q.fieldAsString(0);
        q.close();
    } catch (const LastingDbError& e) {
        throw LastingDbError(SqlFailureText(sql, e.message()));
    } catch (const DbError&) {
        return;
    }
    if (narrow.isEmpty())
        return;
    QStringList alters;
    for (const QString& column : std::as_const(narrow))
        alters << QStringLiteral("ALTER COLUMN %1 TYPE text").arg(column);
    runTransaction(conn, {QStringLiteral("ALTER TABLE InvoiceStatusLog ") + alters.join(QStringLiteral(", "))});
}

QString conditionSql(HistoryRowCondition condition, const QString& status)
{
    switch (condition) {
    case HistoryRowCondition::AnyStatus:
        return QString();
    case HistoryRowCondition::OldStatus:
        return QStringLiteral(" and %1 = :oldc").arg(status);
    case HistoryRowCondition::BelowCertifying:
        return QStringLiteral(" and %1 < %2").arg(status).arg(int(isCertifying));
    case HistoryRowCondition::NotNewStatus:
        return QStringLiteral(" and %1 <> :newc").arg(status);
    }
    return QString();
}

const QString kInsertHead = QStringLiteral(
    "insert into InvoiceStatusLog (FIndexId, FInvCode, FInvNumber, FSaleName, FOldStatus, FNewStatus, FTime, "
    "FUserId, FAction, FNoTaxSum, FTax, FCertTime) select FIndexId, FInvCode, FInvNumber, FSaleName, ");

}  // namespace

QString HistoryActionCode(HistoryAction action)
{
    for (const ActionName& a : kActions)
        if (a.action == action)
            return QString::fromLatin1(a.code);
    return QString();
}

QString HistoryActionText(const QString& code)
{
    for (const ActionName& a : kActions)
        if (code == QLatin1String(a.code))
            return QString::fromUtf16(a.text);
    return code;
}

QString HistoryTimeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString HistoryTimeSql(const DbConnection& conn)
{
    return HistoryTimeNeedsParameter(conn) ? QStringLiteral("cast(:t as varchar(19))")
                                           : QStringLiteral("to_char(now(), 'YYYY-MM-DD HH24:MI:SS')");
}

bool HistoryTimeNeedsParameter(const DbConnection& conn)
{
    return conn.driverName() != u"QPSQL";
}

HistoryAccess ProbeStatusHistory(DbConnection& conn)
{
    if (!conn.isOpen() && !conn.open())
        throw LastingDbError(conn.lastError());
    if (conn.inTransaction())
        throw LastingDbError(QStringLiteral("状态记录不能在事务中检查。"));

    HistoryAccess access;
    access.readable = runOrRefused(conn, kReadableSql, true);
    if (!access.readable) {
        // Another seat may create it at the same moment: what counts is that
        // it is there afterwards.
        runTransaction(conn, createStatements(conn.driverName()));
        access.readable = runOrRefused(conn, kReadableSql, true);
    } else {
        widenNarrowColumns(conn);
    }
    if (access.readable) {
        // Readable is not writable (a user with the right to read only, a
        // view of that name): try a row and take it back.
        const QString probe = QStringLiteral("insert into InvoiceStatusLog (FIndexId, FTime, FAction) "
                                             "values ('-', '%1', 'probe')")
                                  .arg(HistoryTimeText());
        access.writable = runTransaction(conn, {probe}, false);
    }
    return access;
}

bool StatusHistoryReady(DbConnection& conn)
{
    return ProbeStatusHistory(conn).writable;
}

int RecordStatusChange(DbQuery& query, const StatusChange& change, const QString& userId)
{
    return RecordStatusChanges(query, {change.key}, change, userId);
}

int RecordStatusChanges(DbQuery& query, const QStringList& keys, const StatusChange& change, const QString& userId,
                        const QStringList& certTimes)
{
    DbConnection* conn = query.connection();
    if (!conn || keys.isEmpty())
        return 0;
    Q_ASSERT(change.rowCondition != HistoryRowCondition::OldStatus || change.oldStatus != StatusChange::kFromRow);
    const QString driver = conn->driverName();
    // Casts give the bound values their column types on every engine (an
    // untyped parameter in a select list is text on PostgreSQL).
    const QString oldExpr = change.oldStatus == StatusChange::kFromRow ? QStringLiteral("FStatus")
                                                                       : QStringLiteral("cast(:old as integer)");
    SqlParams params;
    auto timeValue = [](const QString& time) {
        return time.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(time);
    };
    // One time for all, or each key's own when they differ (a fetch's
    // batch: the certification program stamps every invoice).
    QString certExpr = QStringLiteral("cast(:c as varchar(19))");
    QVariant commonTime = timeValue(change.certTime);
    if (!certTimes.isEmpty()) {
        Q_ASSERT(certTimes.size() == keys.size());
        commonTime = timeValue(certTimes.first());
        if (certTimes.count(certTimes.first()) != certTimes.size()) {
            QStringList whens;
            for (qsizetype i = 0; i < keys.size(); ++i) {
                whens << QStringLiteral("when :w%1 then cast(:c%1 as varchar(19))").arg(i);
                params.append({QStringLiteral(":w%1").arg(i), keys.at(i)});
                params.append({QStringLiteral(":c%1").arg(i), timeValue(certTimes.at(i))});
            }
            certExpr = QStringLiteral("case FIndexId ") + whens.join(u' ') + QStringLiteral(" end");
            commonTime = QVariant();
        }
    }
    QString sql = kInsertHead + oldExpr
                  + QStringLiteral(", cast(:new as integer), %2, cast(:u as %1), "
                                   "cast(:a as varchar(20)), FNoTaxSum, FTax, ")
                        .arg(textType(driver, "varchar(255)"), HistoryTimeSql(*conn))
                  + certExpr + QStringLiteral(" from InvoiceMaster where ");
    if (keys.size() == 1) {
        sql += QStringLiteral("FIndexId = :key");
        params.append({QStringLiteral(":key"), keys.first()});
    } else {
        sql += QStringLiteral("FIndexId in (%1)").arg(InListMarkers(keys, &params));
    }
    sql += conditionSql(change.rowCondition, GuardedStatusColumn(*conn));
    if (change.oldStatus != StatusChange::kFromRow) {
        params.append({QStringLiteral(":old"), change.oldStatus});
        params.append({QStringLiteral(":oldc"), change.oldStatus});
    }
    if (change.rowCondition == HistoryRowCondition::NotNewStatus)
        params.append({QStringLiteral(":newc"), change.newStatus});
    params.append({QStringLiteral(":new"), change.newStatus == StatusChange::kNone
                                               ? QVariant(QMetaType::fromType<int>())
                                               : QVariant(change.newStatus)});
    if (HistoryTimeNeedsParameter(*conn))
        params.append({QStringLiteral(":t"), HistoryTimeText()});
    params.append({QStringLiteral(":u"), userId});
    params.append({QStringLiteral(":a"), HistoryActionCode(change.action)});
    if (commonTime.isValid())
        params.append({QStringLiteral(":c"), commonTime});
    query.close();
    query.setSql(sql);
    for (const auto& p : std::as_const(params))
        query.bindValue(p.first, p.second);
    return query.execSql();
}

QVector<HistoryEntry> ReadStatusHistory(DbConnection& conn, const QString& key)
{
    QVector<HistoryEntry> entries;
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select FTime, FUserId, FAction, FOldStatus, FNewStatus, FCertTime from InvoiceStatusLog "
                            "where FIndexId = :key order by FTime desc, FLogId desc"));
    q.bindValue(QStringLiteral(":key"), key);
    q.open();
    for (; !q.eof(); q.next()) {
        HistoryEntry e;
        e.time = q.fieldAsString(QStringLiteral("FTime"));
        e.userId = q.fieldAsString(QStringLiteral("FUserId"));
        e.action = HistoryActionText(q.fieldAsString(QStringLiteral("FAction")));
        e.oldStatus = StatusToText(q.fieldAsString(QStringLiteral("FOldStatus")));
        e.newStatus = StatusToText(q.fieldAsString(QStringLiteral("FNewStatus")));
        e.certTime = q.fieldAsString(QStringLiteral("FCertTime"));
        entries.append(e);
    }
    q.close();
    return entries;
}
