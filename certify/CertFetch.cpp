#include "certify/CertFetch.h"

#include <QString>
#include <optional>

#include "certify/CertDbSession.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/sql/Database.h"

FetchOutcome FetchCertificationResults(QWidget* owner, CertDbSession& session, const QString& certDbPath)
{
    FetchOutcome outcome;
    if (!session.Connect(owner, certDbPath))
        return outcome;
    outcome.connected = true;
    // A transaction left by an earlier send's queries would show an old
    // snapshot; the pass starts its own.
    session.EndReadTransaction();

    const bool history = StatusHistoryReady(*CommDBConn);
    DbQuery historyQuery(CommDBConn);
    qrySelect->close();
    qrySelect->setSql(QStringLiteral("select * from invoiceMaster where FStatus=2 "));
    qrySelect->open();
    const QString resultSql = QString::fromUtf8(ResultQuerySql);
    const QString updateSql = QStringLiteral("update InvoiceMaster set FStatus = :s where FIndexId = :key");
    try {
        while (!qrySelect->eof()) {
            const QString code = qrySelect->fieldAsString(QStringLiteral("FInvCode"));
            const QString number = qrySelect->fieldAsString(QStringLiteral("FInvNumber"));
            ++outcome.read;
            const QString rzjg = session.RunQuery(
                resultSql, {{QStringLiteral(":t1"), code}, {QStringLiteral(":t2"), number}}, QStringLiteral("RZJG"));
            const int status = CertResultStatus(rzjg);
            if (status >= 0) {
                // The history row goes with the update, all or nothing.
                std::optional<DbTransaction> transaction;
                if (history) {
                    StatusChange change{code + number, HistoryAction::Fetch};
                    change.newStatus = status;
                    change.rowCondition = QStringLiteral("FStatus <> %1").arg(status);
                    change.certTime =
                        session
                            .RunQuery(QStringLiteral("select RZSJ from TAB_FWSK_RZ where FPLB=:t1 and FPHM=:t2"),
                                      {{QStringLiteral(":t1"), code}, {QStringLiteral(":t2"), number}},
                                      QStringLiteral("RZSJ"))
                            .left(19);
                    transaction.emplace(*CommDBConn);
                    QString error;
                    if (!RecordStatusChange(historyQuery, change, &error))
                        throw DbError(error);
                }
                qryExec->close();
                qryExec->setSql(updateSql);
                qryExec->bindValue(QStringLiteral(":s"), status);
                qryExec->bindValue(QStringLiteral(":key"), code + number);
                qryExec->execSql();
                if (transaction)
                    transaction->commit();
                ++(status == isCertified ? outcome.certified : outcome.failed);
            }
            qrySelect->next();
        }
    } catch (...) {
        qrySelect->close();
        session.EndReadTransaction();
        throw;
    }
    qrySelect->close();
    session.EndReadTransaction();
    return outcome;
}
