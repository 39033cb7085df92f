/*
 * Tests MailClient against a running test mail server, through relays and a plain POP3 server from
 * support/TestMailServer. Each test empties its own mailbox with testmail::Clear and fills it with
 * Deliver. It then opens a client, which lists MailItems, fetches items into a QBuffer and reads
 * the bytes back with ReadMailBytes. The fixture skips every test when testmail::ServerHome is
 * empty. The cases check that reading leaves the mailbox unchanged, that errors are in Chinese
 * with the server's words in brackets, that a cut or cancelled transfer fails, and that no
 * password goes out unencrypted except over the loopback.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>

#include "platform/mail/MailClient.h"
#include "platform/mail/MailMessageReader.h"
#include "support/TestMailServer.h"

using testmail::Part;

namespace {

// The test server's doors (its ports are the standard ones plus a base).
struct Door {
    // The label is used for SCOPED_TRACE, and portOffset is added to testmail::PortBase().
    // implicitTls true means TLS from the first byte, while false means the client has to upgrade
    // with STLS or STARTTLS.
    const char* label;
    int portOffset;
    MailProtocol protocol;
    bool implicitTls;
};
// clang-format off
const Door kDoors[] = {
    {"POP3 on TLS",       995, MailProtocol::Pop3, true},
    {"POP3 with STLS",    110, MailProtocol::Pop3, false},
    {"IMAP on TLS",       993, MailProtocol::Imap, true},
    {"IMAP with STARTTLS", 143, MailProtocol::Imap, false},
};
// clang-format on

MailAccount Account(const QString& box, const Door& door, const QString& server = QStringLiteral("localhost"))
{
    // The account uses the box's own test password and the test CA file. The refusal cases later
    // swap out the password, port, CA file or server.
    MailAccount a;
    a.server = server;
    a.port = testmail::PortBase() + door.portOffset;
    a.user = box;
    a.password = testmail::Password(box);
    a.caFile = testmail::CaFile();
    a.protocol = door.protocol;
    a.implicitTls = door.implicitTls;
    return a;
}

QByteArray Invoice(const QString& name, const QByteArray& content)
{
    // The attachment name is RFC 2047-encoded in GBK, so fetching also has to survive the name's
    // decoding in ReadMailBytes.
    return testmail::Message(
        QStringLiteral("开票平台 <fp@example.com>"), QStringLiteral("电子发票"), QStringLiteral("附件是发票"),
        {Part{"application/pdf", {}, "attachment; filename=\"" + testmail::Rfc2047(name, "GBK") + "\"", content}});
}

QByteArray Content(int i, int size)
{
    // The index in the first line makes each content distinct, so contents.contains can tell the
    // fetched attachments apart. The loop stops at the first length not below size, so the result
    // may run a little over it.
    QByteArray c = "%PDF-1.7 invoice " + QByteArray::number(i) + '\n';
    while (c.size() < size)
        c += "line " + QByteArray::number(c.size()) + "\r\n.\r\n";  // dots at line starts, as POP3 stuffs them
    return c;
}

class MailClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP inside SetUp skips the test body as well.
        if (testmail::ServerHome().isEmpty())
            GTEST_SKIP() << "the test mail server is not running (CTest fixture dovecot)";
    }
};

TEST_F(MailClientTest, ReadsTheMailboxOnEveryDoorAndLeavesItAsItWas)
{
    // Each door gets a fresh box (box01 to box04) with three invoices of at least 4000, 8000 and
    // 12000 bytes.
    int n = 0;
    for (const Door& door : kDoors) {
        SCOPED_TRACE(door.label);
        const QString box = QStringLiteral("box%1").arg(++n, 2, 10, QLatin1Char('0'));
        testmail::Clear(box);
        QVector<QByteArray> contents;
        for (int i = 0; i < 3; ++i) {
            contents.append(Content(i, 4000 * (i + 1)));
            ASSERT_TRUE(testmail::Deliver(box, Invoice(QStringLiteral("发票%1.pdf").arg(i), contents.back())));
        }
        QVector<MailItem> firstUids;
        // The second round opens a new client and still expects three items, so the first round's
        // fetches must not have deleted anything.
        for (int round = 0; round < 2; ++round) {
            MailClient client(Account(box, door));
            QVector<MailItem> items;
            QString error;
            ASSERT_TRUE(client.open(&items, &error)) << error.toStdString();
            ASSERT_EQ(items.size(), 3);
            QSet<QString> names;
            for (const MailItem& item : items) {
                // nothing read before, nothing marked read by the first round
                EXPECT_FALSE(item.seen && door.protocol == MailProtocol::Imap);
                QBuffer sink;
                sink.open(QIODevice::WriteOnly);
                qint64 reported = 0;
                // The progress callback is replaced before each fetch, and the last value it
                // reports must equal the bytes written to the sink.
                client.setByteProgress([&](qint64 bytes) { reported = bytes; });
                ASSERT_TRUE(client.fetch(item, &sink, &error)) << error.toStdString();
                EXPECT_EQ(reported, sink.data().size());
                // The test accepts more bytes than the listed size but not fewer.
                EXPECT_GE(sink.data().size(), item.size);
                const MailReading r = ReadMailBytes(sink.data());
                ASSERT_EQ(r.attachments.size(), 1);
                names.insert(r.attachments[0].fileName);
                // The attachments may come in any order; each only has to match one of the
                // delivered contents.
                EXPECT_TRUE(contents.contains(r.attachments[0].bytes));
            }
            EXPECT_EQ(names, (QSet<QString>{QStringLiteral("发票0.pdf"), QStringLiteral("发票1.pdf"),
                                            QStringLiteral("发票2.pdf")}));
            // the ids are the messages' own: the same on the second visit
            if (round == 0) {
                firstUids = items;
                EXPECT_TRUE(client.mailboxKey().startsWith(door.protocol == MailProtocol::Imap ? "imap:" : "pop3:"));
            } else {
                // Comparing by index also requires the listing to come back in the same order on
                // the second visit.
                for (int i = 0; i < items.size(); ++i)
                    EXPECT_EQ(items[i].uid, firstUids[i].uid);
            }
        }
        // Only IMAP ids are expected to contain a dot, and only the first id is checked.
        if (door.protocol == MailProtocol::Imap)
            EXPECT_TRUE(firstUids[0].uid.contains(u'.'));
    }
}

TEST_F(MailClientTest, RefusalsSayWhyInChineseWithTheServersWords)
{
    // Every refusal case uses box10, which is emptied first but never filled.
    testmail::Clear(QStringLiteral("box10"));
    struct Case {
        const char* label;
        MailAccount account;
        const char* cause;
        const char* bracketed;  // a part of what stands in the brackets
    };
    // The refused logins come from an address of their own (see CuttingRelay).
    testmail::CuttingRelay pop3Relay(testmail::PortBase() + 995, 1 << 30, "127.0.0.2");
    // A limit of 1 << 30 bytes (1 GiB) is far beyond anything sent here, so these relays only
    // change the source address and never cut.
    testmail::CuttingRelay imapRelay(testmail::PortBase() + 993, 1 << 30, "127.0.0.2");
    MailAccount wrongPassword = Account(QStringLiteral("box10"), kDoors[0]);
    wrongPassword.password = QStringLiteral("不对");
    wrongPassword.port = pop3Relay.port();
    MailAccount wrongPasswordImap = Account(QStringLiteral("box10"), kDoors[2]);
    wrongPasswordImap.password = QStringLiteral("wrong");
    wrongPasswordImap.port = imapRelay.port();
    MailAccount down = Account(QStringLiteral("box10"), kDoors[0]);
    down.port = testmail::PortBase() + 1;  // nothing listens there
    MailAccount otherCa = Account(QStringLiteral("box10"), kDoors[1]);
    // Door 1 is POP3 with STLS, so this certificate is checked only after the upgrade.
    otherCa.caFile = testmail::OtherCaFile();
    MailAccount systemStore = Account(QStringLiteral("box10"), kDoors[2]);
    // With no CA file, the test expects the same refusal as with a CA from elsewhere.
    systemStore.caFile.clear();
    MailAccount unknownHost = Account(QStringLiteral("box10"), kDoors[0], QStringLiteral("no-such-host.invalid"));
    // clang-format off
    const Case cases[] = {
        {"login refused (POP3)", wrongPassword,     "邮箱拒绝登录，请检查登陆用户名和登陆密码", "Authentication failed"},
        {"login refused (IMAP)", wrongPasswordImap, "邮箱拒绝登录，请检查登陆用户名和登陆密码", "Authentication failed"},
        {"server down",          down,              "连接不上邮件服务器 localhost 的端口",       "onnect"},
        {"certificate of another CA", otherCa,      "邮件服务器的证书未通过检查：证书不是受信任的机构签发的", "certificate"},
        {"not in the system's store", systemStore,  "邮件服务器的证书未通过检查：证书不是受信任的机构签发的", "certificate"},
        {"unknown server",       unknownHost,       "找不到邮件服务器 no-such-host.invalid",      "no-such-host.invalid"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MailClient client(c.account);
        client.setTimeouts(20, 20);
        QVector<MailItem> items;
        QString error;
        EXPECT_FALSE(client.open(&items, &error));
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.cause))) << error.toStdString();
        // The search starts at the cause's last character, so a bracket is found only after the
        // fixed cause text. The bracketed part must then contain the server's words, compared
        // without case.
        const qsizetype open = error.indexOf(u'（', QString::fromUtf8(c.cause).size() - 1);
        ASSERT_GE(open, 0) << error.toStdString();
        EXPECT_TRUE(error.mid(open).contains(QString::fromUtf8(c.bracketed), Qt::CaseInsensitive))
            << error.toStdString();
        EXPECT_TRUE(error.endsWith(u'）')) << error.toStdString();
    }
}

TEST_F(MailClientTest, AConnectionCutHalfwayIsAnErrorNeverAShortMessage)
{
    // A 400 KiB message is sent through a relay that cuts after 120 KiB (122880 bytes). That is
    // enough for the handshake and the listing but not for the message.
    const QString box = QStringLiteral("box11");
    testmail::Clear(box);
    ASSERT_TRUE(testmail::Deliver(box, Invoice(QStringLiteral("大发票.pdf"), Content(1, 400 * 1024))));
    // Only the two implicit-TLS doors are tried through the relay.
    for (const Door& door : {kDoors[0], kDoors[2]}) {
        SCOPED_TRACE(door.label);
        // The listing passes (a few kilobytes with the handshake), the message does not.
        testmail::CuttingRelay relay(testmail::PortBase() + door.portOffset, 120 * 1024);
        MailAccount account = Account(box, door);
        account.port = relay.port();
        MailClient client(account);
        client.setTimeouts(5, 5);
        QVector<MailItem> items;
        QString error;
        ASSERT_TRUE(client.open(&items, &error)) << error.toStdString();
        ASSERT_EQ(items.size(), 1);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        // Some bytes may already be in the sink, but the fetch must still report failure and the
        // sink must stay short of the listed size.
        EXPECT_FALSE(client.fetch(items[0], &sink, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("与邮件服务器的连接中断，邮件没有收完"))) << error.toStdString();
        EXPECT_LT(sink.data().size(), items[0].size);
    }
}

TEST_F(MailClientTest, CancelEndsTheTransferUnderWay)
{
    const QString box = QStringLiteral("box12");
    testmail::Clear(box);
    ASSERT_TRUE(testmail::Deliver(box, Invoice(QStringLiteral("发票.pdf"), Content(1, 2 * 1024 * 1024))));
    MailClient client(Account(box, kDoors[0]));
    QVector<MailItem> items;
    QString error;
    ASSERT_TRUE(client.open(&items, &error)) << error.toStdString();
    ASSERT_EQ(items.size(), 1);
    // cancel is called from inside the progress callback once more than 65536 bytes have arrived.
    // The 2 MiB message leaves most of it untransferred.
    client.setByteProgress([&](qint64 bytes) {
        if (bytes > 64 * 1024)
            client.cancel();
    });
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // The fetch is expected to fail with the cancellation text and leave fewer bytes than the
    // listed size.
    EXPECT_FALSE(client.fetch(items[0], &sink, &error));
    EXPECT_TRUE(client.isCancelled());
    EXPECT_TRUE(error.startsWith(QStringLiteral("已取消收取邮件"))) << error.toStdString();
    EXPECT_LT(sink.data().size(), items[0].size);
}

TEST_F(MailClientTest, APasswordNeverCrossesTheNetworkWithoutTls)
{
    // A server that cannot upgrade: refused before the password, except on the loopback.
    const QString outside = testmail::NonLoopbackAddress();
    if (outside.isEmpty())
        GTEST_SKIP() << "this machine has no address but the loopback";
    {
        // Door 1 (POP3 without implicit TLS) on a non-loopback address with a server that offers
        // no STLS: open must fail before any password is sent.
        testmail::PlainPop3Server server(outside);
        ASSERT_TRUE(server.listening());
        MailAccount account = Account(QStringLiteral("box13"), kDoors[1], outside);
        account.port = server.port();
        MailClient client(account);
        client.setTimeouts(5, 5);
        QVector<MailItem> items;
        QString error;
        EXPECT_FALSE(client.open(&items, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("邮件服务器不提供加密连接（STLS/STARTTLS）")))
            << error.toStdString();
        EXPECT_FALSE(server.passwordReceived());
    }
    {
        testmail::PlainPop3Server server(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(server.listening());
        MailAccount account = Account(QStringLiteral("box13"), kDoors[1], QStringLiteral("127.0.0.1"));
        account.port = server.port();
        MailClient client(account);
        client.setTimeouts(5, 5);
        QVector<MailItem> items;
        QString error;
        EXPECT_TRUE(client.open(&items, &error)) << error.toStdString();
        EXPECT_TRUE(server.passwordReceived());
    }
}

}  // namespace
