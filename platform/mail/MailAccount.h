#pragma once

// The mailbox the invoices arrive in, as the settings name it, and the
// choices that follow from it: which protocol, whether TLS is spoken from
// the start, whether the loopback may go without it.

#include <QString>

enum class MailProtocol { Pop3, Imap };

struct MailAccount {
    QString server;
    int port = 110;
    QString user;
    QString password;
    // The certificate authorities to trust, as a PEM file; "" trusts the
    // system's store.
    QString caFile;
    MailProtocol protocol = MailProtocol::Pop3;
    bool implicitTls = false;  // TLS from the first byte; otherwise upgraded
};

// IMAP when the server's name starts with "imap" or the port is IMAP's
// (143, 993); POP3 otherwise.
MailProtocol ChooseMailProtocol(const QString& server, int port);

// The port actually used: an IMAP server named by its name but left with
// POP3's port (the settings' default is 110) is asked on IMAP's TLS port.
int EffectiveMailPort(const QString& server, int port);

// 993 and 995 speak TLS from the first byte; the others are upgraded.
bool IsImplicitTlsPort(int port);

// A name or address that never leaves this machine: the only place a
// password may travel without TLS.
bool IsLoopbackHost(const QString& server);

// The account the settings describe, with the protocol, port and TLS
// that follow from the server's name and port.
MailAccount MailAccountFor(const QString& server, int port, const QString& user, const QString& password);

// The mailbox's name in the table of messages read: protocol, user, server
// and port, so that two mailboxes on one server never share their ids.
QString MailboxKey(const MailAccount& account);
