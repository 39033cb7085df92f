#pragma once

// The tests' mail server (tests/support/dovecot.sh, started by CTest as
// the fixture "dovecot"): its mailboxes, a way to drop a message into one,
// messages built to order, and two small servers the tests control: a
// relay that cuts the connection after a number of bytes, and a POP3
// server that offers no TLS.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <thread>

namespace testmail {

// The running server's folder, "" when the fixture is not up.
QString ServerHome();
int PortBase();
QString CaFile();       // the CA that signed the server's certificate
QString OtherCaFile();  // a CA that did not
// The password of one of the mailboxes box01..box40.
QString Password(const QString& box);
// Puts a message into a mailbox's Maildir as a delivery would.
bool Deliver(const QString& box, const QByteArray& message);
// Empties a mailbox (the tests that share one start from nothing).
void Clear(const QString& box);

// Headers encoded for a test's attachment names.
QByteArray Rfc2047(const QString& text, const char* charset, char encoding = 'B');
QByteArray Rfc2231(const QString& text, const char* charset);

struct Part {
    QByteArray contentType;          // "application/pdf"
    QByteArray params;               // everything after the type's ';' (name=…), may be ""
    QByteArray disposition;          // the whole Content-Disposition value, may be ""
    QByteArray content;              // decoded
    QByteArray encoding = "base64";  // or "quoted-printable", "7bit"
};
// A message: From, Subject (UTF-8, encoded), a text and the parts.
QByteArray Message(const QString& from, const QString& subject, const QString& text, const QVector<Part>& parts);

// A relay from a port of its own to the server's, which ends each
// connection once cutAfter bytes went from the server to the client. It
// reaches the server from the given loopback address: the server slows
// down an address that failed to log in, which the tests that fail on
// purpose keep to one of their own.
class CuttingRelay {
public:
    CuttingRelay(int targetPort, qint64 cutAfter, const char* from = "127.0.0.1");
    ~CuttingRelay();
    int port() const { return m_port; }

private:
    void run();
    int m_listen = -1;
    int m_port = 0;
    int m_target;
    qint64 m_cutAfter;
    QByteArray m_from;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A POP3 server without STLS, listening on the given address; it notes
// whether a password reached it.
class PlainPop3Server {
public:
    explicit PlainPop3Server(const QString& address);
    ~PlainPop3Server();
    bool listening() const { return m_port != 0; }
    int port() const { return m_port; }
    bool passwordReceived() const { return m_password; }

private:
    void run();
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_password{false};
    std::thread m_thread;
};

// An address of this machine other than the loopback, "" when it has none.
QString NonLoopbackAddress();

}  // namespace testmail
