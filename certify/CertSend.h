#pragma once

// Sending the checked, matched invoices of a list into the certification
// program's database, the log of refused invoices, and the marking of the
// sent ones as being certified. No widgets: the window wires these.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

#include "certify/CertMarking.h"
#include "certify/CertReconcile.h"
#include "common/Commonu.h"

class QWidget;
class CertDbSession;

extern const char* const SendNotMatchedText;  // 选中发票数据中含有非"已对票"数据，请检查!
extern const char* const CertDbMissingText;   // 未能找到对应的认证软件数据库,...
extern const char* const CertDbNoFolderText;  // 没有找到认证软件数据库文件,...
extern const char* const SendSuccessText;     // 发送成功！
extern const char* const LogPresentText;      // 该发票号码认证软件中已经存在!
extern const char* const LogNotOursText;      // 该发票号码不是开给我公司的发票!
extern const char* const LogUnfitText;        // a text the certification database cannot hold
extern const char* const LogNoCipherText;     // a fully digital invoice: no code, no cipher text

// One record of TAB_FWSK_RZ as the insert binds it, derived from a list row.
struct CertRecord {
    QString NSRDJH, FPLB, FPHM;
    QDateTime KPRQ;
    QString NIAN, YUE, RI, XHFNSRDJH;
    double JE = 0, SE = 0;
    QString MIWEN[4];
    QString indexId;
};

// The four equal parts of a cipher text, cut by GBK bytes: q = bytes div 4,
// part k is bytes k*q+1 .. (k+1)*q; the last (bytes mod 4) are not sent.
QStringList SplitCipher(const QString& cipher);

// Reads a row's values. Throws ConversionError, its message in the clerk's
// words, for a date that names no real day or an amount that is not a number.
CertRecord DeriveCertRecord(const ListRow& row);

// The insert's 21 parameters (entry times taken now).
SqlParams InsertParams(const CertRecord& record, const QString& qybm);

// An invoice the certification database holds after a send: inserted by
// it, or found there already.
struct SentInvoice {
    QString key;     // FIndexId
    QString number;  // invoice number
};

// What a send did with the checked rows.
struct SendOutcome {
    bool started = false;  // the guards passed: rows were walked and a report is due
    bool walked = false;   // the walk ran to its end
    int inserted = 0;
    int present = 0;            // refused: already in the certification database
    int notOurs = 0;            // refused: not issued to the enterprise
    int unfit = 0;              // refused: a text the database's character set cannot hold
    int noCipher = 0;           // refused: fully digital, no code and no cipher text to certify by
    int marked = 0;             // set to "正认证" right after its insert (or its finding)
    int notSent = 0;            // checked rows after the one the walk ended at
    bool stopped = false;       // a row could not be sent; the walk ended there
    QString stoppedNumber;      // that row's invoice number
    QString stoppedReason;      // what is wrong with it, in the clerk's words
    QString logError;           // why the log of refused rows could not be written
    QString enterpriseTaxId;    // NSDJH of the certification database
    QString settingsTaxId;      // the settings' 纳税人税号
    QStringList notOursTaxIds;  // the buyer tax ids of the rows refused as not ours
    // In the certification database but not marked "正认证".
    QList<SentInvoice> unmarked;
    QString markError;            // the first marking failure's message
    bool markStopped = false;     // a marking failure every further one would meet ended the walk
    ReconcileOutcome reconciled;  // stranded invoices marked after the walk
    QString reconcileError;       // why they could not be looked for
    bool refused() const { return present + notOurs + unfit + noCipher > 0; }
};

// The points of a send where a test may stop the program, the row counted
// from 1 among the rows that reach the certification database.
enum class SendPoint {
    Inserted,     // its record committed, its marking not begun
    MarkWritten,  // its marking and history row written, not committed
    Marked,       // its marking committed
};
using SendObserver = std::function<void(SendPoint point, int row)>;

// The send: the guards (boxes owned by owner), the connection, the
// enterprise query, and per checked row one duplicate query, one committed
// insert, and right after it the invoice's marking as "正认证" in a
// transaction of its own, so that a kill strands at most the invoice in
// flight. Rows not issued to the enterprise (their buyer tax id against
// NSDJH, exactly) are refused; the log entries of the refused rows are
// written together at the end. A row that cannot be sent (its values, the
// certification database refusing it or a lock held too long) ends the
// walk there: records committed before stay, and the outcome says which
// row and why. A marking failure every further marking would meet (the
// invoice database locked too long, a full disk) ends the walk at once.
// Afterwards the invoices the certification database holds unmarked are
// marked (ReconcileWithCertDb). Other errors throw.
SendOutcome SendCheckedInvoices(QWidget* owner, CertDbSession& session, const ListViewData& list,
                                const QString& certDbPath, const QString& settingsTaxId,
                                const SendObserver& observer = {});

// Sets one invoice the certification database holds from "已对票" to
// "正认证" with its history row, in a transaction of its own. False when it
// is no longer "已对票" (changed meanwhile: left as it is, no history row).
// Throws DbError (LastingDbError when every further marking would fail).
class SentInvoiceMarker {
public:
    explicit SentInvoiceMarker(const QString& userId);  // the acting user
    bool MarkSentCertifying(const QString& key, const std::function<void()>& beforeCommit = {});

private:
    StatusMover m_mover;
};

// The one box that reports a send: its text and kind.
struct SendReport {
    QString text;
    int kind = 0;  // MsgBoxKind
};
SendReport SendReportFor(const SendOutcome& sent);

// The log of refused invoices in the program folder and its entries:
// section "错误", key the moment as "yyyyMMdd hh:mm:ss", a line of its own
// for every entry. The entries of one send are written in one replacement
// of the file; throws AppError when the file cannot be written (it then
// stays as it was).
QString SendErrorLogPath();
struct SendErrorEntry {
    QDateTime when;
    QString message;
};
void AppendSendErrors(const QList<SendErrorEntry>& entries);
void AppendSendError(const QString& message, const QDateTime& when = QDateTime::currentDateTime());
