#include "certify/CertFetch.h"

#include <QString>

#include "certify/CertDbSession.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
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
                qryExec->close();
                qryExec->setSql(updateSql);
                qryExec->bindValue(QStringLiteral(":s"), status);
                qryExec->bindValue(QStringLiteral(":key"), code + number);
                qryExec->execSql();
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
