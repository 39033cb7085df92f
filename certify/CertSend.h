#pragma once

// Sending the checked, matched invoices of a list into the certification
// program's database, the log of refused invoices, and the marking of the
// sent ones as being certified. No widgets: the window wires these.

#include <QDateTime>
#include <QString>
#include <QStringList>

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
    bool started = false;  // the guards passed: rows were walked, a marking and a report are due
    bool walked = false;   // the walk ran to its end
    int inserted = 0;
    int present = 0;            // refused: already in the certification database
    int notOurs = 0;            // refused: not issued to the enterprise
    int unfit = 0;              // refused: a text the database's character set cannot hold
    QList<SentInvoice> toMark;  // the invoices the certification database holds now
    bool stopped = false;       // a row could not be sent; the walk ended there
    QString stoppedNumber;      // that row's invoice number
    QString stoppedReason;      // what is wrong with it, in the clerk's words
    QString logError;           // why the log of refused rows could not be written
    bool refused() const { return present + notOurs + unfit > 0; }
    QStringList keysToMark() const;
};

// Steps of the send up to the end of the walk: the guards and the
// comparison of the settings' tax id with the enterprise's (boxes owned by
// owner), the connection, the enterprise query, one duplicate query and one
// committed insert per checked row, and the log entries of the refused
// rows, written together at the end. A row that cannot be sent (its values,
// the certification database refusing it or a lock held too long) ends the
// walk there: records committed before stay, and the outcome says which
// row and why. Other errors throw.
SendOutcome SendCheckedInvoices(QWidget* owner, CertDbSession& session, const ListViewData& list,
                                const QString& certDbPath, const QString& settingsTaxId);

// The text of the box that stops a send when the settings' tax id and the
// enterprise's in the certification database differ.
QString TaxIdMismatchText(const QString& settingsTaxId, const QString& enterpriseTaxId);

// Sets one sent invoice to "正认证" (only while its status is below 3) in a
// transaction of its own; shows nothing. False with *error when the update
// or its commit failed; an invoice no longer below 3 is no failure.
bool MarkSentInvoiceCertifying(const QString& key, QString* error);

// What the marking after a send left undone.
struct MarkOutcome {
    QList<SentInvoice> unmarked;  // in the certification database, not marked
    QString error;                // the first failure's message
    bool ok() const { return unmarked.isEmpty(); }
};
// Marks every invoice of the list, one transaction each, going on past a
// failure.
MarkOutcome MarkInvoicesCertifying(const QList<SentInvoice>& invoices);

// The one box that reports a send after its marking: its text and kind.
struct SendReport {
    QString text;
    int kind = 0;  // MsgBoxKind
};
SendReport SendReportFor(const SendOutcome& sent, const MarkOutcome& marked);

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
