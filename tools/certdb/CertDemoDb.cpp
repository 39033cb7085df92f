/*
 * Builds the certification database a development setup reads: table statements written once with
 * a placeholder for the text type, a create step that lays down both tables, the lookup index and
 * the enterprise row, and a verdict writer. Engine errors arrive as FbError; create turns them
 * into a false result and a message, while setResult lets them pass to its caller.
 */
#include "tools/certdb/CertDemoDb.h"

#include <QFileInfo>

#include "platform/firebird/FbClient.h"

namespace CertDemoDb {

namespace {
// The text columns as "%1(n)": varchar or char, as an installation defines them.
const char* const kEnterpriseTable = "create table TAB_RPSB_QYBM ("
                                     " QYBM %1(30),"
                                     " NSDJH %1(30))";

const char* const kRecordTable = "create table TAB_FWSK_RZ ("
                                 " QYBM %1(30),"
                                 " NSRDJH %1(30),"
                                 " FPLB %1(20),"
                                 " FPHM %1(20),"
                                 " KPRQ timestamp,"
                                 " NIAN %1(4),"
                                 " YUE %1(2),"
                                 " RI %1(2),"
                                 " XHFNSRDJH %1(30),"
                                 " JE double precision,"
                                 " SE double precision,"
                                 " MIWEN1 %1(200),"
                                 " MIWEN2 %1(200),"
                                 " MIWEN3 %1(200),"
                                 " MIWEN4 %1(200),"
                                 " LRSJ timestamp,"
                                 " RZSJ timestamp,"
                                 " RZJG %1(4),"
                                 " RZXLH double precision,"
                                 " RZFS %1(2),"
                                 " FPLX %1(4))";

QString ddl(const char* table, TextColumns text)
{
    // Every %1 in a statement takes the same type, so Fixed turns all text columns into char(n)
    // and Varying into varchar(n); numeric and timestamp columns are untouched.
    return QString::fromLatin1(table).arg(text == TextColumns::Fixed ? QStringLiteral("char")
                                                                     : QStringLiteral("varchar"));
}
}  // namespace

QString EnterpriseTableDdl(TextColumns text)
{
    return ddl(kEnterpriseTable, text);
}

QString RecordTableDdl(TextColumns text)
{
    return ddl(kRecordTable, text);
}

bool create(const QString& path, const Enterprise& enterprise, const QString& password, QString* error,
            TextColumns text)
{
    // An existing file is refused before the engine is asked, so create never opens or alters a
    // database that is already there.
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
        db.executeImmediate(EnterpriseTableDdl(text));
        db.executeImmediate(RecordTableDdl(text));
        // The index covers exactly the two columns setResult filters on.
        db.executeImmediate(QStringLiteral("create index TAB_FWSK_RZ_FP on TAB_FWSK_RZ (FPLB, FPHM)"));
        // The row goes in its own transaction, committed before returning; with both fields empty
        // the enterprise table stays empty.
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
    // The count is read first, in the same transaction as the update, so the return value is the
    // number of records matched; zero means no record has this code and number and nothing is
    // written.
    q.setSql(QStringLiteral("select count(*) as N from TAB_FWSK_RZ where FPLB=:c and FPHM=:n"));
    q.bindValue(QStringLiteral("c"), invCode);
    q.bindValue(QStringLiteral("n"), invNumber);
    q.open();
    const int n = q.fieldAsString(QStringLiteral("N")).toInt();
    q.setSql(QStringLiteral("update TAB_FWSK_RZ set RZJG=:r, RZSJ=:t where FPLB=:c and FPHM=:n"));
    q.bindValue(QStringLiteral("r"), rzjg);
    // RZSJ gets the local time of the verdict, the same value for every matched record.
    q.bindValue(QStringLiteral("t"), QDateTime::currentDateTime());
    q.bindValue(QStringLiteral("c"), invCode);
    q.bindValue(QStringLiteral("n"), invNumber);
    q.execSql();
    tr.commit();
    return n;
}

}  // namespace CertDemoDb
