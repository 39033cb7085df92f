#include "common/CertRecords.h"

#include <QStringList>
#include <algorithm>

#include "common/IniValues.h"
#include "common/PasswordDigits.h"

const char* const DefaultCertDbPassword = "qmbr_vlex7316";
const char* const CertDbPasswordKey = "CertDbPassword";

namespace {

QString& passwordSetting()
{
    static QString password = QString::fromLatin1(DefaultCertDbPassword);
    return password;
}

int& lockTimeoutSetting()
{
    static int seconds = 5;
    return seconds;
}

// Invoices looked up in one statement. The engine tests every record it
// finds against each invoice of the statement, so a long list costs more
// than it saves: at 10,000 invoices 10 a statement took half the time of
// 100 (or of one statement per invoice).
constexpr int kLookupBatch = 10;

// The lookup of kLookupBatch invoices by code and number, every record of
// each in the order the engine returns them.
QString LookupSql()
{
    QStringList terms;
    for (int i = 0; i < kLookupBatch; ++i)
        terms << QStringLiteral("(FPLB=:c%1 and FPHM=:n%1)").arg(i);
    return QStringLiteral("select FPLB, FPHM, RZJG, RZSJ, LRSJ from TAB_FWSK_RZ where ")
           + terms.join(QStringLiteral(" or "));
}

}  // namespace

QString CertDbPassword()
{
    return passwordSetting();
}

void SetCertDbPassword(const QString& password)
{
    passwordSetting() = password;
}

void LoadCertDbPassword(const QString& iniFile)
{
    const QString stored =
        ReadIniValue(iniFile, QStringLiteral("BuyerInfo"), QString::fromLatin1(CertDbPasswordKey), QString());
    SetCertDbPassword(stored.isEmpty() ? QString::fromLatin1(DefaultCertDbPassword) : DecodePsd(stored));
}

int CertDbLockTimeout()
{
    return lockTimeoutSetting();
}

void SetCertDbLockTimeout(int seconds)
{
    lockTimeoutSetting() = seconds;
}

FbConnectParams CertDbConnectParams(const QString& path)
{
    FbConnectParams params;
    params.database = path;
    params.password = CertDbPassword();
    params.lockTimeoutSeconds = CertDbLockTimeout();
    return params;
}

QHash<QString, CertRecordSeen> ReadCertRecords(FbQuery& query, const QList<CertInvoiceKey>& invoices,
                                               const QString& seenAt)
{
    QHash<QString, CertRecordSeen> seen;
    static const QString lookupSql = LookupSql();
    for (qsizetype first = 0; first < invoices.size(); first += kLookupBatch) {
        query.close();
        query.setSql(lookupSql);
        for (int i = 0; i < kLookupBatch; ++i) {
            // The last batch repeats its last invoice: one statement text
            // for every batch, prepared once.
            const CertInvoiceKey& p = invoices.at(std::min(first + i, invoices.size() - 1));
            query.bindValue(QStringLiteral(":c%1").arg(i), p.code);
            query.bindValue(QStringLiteral(":n%1").arg(i), p.number);
        }
        query.open();
        for (; !query.eof(); query.next()) {
            const QString key =
                query.fieldAsString(QStringLiteral("FPLB")) + query.fieldAsString(QStringLiteral("FPHM"));
            if (!seen.contains(key))
                seen.insert(key, {query.fieldAsString(QStringLiteral("RZJG")),
                                  query.fieldAsString(QStringLiteral("RZSJ")).left(19),
                                  query.fieldAsString(QStringLiteral("LRSJ")).left(19), seenAt});
        }
        query.close();
    }
    return seen;
}
