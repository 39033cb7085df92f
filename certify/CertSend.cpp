#include "certify/CertSend.h"

#include <QFileInfo>

#include "browse/InvoiceListLogic.h"
#include "certify/CertDbSession.h"
#include "common/InvoiceStatus.h"
#include "common/NumberText.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/text/Gbk.h"
#include "platform/text/ProfileFile.h"

const char* const SendNotMatchedText = "选中发票数据中含有非\"已对票\"数据，请检查!";
const char* const CertDbMissingText = "未能找到对应的认证软件数据库,请在系统设置中检查配置是否正确!";
const char* const CertDbNoFolderText = "没有找到认证软件数据库文件,请在系统设置中检查配置是否正确!";
const char* const SendSuccessText = "发送成功！";
const char* const SendNoneOursText = "选中的发票都不是开给我公司的发票，没有发送！";
const char* const SendNoneSentText = "选中的发票都没有发送，原因请看错误日志！";
const char* const LogPresentText = "该发票号码认证软件中已经存在!";
const char* const LogNotOursText = "该发票号码不是开给我公司的发票!";
const char* const LogUnfitText = "该发票含有认证软件数据库不能保存的文字!";

QStringList SplitCipher(const QString& cipher)
{
    const QByteArray bytes = Gbk::fromUnicode(cipher);
    const qsizetype q = bytes.size() / 4;
    QStringList parts;
    for (int k = 0; k < 4; ++k)
        parts << Gbk::toUnicode(bytes.mid(k * q, q));
    return parts;
}

CertRecord DeriveCertRecord(const ListRow& row)
{
    auto cell = [&](int column) { return row.cells.value(column); };
    CertRecord r;
    r.FPLB = cell(colInvCode);
    r.FPHM = cell(colInvNumber);
    const QString d = cell(colDate).left(8);
    r.NIAN = d.mid(0, 4);
    r.YUE = d.mid(4, 2);
    r.RI = d.mid(6, 2);
    r.KPRQ = StrToDateTimeStd(r.NIAN + u'-' + r.YUE + u'-' + r.RI);
    r.NSRDJH = cell(colCustTaxId);
    r.XHFNSRDJH = cell(colSaleTaxId);
    r.JE = NumberFromText(cell(colAmount));
    r.SE = NumberFromText(cell(colTax));
    const QStringList parts = SplitCipher(cell(colCipher));
    for (int k = 0; k < 4; ++k)
        r.MIWEN[k] = parts.at(k);
    r.indexId = cell(colIndexId);
    return r;
}

SqlParams InsertParams(const CertRecord& r, const QString& qybm)
{
    const QDateTime lrsj = QDateTime::currentDateTime();
    const QDateTime rzsj = QDateTime::currentDateTime();
    return {
        {QStringLiteral(":QYBM"), qybm},
        {QStringLiteral(":NSRDJH"), r.NSRDJH},
        {QStringLiteral(":FPLB"), r.FPLB},
        {QStringLiteral(":FPHM"), r.FPHM},
        {QStringLiteral(":KPRQ"), r.KPRQ},
        {QStringLiteral(":NIAN"), r.NIAN},
        {QStringLiteral(":YUE"), r.YUE},
        {QStringLiteral(":RI"), r.RI},
        {QStringLiteral(":XHFNSRDJH"), r.XHFNSRDJH},
        {QStringLiteral(":JE"), r.JE},
        {QStringLiteral(":SE"), r.SE},
        {QStringLiteral(":MIWEN1"), r.MIWEN[0]},
        {QStringLiteral(":MIWEN2"), r.MIWEN[1]},
        {QStringLiteral(":MIWEN3"), r.MIWEN[2]},
        {QStringLiteral(":MIWEN4"), r.MIWEN[3]},
        {QStringLiteral(":LRSJ"), lrsj},
        {QStringLiteral(":RZSJ"), rzsj},
        {QStringLiteral(":RZJG"), QStringLiteral("99")},
        {QStringLiteral(":RZXLH"), 0.0},
        {QStringLiteral(":RZFS"), QStringLiteral("3")},
        {QStringLiteral(":FPLX"), QStringLiteral("ZY")},
    };
}

