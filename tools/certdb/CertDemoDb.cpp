#include "tools/certdb/CertDemoDb.h"

#include <QFileInfo>

#include "platform/firebird/FbClient.h"

namespace CertDemoDb {

const char* const EnterpriseTableDdl = "create table TAB_RPSB_QYBM ("
                                       " QYBM varchar(30),"
                                       " NSDJH varchar(30))";

const char* const RecordTableDdl = "create table TAB_FWSK_RZ ("
                                   " QYBM varchar(30),"
                                   " NSRDJH varchar(30),"
                                   " FPLB varchar(20),"
                                   " FPHM varchar(20),"
                                   " KPRQ timestamp,"
                                   " NIAN varchar(4),"
                                   " YUE varchar(2),"
                                   " RI varchar(2),"
                                   " XHFNSRDJH varchar(30),"
                                   " JE double precision,"
                                   " SE double precision,"
                                   " MIWEN1 varchar(200),"
                                   " MIWEN2 varchar(200),"
                                   " MIWEN3 varchar(200),"
                                   " MIWEN4 varchar(200),"
                                   " LRSJ timestamp,"
                                   " RZSJ timestamp,"
                                   " RZJG varchar(4),"
                                   " RZXLH double precision,"
                                   " RZFS varchar(2),"
                                   " FPLX varchar(4))";

bool create(const QString& path, const Enterprise& enterprise, const QString& password, QString* error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("%1 已经存在").arg(path);
        return false;
    }
    FbDatabase db;
    FbConnectParams params;
    params.database = path;
    params.password = password;
    if (!db.create(params, error))
        return false;
    try {
        db.executeImmediate(QString::fromLatin1(EnterpriseTableDdl));
        db.executeImmediate(QString::fromLatin1(RecordTableDdl));
        db.executeImmediate(QStringLiteral("create index TAB_FWSK_RZ_FP on TAB_FWSK_RZ (FPLB, FPHM)"));
        if (!enterprise.qybm.isEmpty() || !enterprise.nsdjh.isEmpty()) {
            FbTransaction tr(db);
            FbQuery q(db, tr);
            q.setSql(QStringLiteral("insert into TAB_RPSB_QYBM(QYBM,NSDJH) values(:QYBM,:NSDJH)"));
            q.bindValue(QStringLiteral("QYBM"), enterprise.qybm);
            q.bindValue(QStringLiteral("NSDJH"), enterprise.nsdjh);
            q.execSql();
            tr.commit();
        }
    } catch (const FbError& e) {
        if (error)
            *error = e.message();
        return false;
    }
    return true;
}

int setResult(FbDatabase& db, const QString& invCode, const QString& invNumber, const QString& rzjg)
{
    FbTransaction tr(db);
    FbQuery q(db, tr);
    q.setSql(QStringLiteral("select count(*) as N from TAB_FWSK_RZ where FPLB=:c and FPHM=:n"));
    q.bindValue(QStringLiteral("c"), invCode);
    q.bindValue(QStringLiteral("n"), invNumber);
    q.open();
    const int n = q.fieldAsString(QStringLiteral("N")).toInt();
    q.setSql(QStringLiteral("update TAB_FWSK_RZ set RZJG=:r, RZSJ=:t where FPLB=:c and FPHM=:n"));
    q.bindValue(QStringLiteral("r"), rzjg);
    q.bindValue(QStringLiteral("t"), QDateTime::currentDateTime());
    q.bindValue(QStringLiteral("c"), invCode);
    q.bindValue(QStringLiteral("n"), invNumber);
    q.execSql();
    tr.commit();
    return n;
}

}  // namespace CertDemoDb
