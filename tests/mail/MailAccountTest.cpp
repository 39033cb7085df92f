/*
 * Tests how a server name and port settle the mail protocol, the port used, implicit TLS and the
 * mailbox key, and which host names count as loopback.
 */
#include <gtest/gtest.h>

#include "platform/mail/MailAccount.h"

// A host whose first label is "imap" picks IMAP, ignoring case and leading spaces, and so do ports
// 143 and 993. A POP3 port given with such a host becomes 993. "mail.imap.com" stays POP3 because
// "imap" is not its first label, and port 0 on POP3 becomes 110.
TEST(MailAccount, ProtocolPortAndLoopback)
{
    // clang-format off
    const struct { const char* server; int port; MailProtocol protocol; int effective; } cases[] = {
        {"pop.example.com",   110, MailProtocol::Pop3, 110},
        {"pop.example.com",   995, MailProtocol::Pop3, 995},
        {"mail.example.com",  143, MailProtocol::Imap, 143},
        {"mail.example.com",  993, MailProtocol::Imap, 993},
        {"imap.example.com",  110, MailProtocol::Imap, 993},  // the settings' default port
        {"IMAP.example.com",  995, MailProtocol::Imap, 993},
        {"imap.example.com", 1143, MailProtocol::Imap, 1143},
        {" imap.qq.com",      993, MailProtocol::Imap, 993},
        {"mail.imap.com",     110, MailProtocol::Pop3, 110},
        {"pop.example.com",     0, MailProtocol::Pop3, 110},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseMailProtocol(QString::fromLatin1(c.server), c.port), c.protocol) << c.server << ' ' << c.port;
        EXPECT_EQ(EffectiveMailPort(QString::fromLatin1(c.server), c.port), c.effective) << c.server << ' ' << c.port;
    }
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "LocalHost"})
        EXPECT_TRUE(IsLoopbackHost(QString::fromLatin1(host))) << host;
    for (const char* host : {"localhost.example.com", "128.0.0.1", "10.0.0.1", "127.0.0.1.evil.com", "", "::2"})
        EXPECT_FALSE(IsLoopbackHost(QString::fromLatin1(host))) << host;

    // Port 995 gives implicit TLS and 143 does not. The key is "protocol:user@server:port", with
    // the server lowercased and trimmed and the port after adjustment, so another user gives
    // another key.
    const MailAccount a =
        MailAccountFor(QStringLiteral(" Pop.Example.com"), 995, QStringLiteral("fp"), QStringLiteral("x"));
    EXPECT_TRUE(a.implicitTls);
    EXPECT_FALSE(MailAccountFor(QStringLiteral("imap.example.com"), 143, {}, {}).implicitTls);
    EXPECT_EQ(MailAccountFor(QStringLiteral("imap.example.com"), 110, {}, {}).port, 993);
    MailAccount b = a;
    b.user = QStringLiteral("other");
    EXPECT_EQ(MailboxKey(a), QStringLiteral("pop3:fp@pop.example.com:995"));
    EXPECT_NE(MailboxKey(a), MailboxKey(b));
    EXPECT_EQ(MailboxKey(MailAccountFor(QStringLiteral("imap.example.com"), 110, QStringLiteral("fp"), {})),
              QStringLiteral("imap:fp@imap.example.com:993"));
}
