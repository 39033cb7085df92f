#include "browse/StatusOps.h"

#include "browse/InvoiceListLogic.h"
#include "common/InvoiceStatus.h"
#include "platform/AppError.h"
#include "platform/Database.h"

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
    case StatusOperation::MatchToggle: return match;
    case StatusOperation::HoldToggle: return hold;
    case StatusOperation::MarkCertified: return certified;
    case StatusOperation::MarkFailed: return failed;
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

int ApplyStatusOperation(StatusOperation operation, ListViewData& list)
{
    InitSharedQueries();
    int updated = 0;
    for (ListRow& row : list.rows) {
        if (!row.checked)
            continue;
        const StatusRule* rule = FindStatusRule(operation, row.cells.value(colStatus));
        if (!rule)
            continue;
        row.cells[colStatus] = rule->toText;
        const SqlParams params = {{QStringLiteral(":new"), rule->toCode},
                                  {QStringLiteral(":key"), row.cells.value(colIndexId)},
                                  {QStringLiteral(":old"), rule->fromCode}};
        if (RunSQL(QStringLiteral("update InvoiceMaster set FStatus = :new"
                                  " where FIndexId = :key and FStatus = :old"),
                   qryExec, params))
            ++updated;
    }
    return updated;
}

int DeleteCheckedInvoices(const ListViewData& list)
{
    InitSharedQueries();
    static const QString statements[] = {
        QStringLiteral("delete from InvoiceList where FIndexId = :key"),
        QStringLiteral("delete from InvoiceDetail where FIndexId = :key"),
        QStringLiteral("delete from InvoiceMaster where FIndexId = :key"),
    };
    static const QString beginText = QStringLiteral("begin transaction");
    static const QString commitText = QStringLiteral("commit");
    int deleted = 0;
    for (const ListRow& row : list.rows) {
        if (!row.checked)
            continue;
        const SqlParams params = {{QStringLiteral(":key"), row.cells.value(colIndexId)}};
        // The failure is shown only once the transaction has ended: a box
        // waiting for the user must not hold the database's write lock,
        // which would stall the receiving program meanwhile.
        QString failedSql, error;
        try {
            DbTransaction transaction(*CommDBConn);
            for (const QString& sql : statements) {
                if (!TryRunSQL(sql, qryExec, params, nullptr, &error)) {
                    failedSql = sql;
                    break;
                }
            }
            if (failedSql.isEmpty()) {
                failedSql = commitText;   // in case commit throws
                transaction.commit();
                failedSql.clear();
                ++deleted;
            } else {
                transaction.rollback();
            }
        } catch (const DbError& e) {
            // The transaction could not begin or its commit was refused (a
            // deferred check, a lost connection); it has been rolled back.
            if (failedSql.isEmpty())
                failedSql = beginText;
            error = e.message();
        }
        if (!failedSql.isEmpty())
            MsgBox(nullptr, SqlFailureText(failedSql, error), mbError);
    }
    return deleted;
}
