/*
 * Derives a mail account's protocol, port and TLS mode from the server name and port the settings
 * give. It also builds the key that identifies a mailbox in stored state.
 */
#include "platform/mail/MailAccount.h"

#include <QRegularExpression>

// The port decides first: 143 or 993 means IMAP whatever the name. Otherwise a name starting with
// imap, in any case and after trimming, chooses IMAP.
MailProtocol ChooseMailProtocol(const QString& server, int port)
{
    if (port == 143 || port == 993)
        return MailProtocol::Imap;
    if (server.trimmed().startsWith(QLatin1String("imap"), Qt::CaseInsensitive))
        return MailProtocol::Imap;
    return MailProtocol::Pop3;
}

// A server named imap.mail with port 110 is chosen as IMAP by its name and gets 993, and the same
// name with port 0 also gets 993. A POP3 server with port 0 gets 110.
int EffectiveMailPort(const QString& server, int port)
{
    if (ChooseMailProtocol(server, port) == MailProtocol::Imap && (port == 110 || port == 995 || port <= 0))
        return 993;
    if (port <= 0)
        return 110;
    return port;
}

bool IsImplicitTlsPort(int port)
{
    return port == 993 || port == 995;
}

bool IsLoopbackHost(const QString& server)
{
    const QString host = server.trimmed();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host == QLatin1String("::1") || host == QLatin1String("[::1]"))
        return true;
    // 127.0.0.0/8, written as four decimal numbers
    static const QRegularExpression ipv4(QStringLiteral(R"(^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$)"));
    return ipv4.match(host).hasMatch();
}

MailAccount MailAccountFor(const QString& server, int port, const QString& user, const QString& password)
{
    MailAccount account;
    account.server = server.trimmed();
    account.protocol = ChooseMailProtocol(server, port);
    account.port = EffectiveMailPort(server, port);
    account.implicitTls = IsImplicitTlsPort(account.port);
    account.user = user;
    account.password = password;
    return account;
}

QString MailboxKey(const MailAccount& account)
{
    const QString scheme = account.protocol == MailProtocol::Imap ? QStringLiteral("imap") : QStringLiteral("pop3");
    return QStringLiteral("%1:%2@%3:%4")
        .arg(scheme, account.user.trimmed(), account.server.trimmed().toLower())
        .arg(account.port);
}
