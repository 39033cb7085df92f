/*
 * Receives invoices from a mailbox. It lists the mailbox's messages, leaves out those that
 * ReceivedMail already holds for that mailbox, and fetches each remaining one into a temporary
 * file. Each message is handled in one database transaction: it first claims the message's
 * ReceivedMail row, then stores each invoice attachment through StoreInvoice and keeps the
 * original, and finally notes the result on the claim. Any database or keeping failure rolls all
 * of it back and deletes the originals kept for it, so the message is fetched again next time.
 * cancel sets a flag and reaches the running client through an atomic pointer. RunMailOnce runs an
 * optional folder import, then the mailbox, and prints both.
 */
#include "receive/MailReceive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <optional>

#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/Paths.h"
#include "common/ReceivedFiles.h"
#include "common/SqlHelpers.h"
#include "platform/mail/MailClient.h"
#include "platform/mail/MailMessageReader.h"
#include "platform/sql/DbConnection.h"
#include "platform/sql/DbFailure.h"
#include "platform/sql/DbQuery.h"
#include "receive/FolderImport.h"
#include "receive/InvoiceImport.h"
#include "receive/ReceiveDatabase.h"

const char* const ReceivedMailTable = "ReceivedMail";

namespace {

QString Now()
{
    // Same 19-character text form as FRecivetime, which fits FReadTime varchar(19).
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString DefaultReadBy()
{
    // USER is tried first, then LOGNAME, and the host name is appended: user u1 on host pc1 gives
    // u1@pc1. With neither variable set, the text starts with @.
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    return user + u'@' + QSysInfo::machineHostName();
}

}  // namespace

MailAccount MailAccountFromSettings(const QString& iniFile)
{
    const QString section = QStringLiteral("BuyerInfo");
    auto value = [&](const char* key, const char* fallback) {
        return ReadIniValue(iniFile, section, QString::fromLatin1(key), QString::fromLatin1(fallback)).trimmed();
    };
    const QString server = value("GouFPOP3", "");
    bool ok = false;
    // A missing port reads as 110, and a port that is not a number also falls back to 110.
    int port = value("GouFPop3Port", "110").toInt(&ok);
    if (!ok)
        port = 110;
    // GouFMailUser is used first, and GouFEmail only when it is empty.
    QString user = value("GouFMailUser", "");
    if (user.isEmpty())
        user = value("GouFEmail", "");
    // The password is read untrimmed and passed through DecodePsd before it is used.
    const QString password = DecodePsd(ReadIniValue(iniFile, section, QStringLiteral("GouFMailPsd"), QString()));
    MailAccount account = MailAccountFor(server, port, user, password);
    account.caFile = qEnvironmentVariable("FPRZ_MAIL_CA_FILE");
    return account;
}

QString MailReceiveReport::text() const
{
    // The first count leaves out messages that could not be fetched or stored; messages taken by
    // another receiver are still counted.
    return QStringLiteral("邮件 %1 封：发票%2；只有链接 %3，跳过 %4")
               .arg(messages.size() - notRead)
               .arg(counts.text())
               .arg(links)
               .arg(skipped)
           + (notRead > 0 ? QStringLiteral("，未能收取 %1").arg(notRead) : QString());
}

// An empty readBy falls back to DefaultReadBy, which names the user and host.
MailReceiver::MailReceiver(DbConnection& conn, const QString& receivedFolder, EInvoiceFilesReader reader,
                           const QString& readBy)
    : m_conn(conn), m_receivedFolder(receivedFolder), m_reader(std::move(reader)),
      m_readBy(readBy.isEmpty() ? DefaultReadBy() : readBy)
{
}

void MailReceiver::cancel()
{
    // The flag is set before the client is loaded. A client published after this load still stops,
    // because receive checks m_cancel right after publishing.
    m_cancel = true;
    if (MailClient* client = m_client.load())
        client->cancel();
}

bool MailReceiver::EnsureTable(DbConnection& conn, QString* why)
{
    // Matches no rows, so it runs only when the table and its column exist.
    const QString probe = QStringLiteral("select FMailbox from ReceivedMail where 1 = 0");
    if (QueryRuns(conn, probe))
        return true;
    const QString create =
        QStringLiteral("CREATE TABLE ReceivedMail (FMailbox varchar(200) NOT NULL, FMailUid varchar(200) NOT NULL, "
                       "FReadTime varchar(19) NOT NULL, FReadBy varchar(200), FResult varchar(1000), "
                       "PRIMARY KEY (FMailbox, FMailUid))");
    QString error;
    DbQuery q(&conn);
    q.setSql(create);
    try {
        // A failed create is noted, not returned, because the second probe decides.
        q.execSql();
    } catch (const DbError& e) {
        error = e.message();
    }
    // Another receiver may have made it meanwhile.
    if (QueryRuns(conn, probe, why))
        return true;
    // When the create failed with a message, that message replaces the probe's error in *why.
    if (why && !error.isEmpty())
        *why = error;
    return false;
}

bool MailReceiver::receiveMessage(MailClient& client, const QString& mailbox, const MailItem& item, qint64 bytesBefore,
                                  qint64 bytesTotal, int done, int total, MailReceiveReport& report)
{
    ReceivedMessage message;
    message.uid = item.uid;
    // Records the message as NotRead with its reason, counts it, and returns false.
    auto notRead = [&](const QString& reason) {
        message.kind = ReceivedMessage::Kind::NotRead;
        message.reason = reason;
        report.messages.append(message);
        ++report.notRead;
        return false;
    };

    // The message goes to a file of its own: a large one never sits whole in memory.
    QTemporaryFile temporary(QDir::tempPath() + QStringLiteral("/fprz-mail-XXXXXX.eml"));
    if (!temporary.open())
        return notRead(QStringLiteral("无法建立临时文件：%1").arg(temporary.errorString()));
    // Byte progress is offset by the bytes of earlier messages, so one bar spans the whole run.
    client.setByteProgress([&](qint64 bytes) {
        if (m_progress)
            m_progress(done, total, bytesBefore + bytes, bytesTotal);
    });
    QString error;
    if (!client.fetch(item, &temporary, &error))
        return notRead(error);
    // Flushed before the file is read again by name, so the reader sees every fetched byte.
    temporary.flush();
    const MailReading mail = ReadMailFile(temporary.fileName());
    temporary.close();
    message.from = mail.from;
    message.subject = mail.subject;
    const QString source = QStringLiteral("邮件：%1").arg(mail.from);

    QVector<ReceivedFile> files;
    QStringList keptPaths;
    ReceiveCounts counts;
    const QDateTime receivedAt = QDateTime::currentDateTime();
    // Optional, so the handler can tell whether the transaction was ever begun.
    std::optional<DbTransaction> transaction;
    try {
        transaction.emplace(m_conn);
        // The message is claimed first: a second receiver's insert waits
        // for this transaction and then fails on the key.
        DbQuery claim(&m_conn);
        claim.setSql(QStringLiteral("INSERT INTO ReceivedMail (FMailbox, FMailUid, FReadTime, FReadBy, FResult) "
                                    "VALUES (:box, :uid, :time, :by, :result)"));
        claim.bindValue(QStringLiteral("box"), mailbox);
        claim.bindValue(QStringLiteral("uid"), item.uid);
        claim.bindValue(QStringLiteral("time"), Now());
        claim.bindValue(QStringLiteral("by"), m_readBy.left(200));
        claim.bindValue(QStringLiteral("result"), QString());
        try {
            claim.execSql();
        } catch (const LastingDbError&) {
            throw;
        } catch (const DbError&) {
            transaction->rollback();
            message.kind = ReceivedMessage::Kind::TakenByOther;
            report.messages.append(message);
            return true;
        }

        for (const MailAttachment& attachment : mail.attachments) {
            // One attachment may yield several readings, for example the entries of a zip.
            for (const EInvoiceFileReading& read : m_reader(attachment.fileName, attachment.bytes)) {
                ReceivedFile r;
                r.time = receivedAt;
                r.source = source;
                r.file = read.name;
                auto refuse = [&](const QString& reason) {
                    r.result = ReceiveResult::Unreadable;
                    r.reason = reason;
                    QString keepError;
                    // The refused original is kept with the whole attachment's bytes, under the
                    // part of its name after the last /: a/b.xml becomes b.xml.
                    r.keptPath = KeepRefusedFile(m_receivedFolder, read.name.section(u'/', -1), attachment.bytes,
                                                 reason, &keepError);
                };
                if (!read.reading.ok) {
                    refuse(read.reading.reason.isEmpty() ? QStringLiteral("不是电子发票") : read.reading.reason);
                } else {
                    const EInvoice& inv = read.reading.invoice;
                    r.number = inv.number;
                    r.seller = inv.sellerName;
                    // The amount shown is the total with tax when there is one.
                    r.amount = inv.total.isEmpty() ? inv.amount : inv.total;
                    r.key = EInvoiceKey(inv);
                    // Refused before StoreInvoice, so a refused invoice is counted Unreadable
                    // without a savepoint.
                    const QString refusal = EInvoiceRefusal(inv);
                    if (!refusal.isEmpty()) {
                        refuse(refusal);
                    } else {
                        const ImportOutcome o = StoreInvoice(m_conn, inv, receivedAt);
                        switch (o.result) {
                        case ImportOutcome::Result::Stored: {
                            r.result = ReceiveResult::Imported;
                            // A zip's entry is kept as the zip it came in.
                            const bool whole = read.name == attachment.fileName;
                            QString keepError;
                            // Kept under the invoice key. A whole file gets the extension of its
                            // detected format; a zip entry keeps the whole zip with extension zip.
                            r.keptPath =
                                KeepReceivedFile(m_receivedFolder, o.key,
                                                 whole ? EInvoiceFileExtension(inv.format) : QStringLiteral("zip"),
                                                 attachment.bytes, receivedAt.date(), &keepError);
                            // A file that could not be kept fails the whole message like a
                            // database error, so no invoice stays stored without its original.
                            if (r.keptPath.isEmpty())
                                throw DbError(keepError);
                            // Remembered so the handler can delete it if the transaction rolls
                            // back.
                            keptPaths.append(r.keptPath);
                            break;
                        }
                        case ImportOutcome::Result::Duplicate:
                            r.result = ReceiveResult::Duplicate;
                            r.reason = AlreadyReceivedReason(o.key);
                            break;
                        case ImportOutcome::Result::Refused:
                            refuse(o.reason);
                            break;
                        case ImportOutcome::Result::Failed:
                            // Throwing rolls back the message's whole transaction, claim included,
                            // so the message is fetched again later.
                            throw DbError(o.reason);
                        }
                    }
                }
                counts.add(r.result);
                files.append(r);
            }
        }
        for (const QString& refused : mail.refused) {
            ReceivedFile r;
            r.time = receivedAt;
            r.source = source;
            // Each entry is split at the first full-width colon: the name is before it and the
            // reason is everything after.
            r.file = refused.section(QStringLiteral("："), 0, 0);
            r.result = ReceiveResult::Unreadable;
            r.reason = refused.section(QStringLiteral("："), 1);
            counts.add(r.result);
            files.append(r);
        }

        QString result;
        // Any file makes the message Invoices; otherwise links make it Links; otherwise it is
        // Skipped.
        if (!files.isEmpty()) {
            message.kind = ReceivedMessage::Kind::Invoices;
            result = counts.text();
        } else if (!mail.links.isEmpty()) {
            message.kind = ReceivedMessage::Kind::Links;
            message.links = mail.links;
            result = QStringLiteral("链接：") + mail.links.join(u' ');
        } else {
            message.kind = ReceivedMessage::Kind::Skipped;
            // A mail that could not be read is skipped with the reading's own reason.
            message.reason = mail.ok ? QStringLiteral("没有发票附件") : mail.reason;
            result = QStringLiteral("跳过：") + message.reason;
        }
        DbQuery note(&m_conn);
        note.setSql(
            QStringLiteral("UPDATE ReceivedMail SET FResult = :result WHERE FMailbox = :box AND FMailUid = :uid"));
        // Cut to 1000 characters to fit FResult varchar(1000).
        note.bindValue(QStringLiteral("result"), result.left(1000));
        note.bindValue(QStringLiteral("box"), mailbox);
        note.bindValue(QStringLiteral("uid"), item.uid);
        note.execSql();
        // One commit makes the claim, the invoices and the result lasting together.
        transaction->commit();
    } catch (const DbError& e) {
        if (transaction)
            transaction->rollback();
        // Originals kept for the rolled-back invoices are deleted, so disk and database agree.
        for (const QString& path : keptPaths)
            QFile::remove(path);
        return notRead(QStringLiteral("保存失败，邮件留待下次收取：%1").arg(e.message()));
    }
    // The report is updated only after the commit, so a rolled-back message adds just its NotRead
    // entry.
    report.messages.append(message);
    report.files += files;
    report.counts.imported += counts.imported;
    report.counts.duplicate += counts.duplicate;
    report.counts.unreadable += counts.unreadable;
    report.counts.notStored += counts.notStored;
    if (message.kind == ReceivedMessage::Kind::Links)
        ++report.links;
    if (message.kind == ReceivedMessage::Kind::Skipped)
        ++report.skipped;
    return true;
}

MailReceiveReport MailReceiver::receive(const MailAccount& account)
{
    MailReceiveReport report;
    // Cleared so that a cancel from an earlier run does not stop this one.
    m_cancel = false;
    QString why;
    if (!EnsureTable(m_conn, &why)) {
        report.error = QStringLiteral("无法建立已收邮件表：%1").arg(why);
        return report;
    }
    MailClient client(account);
    // Published so cancel can reach the client. Release is declared after client, so it clears the
    // pointer on every return before the client is destroyed.
    m_client = &client;
    struct Release {
        std::atomic<MailClient*>& client;
        ~Release() { client = nullptr; }
    } release{m_client};
    // Catches a cancel that came before the client was published.
    if (m_cancel)
        client.cancel();

    QVector<MailItem> items;
    if (!client.open(&items, &report.error)) {
        report.cancelled = m_cancel;
        return report;
    }
    report.reached = true;
    report.listed = items.size();
    const QString mailbox = client.mailboxKey();

    // Holds the UIDs already recorded for this mailbox, including claims other receivers have
    // committed.
    QSet<QString> read;
    try {
        DbQuery q(&m_conn);
        q.setSql(QStringLiteral("SELECT FMailUid FROM ReceivedMail WHERE FMailbox = :box"));
        q.bindValue(QStringLiteral("box"), mailbox);
        q.open();
        while (!q.eof()) {
            read.insert(q.fieldAsString(0));
            q.next();
        }
    } catch (const DbError& e) {
        report.error = QStringLiteral("读不了已收邮件表：%1").arg(e.message());
        return report;
    }
    QVector<MailItem> todo;
    qint64 bytesTotal = 0;
    for (const MailItem& item : items) {
        if (read.contains(item.uid))
            continue;
        todo.append(item);
        bytesTotal += item.size;
    }
    report.alreadyRead = items.size() - todo.size();

    qint64 bytesDone = 0;
    for (int i = 0; i < todo.size(); ++i) {
        if (m_cancel) {
            report.cancelled = true;
            break;
        }
        if (m_progress)
            m_progress(i, todo.size(), bytesDone, bytesTotal);
        receiveMessage(client, mailbox, todo[i], bytesDone, bytesTotal, i, todo.size(), report);
        if (m_cancel) {
            report.cancelled = true;
            // the message under way failed as cancelled: it is no failure of the mailbox
            if (!report.messages.isEmpty() && report.messages.back().kind == ReceivedMessage::Kind::NotRead) {
                report.messages.removeLast();
                --report.notRead;
            }
            break;
        }
        // Advances by the listed size even when the message failed, so progress keeps pace with
        // the listing.
        bytesDone += todo[i].size;
        if (!report.messages.isEmpty() && report.messages.back().kind == ReceivedMessage::Kind::NotRead
            && report.error.isEmpty()) {
            // A mailbox that broke off is not asked for the rest this time.
            const QString reason = report.messages.back().reason;
            // Only these two reasons stop the run; any other NotRead goes on with the next
            // message.
            if (reason.startsWith(QStringLiteral("与邮件服务器的连接中断"))
                || reason.startsWith(QStringLiteral("邮件服务器长时间没有回应"))) {
                report.error = reason;
                break;
            }
        }
    }
    // The closing full-progress call is made only when the run was not cancelled.
    if (m_progress && !report.cancelled)
        m_progress(todo.size(), todo.size(), bytesTotal, bytesTotal);
    return report;
}

int RunMailOnce(const QString& folder, QTextStream& out, QTextStream& err)
{
    int folderExit = kFolderImportAllStored;
    if (!folder.isEmpty()) {
        folderExit = RunFolderImport(folder, &ReadEInvoice, out, err);
        // Only a database failure in the folder import stops the mail part; refused files just
        // make the final code 1.
        if (folderExit == kFolderImportNoDatabase)
            return folderExit;
    }
    const QString ini = SettingsFilePath();
    const MailAccount account = MailAccountFromSettings(ini);
    // With no server configured, the run ends with code 2 before the database is opened.
    if (account.server.isEmpty()) {
        err << QStringLiteral("没有设置接收邮件的服务器（SysConfig.ini 的 GouFPOP3）") << Qt::endl;
        return kFolderImportNoDatabase;
    }
    QString why;
    std::unique_ptr<InvoiceDatabase> db = OpenReceiveDatabase(&why);
    if (!db) {
        err << QStringLiteral("数据库连接失败：%1").arg(why) << Qt::endl;
        return kFolderImportNoDatabase;
    }
    DbConnection& conn = db->connection();
    MailReceiver receiver(conn, ReceivedFolder(conn));
    const MailReceiveReport report = receiver.receive(account);
    for (const ReceivedMessage& m : report.messages) {
        QString line = QStringLiteral("邮件 %1\t%2\t").arg(m.uid, m.from);
        switch (m.kind) {
        case ReceivedMessage::Kind::Invoices:
            line += QStringLiteral("发票");
            break;
        case ReceivedMessage::Kind::Links:
            line += QStringLiteral("只有链接\t") + m.links.join(u' ');
            break;
        case ReceivedMessage::Kind::Skipped:
            line += QStringLiteral("跳过\t") + m.reason;
            break;
        case ReceivedMessage::Kind::TakenByOther:
            line += QStringLiteral("已由另一接收程序读取");
            break;
        case ReceivedMessage::Kind::NotRead:
            line += QStringLiteral("未能收取\t") + m.reason;
            break;
        }
        out << line << Qt::endl;
    }
    for (const ReceivedFile& f : report.files) {
        // Files are printed after all the message lines, keyed or with their reason as in the
        // folder import.
        QString line = f.file + u'\t' + ReceiveResultText(f.result) + u'\t';
        line += f.result == ReceiveResult::Imported || f.result == ReceiveResult::Duplicate ? f.key : f.reason;
        out << line << Qt::endl;
    }
    if (!report.error.isEmpty()) {
        err << report.error << Qt::endl;
        // An error before the mailbox was reached ends without counts. An error after it prints
        // the counts and still returns 2.
        if (!report.reached)
            return kFolderImportNoDatabase;
    }
    out << report.text() << Qt::endl;
    if (!report.error.isEmpty())
        return kFolderImportNoDatabase;
    // Messages that could not be fetched or stored count as refused, like unreadable files.
    const bool refused = report.counts.unreadable + report.counts.notStored + report.notRead > 0;
    return refused || folderExit == kFolderImportSomeRefused ? kFolderImportSomeRefused : kFolderImportAllStored;
}
