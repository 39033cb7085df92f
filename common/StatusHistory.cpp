#include "common/StatusHistory.h"

#include <QDateTime>
#include <QHash>

#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"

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

QHash<QString, bool>& readyByConnection()
{
    static QHash<QString, bool> ready;
    return ready;
}

QString connectionKey(const DbConnection& conn)
{
    return conn.driverName() + u'|' + conn.connectionString();
}

QStringList createStatements(bool pg)
{
    // Amounts in the same types the invoice rows use, so sums match.
    const QString amount = pg ? QStringLiteral("numeric(18,2)") : QStringLiteral("REAL");
    const QString id = pg ? QStringLiteral("bigserial PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    return {
        QStringLiteral("CREATE TABLE %1 (FLogId %2, FIndexId varchar(64) NOT NULL, FInvCode varchar(20), "
                       "FInvNumber varchar(20), FSaleName varchar(200), FOldStatus integer, FNewStatus integer, "
                       "FTime varchar(19) NOT NULL, FUserId varchar(50), FAction varchar(20) NOT NULL, "
                       "FNoTaxSum %3, FTax %3, FCertTime varchar(19))")
            .arg(QString::fromLatin1(StatusHistoryTable), id, amount),
        // One index only, since every change pays for each: one invoice's
        // history (the detail window) and the certification month of every
        // certified invoice, read from the index alone.
        QStringLiteral("CREATE INDEX ix_invoicestatuslog_key ON InvoiceStatusLog (FIndexId, FNewStatus, FCertTime, "
                       "FTime)"),
    };
}

bool tableReadable(DbConnection& conn)
{
    DbQuery q(&conn);
    q.setSql(QStringLiteral("select FLogId from InvoiceStatusLog where 1 = 0"));
    try {
        q.open();
        q.close();
        return true;
    } catch (const DbError&) {
        return false;
    }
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

bool StatusHistoryKnownReady(const DbConnection& conn)
{
    return readyByConnection().value(connectionKey(conn), false);
}

void ForgetStatusHistoryState()
{
    readyByConnection().clear();
}

bool StatusHistoryReady(DbConnection& conn)
{
    if (!conn.isOpen() && !conn.open())
        return false;
    const QString key = connectionKey(conn);
    auto found = readyByConnection().constFind(key);
    if (found != readyByConnection().constEnd())
        return *found;
    if (conn.inTransaction())
        return false;

    bool ready = tableReadable(conn);
    if (!ready) {
        // Another seat may create it at the same moment: what counts is that
        // it is there afterwards.
        const QStringList statements = createStatements(conn.driverName() == u"QPSQL");
        try {
            DbTransaction transaction(conn);
            DbQuery q(&conn);
            for (const QString& sql : statements) {
                q.setSql(sql);
                q.execSql();
            }
            transaction.commit();
        } catch (const DbError&) {
        }
        ready = tableReadable(conn);
    }
    if (ready) {
        // Readable is not writable (a user with the right to read only, a
        // view of that name): try a row and take it back.
        try {
            DbTransaction transaction(conn);
            DbQuery q(&conn);
            q.setSql(QStringLiteral("insert into InvoiceStatusLog (FIndexId, FTime, FAction) values (:k, :t, :a)"));
            q.bindValue(QStringLiteral(":k"), QStringLiteral("-"));
            q.bindValue(QStringLiteral(":t"), HistoryTimeText());
            q.bindValue(QStringLiteral(":a"), QStringLiteral("probe"));
            q.execSql();
            transaction.rollback();
        } catch (const DbError&) {
            ready = false;
        }
    }
    readyByConnection().insert(key, ready);
    return ready;
}

bool RecordStatusChange(DbQuery& query, const StatusChange& change, QString* error, int* written)
{
    return RecordStatusChanges(query, {change.key}, change, error, written);
}

bool RecordStatusChanges(DbQuery& query, const QStringList& keys, const StatusChange& change, QString* error,
                         int* written, const QStringList& certTimes)
{
    if (written)
        *written = 0;
    DbConnection* conn = query.connection();
    if (!conn || !StatusHistoryKnownReady(*conn))
        return true;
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
                  + QStringLiteral(", cast(:new as integer), cast(:t as varchar(19)), cast(:u as varchar(50)), "
                                   "cast(:a as varchar(20)), FNoTaxSum, FTax, ")
                  + certExpr + QStringLiteral(" from InvoiceMaster where ");
    if (keys.size() == 1) {
        sql += QStringLiteral("FIndexId = :key");
        params.append({QStringLiteral(":key"), keys.first()});
    } else {
        sql += QStringLiteral("FIndexId in (%1)").arg(InListMarkers(keys, &params));
    }
    if (!change.rowCondition.isEmpty())
        sql += QStringLiteral(" and ") + change.rowCondition;
    if (change.oldStatus != StatusChange::kFromRow)
        params.append({QStringLiteral(":old"), change.oldStatus});
    params.append({QStringLiteral(":new"), change.newStatus == StatusChange::kNone
                                               ? QVariant(QMetaType::fromType<int>())
                                               : QVariant(change.newStatus)});
    params.append({QStringLiteral(":t"), HistoryTimeText()});
    params.append({QStringLiteral(":u"), CurUserId});
    params.append({QStringLiteral(":a"), HistoryActionCode(change.action)});
    if (commonTime.isValid())
        params.append({QStringLiteral(":c"), commonTime});
    int affected = 0;
    if (!TryRunSQL(sql, &query, params, &affected, error))
        return false;
    if (written)
        *written = affected;
    return true;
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
