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
extern const char* const SendNoneOursText;    // every checked invoice was not issued to us
extern const char* const SendNoneSentText;    // nothing sent for other reasons too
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

// Reads a row's values. Throws ConversionError for a date that names no
// real day or an amount that is not a number.
CertRecord DeriveCertRecord(const ListRow& row);

// The insert's 21 parameters (entry times taken now).
SqlParams InsertParams(const CertRecord& record, const QString& qybm);

// What a send did with the checked rows.
struct SendOutcome {
    bool walked = false;  // the walk over the rows ran to its end
    int inserted = 0;
    int present = 0;     // refused: already in the certification database
    int notOurs = 0;     // refused: not issued to the enterprise
    int unfit = 0;       // refused: a text the database's character set cannot hold
    QStringList toMark;  // keys of the invoices the certification database holds now
    bool refused() const { return present + notOurs + unfit > 0; }
};

// Steps of the send up to the end of the walk: the guards (boxes owned by
// owner), the connection, the enterprise query, one duplicate query and one
// committed insert per checked row, the log entries of refused rows. Errors
// of the certification database, of a row's values or of the log end it
// with an exception; records committed before stay.
SendOutcome SendCheckedInvoices(QWidget* owner, CertDbSession& session, const ListViewData& list,
                                const QString& certDbPath);

// Sets each key's invoice to "正认证" (status below 3 only), one
// transaction per invoice; a failing update has shown its box and the
// others go on. False when an update raised an error.
bool MarkInvoicesCertifying(const QStringList& keys);

// The log of refused invoices in the program folder, and one entry of it:
// section "错误", key the moment as "yyyyMMdd hh:mm:ss", a line of its own
// for every entry. Throws AppError when the file cannot be written.
QString SendErrorLogPath();
void AppendSendError(const QString& message, const QDateTime& when = QDateTime::currentDateTime());
