#include "certify/CertSend.h"

#include <QFileInfo>
#include <QHash>

#include "browse/InvoiceListLogic.h"
#include "certify/CertDbSession.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/NumberText.h"
#include "common/StatusHistory.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "platform/sql/DbFailure.h"
#include "platform/text/Gbk.h"
#include "platform/text/ProfileFile.h"

const char* const SendNotMatchedText = "选中发票数据中含有非\"已对票\"数据，请检查!";
const char* const CertDbMissingText = "未能找到对应的认证软件数据库,请在系统设置中检查配置是否正确!";
const char* const CertDbNoFolderText = "没有找到认证软件数据库文件,请在系统设置中检查配置是否正确!";
const char* const SendSuccessText = "发送成功！";
const char* const LogPresentText = "该发票号码认证软件中已经存在!";
const char* const LogNotOursText = "该发票号码不是开给我公司的发票!";
const char* const LogUnfitText = "该发票含有认证软件数据库不能保存的文字!";
const char* const LogNoCipherText = "该发票是数电发票，没有发票代码和密文，不能由认证软件认证!";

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
    try {
        r.KPRQ = StrToDateTimeStd(r.NIAN + u'-' + r.YUE + u'-' + r.RI);
    } catch (const ConversionError&) {
        throw ConversionError(d.trimmed().isEmpty() ? QStringLiteral("没有开票日期")
                                                    : QStringLiteral("开票日期“%1”不是有效的日期").arg(cell(colDate)));
    }
    r.NSRDJH = cell(colCustTaxId);
    r.XHFNSRDJH = cell(colSaleTaxId);
    auto amount = [&](int column, const QString& name) {
        try {
            return NumberFromText(cell(column));
        } catch (const ConversionError&) {
            throw ConversionError(QStringLiteral("%1“%2”不是数字").arg(name, cell(column)));
        }
    };
    r.JE = amount(colAmount, QStringLiteral("金额"));
    r.SE = amount(colTax, QStringLiteral("税额"));
    const QStringList parts = SplitCipher(cell(colCipher));
    for (int k = 0; k < 4; ++k)
        r.MIWEN[k] = parts.at(k);
    r.indexId = cell(colIndexId);
    return r;
}