SendOutcome SendCheckedInvoices(QWidget* owner, CertDbSession& session, const ListViewData& list,
                                const QString& certDbPath)
{
    SendOutcome outcome;
    if (!CheckRowsGuard(owner, list, QString::fromUtf8(GuardNoRowsText), QString::fromUtf8(GuardNoCheckedText)))
        return outcome;
    static const QString matched = QStringLiteral("已对票");
    for (const ListRow& row : list.rows) {
        if (row.checked && row.cells.value(colStatus) != matched) {
            MsgBox(owner, QString::fromUtf8(SendNotMatchedText), mbInformation);
            return outcome;
        }
    }
    if (!QFileInfo(certDbPath).isFile()) {
        MsgBox(owner, QString::fromUtf8(CertDbMissingText), mbWarning);
        return outcome;
    }
    // The folder part ends at the last path separator (either kind, for
    // settings written on Windows) or drive colon.
    qsizetype cut = -1;
    for (const QChar c : {QChar(u'\\'), QChar(u'/'), QChar(u':')})
        cut = std::max(cut, certDbPath.lastIndexOf(c));
    const QString folder = certDbPath.left(cut + 1);
    qsizetype b = 0, e = folder.size();
    while (b < e && folder.at(b) <= u' ')
        ++b;
    while (e > b && folder.at(e - 1) <= u' ')
        --e;
    if (b == e) {
        MsgBox(owner, QString::fromUtf8(CertDbNoFolderText), mbWarning);
        return outcome;
    }
    if (!session.Connect(owner, certDbPath))
        return outcome;

    const QString sqlEnterprise = QString::fromUtf8(EnterpriseQuerySql);
    const QString qybm = session.RunQuery(sqlEnterprise, {}, QStringLiteral("QYBM"));
    const QString nsdjh = session.RunQuery(sqlEnterprise, {}, QStringLiteral("NSDJH"));

    const QString sqlDuplicate = QString::fromUtf8(DuplicateQuerySql);
    const QString sqlInsert = QString::fromUtf8(InsertRecordSql);
    for (const ListRow& row : list.rows) {
        if (!row.checked)
            continue;
        const CertRecord r = DeriveCertRecord(row);
        // A text the database's character set cannot hold would be refused
        // by the engine (or stored as question marks by a lenient one).
        const SqlParams params = InsertParams(r, qybm);
        bool fits = true;
        for (const auto& p : params)
            if (p.second.typeId() == QMetaType::QString && !FitsGb2312(p.second.toString()))
                fits = false;
        if (!fits) {
            AppendSendError(r.FPHM + QString::fromUtf8(LogUnfitText));
            ++outcome.unfit;
            continue;
        }
        const QString found = session.RunQuery(
            sqlDuplicate,
            {{QStringLiteral(":t1"), r.XHFNSRDJH}, {QStringLiteral(":t2"), r.FPLB}, {QStringLiteral(":t3"), r.FPHM}},
            QStringLiteral("FPHM"));
        if (!found.isEmpty()) {
            AppendSendError(r.FPHM + QString::fromUtf8(LogPresentText));
            ++outcome.present;
            outcome.toMark << r.indexId;
            continue;
        }
        if (nsdjh != r.NSRDJH) {
            AppendSendError(r.FPHM + QString::fromUtf8(LogNotOursText));
            ++outcome.notOurs;
            continue;
        }
        session.Insert(sqlInsert, InsertParams(r, qybm));
        ++outcome.inserted;
        outcome.toMark << r.indexId;
    }
    // The queries of refused rows leave a read transaction open; the next
    // operation starts afresh.
    session.EndReadTransaction();
    // Records committed into a file that was removed or replaced meanwhile
    // are not where the certification program looks: nothing is marked.
    if (!session.StillSameFile())
        throw AppError(QStringLiteral("认证软件数据库 %1 在发送过程中被移走或替换，发送的发票没有标记为正认证，"
                                      "请检查后重新发送。")
                           .arg(certDbPath));
    outcome.walked = true;
    return outcome;
}

bool MarkInvoicesCertifying(const QStringList& keys)
{
    bool result = true;
    const QString sql = QStringLiteral("update InvoiceMaster set FStatus = :s where FIndexId = :key and FStatus < 3");
    StatusHistoryReady(*CommDBConn);
    DbQuery history(CommDBConn);
    for (const QString& key : keys) {
        try {
            DbTransaction transaction(*CommDBConn);
            // Recorded before the update, which only then reads the old status.
            StatusChange change{key, HistoryAction::Send};
            change.newStatus = isCertifying;
            change.rowCondition = QStringLiteral("FStatus < 2");
            QString historyError;
            if (!RecordStatusChange(history, change, &historyError)) {
                transaction.rollback();
                MsgBox(nullptr, SqlFailureText(QStringLiteral("insert into InvoiceStatusLog"), historyError), mbError);
                continue;
            }
            if (RunSQL(sql, qrySelect, {{QStringLiteral(":s"), int(isCertifying)}, {QStringLiteral(":key"), key}}))
                transaction.commit();
            else
                transaction.rollback();
        } catch (const AppError&) {
            result = false;
        }
    }
    return result;
}

QString SendErrorLogPath()
{
    return AppPath + QStringLiteral("SendError.log");
}

void AppendSendError(const QString& message, const QDateTime& when)
{
    const QString key = when.toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
    QString error;
    if (!ProfileFile::append(SendErrorLogPath(), QStringLiteral("错误"), key, message, &error))
        throw AppError(error);
}
