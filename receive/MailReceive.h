#pragma once

// Receiving the company's mailbox: every message not read before is
// fetched, its invoice files (attachments, and the files of zip
// attachments) stored, and the message noted in ReceivedMail in the same
// transaction as its invoices. A message is read once: a kill or a cut in
// the middle leaves it unread, and two receivers on one database never
// take the same message (the table's key is the mailbox and the message's
// id; the second one waits for the first and then finds it taken).

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

#include "platform/einvoice/EInvoiceReader.h"
#include "platform/mail/MailAccount.h"
#include "receive/FileReceiver.h"

class DbConnection;
class QTextStream;
class MailClient;

// The table of the messages read (ours; the companion's tables are not touched).
extern const char* const ReceivedMailTable;

// The mailbox of the settings (group BuyerInfo of SysConfig.ini, the keys
// and the password's decoding as fprz reads them). The user name falls
// back to the Email address. FPRZ_MAIL_CA_FILE, when set, names the
// certificate authorities to trust instead of the system's store.
MailAccount MailAccountFromSettings(const QString& iniFile);

// Reads every file an attachment holds (a zip gives its entries).
using EInvoiceFilesReader =
    std::function<QVector<EInvoiceFileReading>(const QString& fileName, const QByteArray& bytes)>;

// One message's outcome.
struct ReceivedMessage {
    QString uid;
    QString from;
    QString subject;
    QStringList links;  // a message with links and no invoice file
    enum class Kind { Invoices, Links, Skipped, TakenByOther, NotRead } kind = Kind::Skipped;
    QString reason;  // NotRead: why; Skipped: what it held
};

struct MailReceiveReport {
    bool reached = false;  // the mailbox was opened and listed
    bool cancelled = false;
    QString error;  // why the mailbox (or the database) failed, cause in Chinese
    int listed = 0;
    int alreadyRead = 0;
    QVector<ReceivedMessage> messages;  // the messages read this time (and those that failed)
    QVector<ReceivedFile> files;        // the invoice files they held
    ReceiveCounts counts;
    int links = 0;
    int skipped = 0;
    int notRead = 0;  // messages that failed and stay unread
    // "邮件 N 封：发票已导入 N，重复 N，无法识别 N；只有链接 N，跳过 N"
    QString text() const;
};

class MailReceiver {
public:
    // readBy names who read a message in ReceivedMail ("" gives the user and the machine).
    MailReceiver(DbConnection& conn, const QString& receivedFolder, EInvoiceFilesReader reader = &ReadEInvoiceFiles,
                 const QString& readBy = QString());

    // messages done, messages to do, bytes done, bytes to do
    using Progress = std::function<void(int, int, qint64, qint64)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    MailReceiveReport receive(const MailAccount& account);
    // From any thread or a progress callback: stops after the message under
    // way (whose transfer is ended); what was stored stays stored.
    void cancel();

    // Creates ReceivedMail when the database does not have it. False with *why.
    static bool EnsureTable(DbConnection& conn, QString* why);

private:
    bool receiveMessage(MailClient& client, const QString& mailbox, const struct MailItem& item, qint64 bytesBefore,
                        qint64 bytesTotal, int done, int total, MailReceiveReport& report);

    DbConnection& m_conn;
    QString m_receivedFolder;
    EInvoiceFilesReader m_reader;
    QString m_readBy;
    Progress m_progress;
    std::atomic<bool> m_cancel{false};
    std::atomic<MailClient*> m_client{nullptr};
};

// What fprz-receive --once ends with (the same numbers as --folder).
// Reads the mailbox of the program folder's settings into its database,
// and the folder too when folder is not empty; prints a line a file and
// message and a closing count.
int RunMailOnce(const QString& folder, QTextStream& out, QTextStream& err);