SqlParams InsertParams(const CertRecord& r, const QString& qybm)
{
    // One moment for both stamps: a certification program that certifies
    // the invoice writes RZSJ anew, and the fetch tells that from this
    // stamp, which two readings of the clock could put a second apart.
    const QDateTime lrsj = QDateTime::currentDateTime();
    const QDateTime rzsj = lrsj;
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

namespace {

// What stopped a row, in the words of the clerk who has to mend it.
QString RowProblemText(const AppError& e)
{
    if (dynamic_cast<const ConversionError*>(&e))
        return e.message();
    if (const auto* fb = dynamic_cast<const FbError*>(&e)) {
        switch (fb->kind()) {
        case FbError::Kind::TextTooLong:
            return QStringLiteral("发票中有文字超过了认证软件数据库中对应字段的长度");
        case FbError::Kind::LockTimeout:
            return QStringLiteral(
                       "认证软件正占用认证软件数据库，等待 %1 秒后仍被锁定。请在认证软件中结束当前操作后重新发送")
                .arg(CertDbLockTimeout());
        case FbError::Kind::CannotWrite:
            return QStringLiteral("认证软件数据库无法写入（磁盘已满，或文件只读）");
        case FbError::Kind::Other:
            break;
        }
        return QStringLiteral("认证软件数据库拒绝保存这张发票（%1）").arg(fb->message());
    }
    return e.message();
}

QString Folder(const QString& certDbPath)
{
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
    return folder.mid(b, e - b);
}

}  // namespace

namespace {

// The most frequent of ids, with "等" when there are others.
QString MostFrequent(const QStringList& ids)
{
    QHash<QString, int> counts;
    QString best;
    for (const QString& id : ids) {
        const int n = ++counts[id];
        if (n > counts.value(best) || best.isNull())
            best = id;
    }
    return counts.size() > 1 ? best + QStringLiteral("”等") : best + QStringLiteral("”");
}

QString Shown(const QString& id)
{
    return id.isEmpty() ? QStringLiteral("（空）") : u'“' + id + u'”';
}

}  // namespace

SentInvoiceMarker::SentInvoiceMarker(const QString& userId) : m_mover(userId)
{
}

bool SentInvoiceMarker::MarkSentCertifying(const QString& key, const std::function<void()>& beforeCommit)
{
    if (InvoiceDatabase* db = CurrentDatabase())
        db->history();
    DbTransaction transaction(*CommDBConn);
    // Only from the status the send saw: an invoice unmatched, held or
    // decided meanwhile keeps that, and the reconciliation after the walk
    // says so if the certification database holds it.
    const bool marked = !m_mover.move({key}, isMatched, isCertifying, HistoryAction::Send).isEmpty();
    if (beforeCommit)
        beforeCommit();
    transaction.commit();
    return marked;
}

SendOutcome SendCheckedInvoices(QWidget* owner, CertDbSession& session, const ListViewData& list,
                                const QString& certDbPath, const QString& settingsTaxId, const SendObserver& observer)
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
    if (Folder(certDbPath).isEmpty()) {
        MsgBox(owner, QString::fromUtf8(CertDbNoFolderText), mbWarning);
        return outcome;
    }
    if (!session.Connect(owner, certDbPath))
        return outcome;

    const QString sqlEnterprise = QString::fromUtf8(EnterpriseQuerySql);
    const QString qybm = session.RunQuery(sqlEnterprise, {}, QStringLiteral("QYBM"));
    const QString nsdjh = session.RunQuery(sqlEnterprise, {}, QStringLiteral("NSDJH"));
    outcome.started = true;
    outcome.enterpriseTaxId = nsdjh;
    outcome.settingsTaxId = settingsTaxId;

    QList<SendErrorEntry> refusals;
    auto refuse = [&](const QString& number, const char* text) {
        refusals.append({QDateTime::currentDateTime(), number + QString::fromUtf8(text)});
    };
    const QString sqlDuplicate = QString::fromUtf8(DuplicateQuerySql);
    const QString sqlInsert = QString::fromUtf8(InsertRecordSql);
    SentInvoiceMarker marker(CurUserId);
    int checked = 0;
    for (const ListRow& row : list.rows)
        checked += row.checked ? 1 : 0;
    int walkedRows = 0;
    int reached = 0;  // rows in the certification database, counted for the observer
    for (const ListRow& row : list.rows) {
        if (!row.checked)
            continue;
        ++walkedRows;
        SentInvoice sent;
        // The certification program certifies by the cipher text; a fully
        // digital invoice has none (nor a code), so a record of it could
        // never be certified: it is refused, not sent.
        if (row.cells.value(colInvCode).trimmed().isEmpty() && row.cells.value(colCipher).trimmed().isEmpty()) {
            refuse(row.cells.value(colInvNumber), LogNoCipherText);
            ++outcome.noCipher;
            continue;
        }
        try {
            const CertRecord r = DeriveCertRecord(row);
            // A text the database's character set cannot hold would be refused
            // by the engine (or stored as question marks by a lenient one).
            const SqlParams params = InsertParams(r, qybm);
            // The cipher text as the row holds it: its quarters went through
            // GBK, which has made '?' of what it lacks.
            bool fits = FitsGb2312(row.cells.value(colCipher));
            for (const auto& p : params)
                if (p.second.typeId() == QMetaType::QString && !FitsGb2312(p.second.toString()))
                    fits = false;
            if (!fits) {
                refuse(r.FPHM, LogUnfitText);
                ++outcome.unfit;
                continue;
            }
            const QString found = session.RunQuery(sqlDuplicate,
                                                   {{QStringLiteral(":t1"), r.XHFNSRDJH},
                                                    {QStringLiteral(":t2"), r.FPLB},
                                                    {QStringLiteral(":t3"), r.FPHM}},
                                                   QStringLiteral("FPHM"));
            sent = {r.indexId, r.FPHM};
            if (!found.isEmpty()) {
                refuse(r.FPHM, LogPresentText);
                ++outcome.present;
            } else if (nsdjh != r.NSRDJH) {
                refuse(r.FPHM, LogNotOursText);
                ++outcome.notOurs;
                outcome.notOursTaxIds << r.NSRDJH;
                continue;
            } else {
                session.Insert(sqlInsert, InsertParams(r, qybm));
                ++outcome.inserted;
            }
        } catch (const AppError& e) {
            // The row's record is not committed: its insert or commit failed.
            session.Abandon();
            outcome.stopped = true;
            outcome.stoppedNumber = row.cells.value(colInvNumber);
            outcome.stoppedReason = RowProblemText(e);
            break;
        }
        ++reached;
        if (observer)
            observer(SendPoint::Inserted, reached);
        // A record committed into a file that was removed or replaced
        // meanwhile is not where the certification program looks: the
        // invoice is not marked, and nothing more is sent.
        if (!session.StillSameFile()) {
            session.Abandon();
            throw AppError(QStringLiteral("认证软件数据库 %1 在发送过程中被移走或替换，发送的发票没有标记为正认证，"
                                          "请检查后重新发送。")
                               .arg(certDbPath));
        }
        try {
            std::function<void()> beforeCommit;
            if (observer)
                beforeCommit = [&] { observer(SendPoint::MarkWritten, reached); };
            if (marker.MarkSentCertifying(sent.key, beforeCommit))
                ++outcome.marked;
            if (observer)
                observer(SendPoint::Marked, reached);
        } catch (const DbError& e) {
            outcome.unmarked.append(sent);
            if (outcome.markError.isEmpty())
                outcome.markError = e.message();
            if (dynamic_cast<const LastingDbError*>(&e)) {
                // Every further marking would wait and fail the same way:
                // nothing more is sent that could not be marked.
                outcome.markStopped = true;
                break;
            }
        }
    }
    outcome.walked = !outcome.stopped && !outcome.markStopped;
    outcome.notSent = checked - walkedRows + (outcome.stopped ? 1 : 0);
    if (!refusals.isEmpty()) {
        try {
            AppendSendErrors(refusals);
        } catch (const AppError& e) {
            outcome.logError = e.message();
        }
    }
    // The queries of refused rows leave a read transaction open; the next
    // operation starts afresh.
    try {
        session.EndReadTransaction();
    } catch (const FbError&) {
        session.Abandon();  // only reads were left in it
    }
    // Invoices an earlier send left unmarked (killed, or a power loss that
    // undid its last markings), or that were changed by hand meanwhile. Not
    // after a marking failure that every marking would meet.
    if (!outcome.markStopped) {
        try {
            outcome.reconciled = ReconcileWithCertDb(session);
            // Those the walk could not mark are named once, by the walk.
            for (const SentInvoice& i : std::as_const(outcome.unmarked))
                outcome.reconciled.unmarked.removeAll(i.number);
        } catch (const AppError& e) {
            outcome.reconcileError = e.message();
        }
    }
    return outcome;
}

