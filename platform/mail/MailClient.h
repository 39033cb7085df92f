#pragma once

// A mailbox read over libcurl: POP3 (UIDL, LIST, RETR) or IMAP (the INBOX
// by UIDVALIDITY and UID), always over TLS except to the loopback, the
// server's certificate checked. Nothing is deleted: messages stay on the
// server, and an IMAP message that was unread is marked unread again.
// One connection serves the listing and every fetch.
//
// Errors come back as text: the cause in Chinese, the server's own words
// (or libcurl's) in brackets.

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/mail/MailAccount.h"

class QIODevice;

// One message as the listing names it.
struct MailItem {
    // The id that stays the message's for as long as it is in the mailbox:
    // the UIDL, or UIDVALIDITY "." UID.
    QString uid;
    qint64 size = 0;   // as the server announces it
    QString locator;   // POP3: the message's number in this session; IMAP: its UID
    bool seen = true;  // IMAP: whether the message was read before we came
};

class MailClient {
public:
    explicit MailClient(const MailAccount& account);
    ~MailClient();
    MailClient(const MailClient&) = delete;
    MailClient& operator=(const MailClient&) = delete;

    MailProtocol protocol() const;
    QString mailboxKey() const;

    // Connects, logs in and lists the mailbox.
    bool open(QVector<MailItem>* items, QString* error);
    // Writes one message, as the server holds it, to sink. A message that
    // did not arrive whole is an error, never a short message.
    bool fetch(const MailItem& item, QIODevice* sink, QString* error);

    // Called while a message arrives with the bytes of it received so far.
    void setByteProgress(std::function<void(qint64)> progress);
    // Ends the transfer under way at its next callback (any thread).
    void cancel();
    bool isCancelled() const;

    // Tests and the benchmark tighten the limits on a stalled server.
    void setTimeouts(int connectSeconds, int stallSeconds);

    struct Session;

private:
    MailAccount m_account;
    MailProtocol m_protocol;
    int m_port;
    std::unique_ptr<Session> m_session;
    std::atomic<bool> m_cancel{false};
    std::function<void(qint64)> m_progress;
    int m_connectTimeout = 30;
    int m_stallTimeout = 60;
    QString m_uidValidity;
};