SendReport SendReportFor(const SendOutcome& sent)
{
    const QStringList reconciled = ReconcileLines(sent.reconciled);
    if (!sent.stopped && !sent.refused() && sent.unmarked.isEmpty() && reconciled.isEmpty()
        && sent.reconcileError.isEmpty())
        return {QString::fromUtf8(SendSuccessText), mbInformation};
    SendReport report;
    report.kind = mbInformation;
    QStringList lines;
    if (sent.stopped) {
        lines << QStringLiteral("发票号码 %1 没有发送：%2。").arg(sent.stoppedNumber, sent.stoppedReason);
        lines << QStringLiteral("在它之前已有 %1 张发票发送到认证软件（包括认证软件中已经存在的），"
                                "它和它之后的发票都没有发送。请改正后重新发送。")
                     .arg(sent.inserted + sent.present);
        report.kind = mbError;
    } else if (sent.inserted > 0) {
        lines << QStringLiteral("已发送 %1 张发票。").arg(sent.inserted);
    }
    if (sent.present > 0)
        lines << QStringLiteral("%1 张发票认证软件中已经存在，没有重复发送。").arg(sent.present);
    if (sent.notOurs > 0) {
        lines << QStringLiteral("%1 张发票不是开给我公司的发票，没有发送。").arg(sent.notOurs);
        // The cause without opening the log: whose database this is, and
        // whom the invoices were issued to.
        QString ids = QStringLiteral("认证软件数据库中的企业税号为%1，这些发票的购方税号为“%2。")
                          .arg(Shown(sent.enterpriseTaxId), MostFrequent(sent.notOursTaxIds));
        if (sent.settingsTaxId != sent.enterpriseTaxId && !sent.notOursTaxIds.contains(sent.settingsTaxId))
            ids += QStringLiteral("系统设置中的纳税人税号为%1。").arg(Shown(sent.settingsTaxId));
        lines << ids;
    }
    if (sent.unfit > 0)
        lines << QStringLiteral("%1 张发票含有认证软件数据库不能保存的文字，没有发送。").arg(sent.unfit);
    if (sent.noCipher > 0)
        lines << QStringLiteral("%1 张发票是数电发票（没有发票代码和密文），认证软件不能认证，没有发送。")
                     .arg(sent.noCipher);
    if (sent.refused()) {
        if (sent.logError.isEmpty()) {
            lines << QStringLiteral("没有发送的发票已记入错误日志 SendError.log。");
        } else {
            lines << QStringLiteral("错误日志 SendError.log 无法写入，没有发送的发票未能记入：%1").arg(sent.logError);
            report.kind = mbError;
        }
    }
    if (!sent.unmarked.isEmpty()) {
        QStringList numbers;
        for (const SentInvoice& i : sent.unmarked)
            numbers << i.number;
        lines << QStringLiteral("以下 %1 张发票已在认证软件数据库中，但没有标记为正认证：%2。")
                     .arg(sent.unmarked.size())
                     .arg(ListedNumbers(numbers));
        lines << QStringLiteral("原因：%1").arg(sent.markError);
        if (sent.markStopped)
            lines << QStringLiteral("发送已停止，其余 %1 张发票没有发送。").arg(sent.notSent);
        lines << QStringLiteral("再次发送这些发票即可标记：它们会被认出已在认证软件中，并标记为正认证。");
        report.kind = mbError;
    }
    lines << reconciled;
    if (!sent.reconciled.unmarked.isEmpty())
        report.kind = mbError;
    if (!sent.reconcileError.isEmpty()) {
        lines << QStringLiteral("无法核对认证软件数据库中尚未标记为正认证的发票：%1").arg(sent.reconcileError);
        report.kind = mbError;
    }
    report.text = lines.join(u'\n');
    return report;
}

QString SendErrorLogPath()
{
    return AppPath + QStringLiteral("SendError.log");
}

void AppendSendErrors(const QList<SendErrorEntry>& entries)
{
    ProfileFile::KeyValues values;
    for (const SendErrorEntry& e : entries)
        values.append({e.when.toString(QStringLiteral("yyyyMMdd hh:mm:ss")), e.message});
    QString error;
    if (!ProfileFile::append(SendErrorLogPath(), QStringLiteral("错误"), values, &error))
        throw AppError(error);
}

void AppendSendError(const QString& message, const QDateTime& when)
{
    AppendSendErrors({{when, message}});
}
