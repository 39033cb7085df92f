/*
 * Tests MailReceiver and RunMailOnce against the test mail server, over POP3 and IMAP, on both
 * backends. Each test delivers mail into a mailbox of its own, receives it, and checks three
 * things: the report's counts, the ReceivedMail rows recording each message read under FReadBy,
 * and the stored InvoiceMaster rows. Cases cover rereading, a connection cut in the middle of a
 * message, two receivers running at once, an unreachable server or the wrong CA, and the
 * settings-driven single run with its exit codes 0, 1 and 2.
 */
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <thread>

#include "common/InvoiceDatabase.h"
#include "common/ReceivedFiles.h"
#include "platform/mail/MailClient.h"
#include "platform/sql/DbConnection.h"
#include "receive/MailReceive.h"
#include "receive/ReceiveDatabase.h"
#include "support/BackendTest.h"
#include "support/TestMailServer.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

using testmail::Part;

namespace {

// Each case (and backend) has a mailbox of its own on the test server.
QString BoxFor(int caseNumber, bool pg)
{
    // The box number is 20 + 2·case + backend, padded to two digits. Case 3 on PostgreSQL gives 20
    // + 6 + 1 = 27, so "box27".
    return QStringLiteral("box%1").arg(20 + caseNumber * 2 + (pg ? 1 : 0), 2, 10, QLatin1Char('0'));
}

MailAccount Account(const QString& box, int portOffset = 995, MailProtocol protocol = MailProtocol::Pop3)
{
    MailAccount a;
    a.server = QStringLiteral("localhost");
    a.port = testmail::PortBase() + portOffset;
    a.user = box;
    a.password = testmail::Password(box);
    a.caFile = testmail::CaFile();
    a.protocol = protocol;
    // Only the 995 and 993 offsets use TLS from the first byte; any other offset connects without
    // it.
    a.implicitTls = portOffset == 995 || portOffset == 993;
    return a;
}

QByteArray InvoiceMail(const QString& name, const QByteArray& content, const char* type = "application/xml")
{
    return testmail::Message(
        QStringLiteral("开票平台 <fp@example.com>"), QStringLiteral("电子发票"), QStringLiteral("附件是发票"),
        {Part{type, {}, "attachment; filename=\"" + testmail::Rfc2047(name, "GBK") + "\"", content}});
}

// Each n gives a distinct invoice, and the same n again gives a duplicate.
QByteArray Xml(int n)
{
    return MakeEInvoiceXml(SampleEInvoice(n, false, true));
}

class MailReceiveTest : public BackendTest {
protected:
    void SetUp() override
    {
        if (testmail::ServerHome().isEmpty())
            GTEST_SKIP() << "the test mail server is not running (CTest fixture dovecot)";
        BackendTest::SetUp();
    }
    int rows(const char* table)
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
    }
};

TEST_P(MailReceiveTest, ReceivesEachMessageOnceWithItsInvoices)
{
    // The ReceivedMail table must exist before its rows are counted below.
    ASSERT_TRUE(MailReceiver::EnsureTable(db->conn(), nullptr));
    for (MailProtocol protocol : {MailProtocol::Pop3, MailProtocol::Imap}) {
        SCOPED_TRACE(protocol == MailProtocol::Pop3 ? "POP3" : "IMAP");
        // The IMAP pass uses invoices from 100 on, so none of them duplicates the POP3 pass's
        // invoices in the same database.
        const int first = protocol == MailProtocol::Pop3 ? 0 : 100;
        const QString box = BoxFor(protocol == MailProtocol::Pop3 ? 0 : 1, pg());
        testmail::Clear(box);
        ASSERT_TRUE(testmail::Deliver(box, InvoiceMail(QStringLiteral("数电发票%1.xml").arg(first), Xml(first))));
        ASSERT_TRUE(testmail::Deliver(box, InvoiceMail(QStringLiteral("发票打包.zip"),
                                                       MakeZip({{QStringLiteral("一.xml"), Xml(first + 1)},
                                                                {QStringLiteral("二.xml"), Xml(first + 2)}}),
                                                       "application/zip")));
        ASSERT_TRUE(testmail::Deliver(
            box, testmail::Message(QStringLiteral("平台 <noreply@fp.example.com>"), QStringLiteral("电子发票开具通知"),
                                   QStringLiteral("请点击下载您的发票：https://fp.example.com/dl?id=7"), {})));
        ASSERT_TRUE(testmail::Deliver(box, testmail::Message(QStringLiteral("n <n@example.com>"),
                                                             QStringLiteral("周报"), QStringLiteral("本周无事"), {})));
        ASSERT_TRUE(
            testmail::Deliver(box, InvoiceMail(QStringLiteral("不是发票.pdf"), "just text", "application/pdf")));

        const MailAccount account = Account(box, protocol == MailProtocol::Pop3 ? 995 : 993, protocol);
        MailReceiver receiver(db->conn(), ReceivedFolder(db->conn()), &ReadEInvoiceFiles, QStringLiteral("测试@机器"));
        int lastDone = -1;
        qint64 lastBytes = -1;
        // done never passes total, and bytes never decrease nor pass totalBytes.
        receiver.setProgress([&](int done, int total, qint64 bytes, qint64 totalBytes) {
            EXPECT_LE(done, total);
            EXPECT_LE(bytes, totalBytes);
            EXPECT_GE(bytes, lastBytes);
            lastDone = done;
            lastBytes = bytes;
        });
        const int before = rows("InvoiceMaster");
        const int notedBefore = rows("ReceivedMail");
        MailReceiveReport r = receiver.receive(account);
        // Later receives in this loop run without the progress checks.
        receiver.setProgress({});
        ASSERT_TRUE(r.reached) << r.error.toStdString();
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        // Five messages arrive. The plain XML gives 1 import and the zip gives 2, so 3 imported.
        // The fake PDF is unreadable, the download notice counts as a link, and the weekly note is
        // skipped.
        EXPECT_EQ(r.listed, 5);
        EXPECT_EQ(r.messages.size(), 5);
        EXPECT_EQ(r.counts.imported, 3);
        EXPECT_EQ(r.counts.unreadable, 1);
        EXPECT_EQ(r.links, 1);
        EXPECT_EQ(r.skipped, 1);
        EXPECT_EQ(lastDone, 5);
        EXPECT_EQ(rows("InvoiceMaster"), before + 3);
        bool sawLink = false;
        for (const ReceivedMessage& m : r.messages) {
            if (m.kind == ReceivedMessage::Kind::Links) {
                sawLink = true;
                EXPECT_EQ(m.links, QStringList{QStringLiteral("https://fp.example.com/dl?id=7")});
                EXPECT_EQ(m.from, QStringLiteral("平台 <noreply@fp.example.com>"));
            }
        }
        EXPECT_TRUE(sawLink);
        for (const ReceivedFile& f : r.files) {
            if (f.result == ReceiveResult::Imported) {
                EXPECT_TRUE(QFile::exists(f.keptPath)) << f.keptPath.toStdString();
                EXPECT_EQ(db->scalar(QStringLiteral("SELECT FStatus FROM InvoiceMaster WHERE FIndexId = :k"),
                                     {{QStringLiteral(":k"), f.key}})
                              .toInt(),
                          0);
            }
        }
        // Every message read is recorded under this receiver's name, link and skipped ones
        // included, so 5 rows are added.
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM ReceivedMail WHERE FReadBy = :by"),
                             {{QStringLiteral(":by"), QStringLiteral("测试@机器")}})
                      .toInt(),
                  notedBefore + 5);

        // Read again: nothing new. A new message with a known invoice is a duplicate.
        r = receiver.receive(account);
        EXPECT_EQ(r.alreadyRead, 5);
        EXPECT_TRUE(r.messages.isEmpty());
        // Re-sending invoice first in a new message makes it a duplicate, while the five old
        // messages stay already read.
        ASSERT_TRUE(testmail::Deliver(box, InvoiceMail(QStringLiteral("again.xml"), Xml(first))));
        r = receiver.receive(account);
        EXPECT_EQ(r.alreadyRead, 5);
        EXPECT_EQ(r.messages.size(), 1);
        EXPECT_EQ(r.counts.duplicate, 1);
        EXPECT_EQ(rows("InvoiceMaster"), before + 3);
    }
}

TEST_P(MailReceiveTest, ACutMessageStaysUnreadAndComesNextTime)
{
    const QString box = BoxFor(2, pg());
    testmail::Clear(box);
    // The invoice is small; a picture makes the message long enough to cut.
    const QByteArray message = testmail::Message(
        QStringLiteral("开票平台 <fp@example.com>"), QStringLiteral("电子发票"), QStringLiteral("附件是发票"),
        {Part{"application/xml", {}, "attachment; filename=\"fp.xml\"", Xml(300)},
         Part{"image/png", "name=\"logo.png\"", "inline", QByteArray(300 * 1024, 'p')}});
    ASSERT_TRUE(testmail::Deliver(box, message));
    {
        // The relay forwards to the POP3 port and cuts the connection after 150 KiB. The 300 KiB
        // picture makes sure the cut falls inside the message.
        testmail::CuttingRelay relay(testmail::PortBase() + 995, 150 * 1024);
        MailAccount account = Account(box);
        account.port = relay.port();
        MailReceiver receiver(db->conn(), ReceivedFolder(db->conn()));
        const MailReceiveReport r = receiver.receive(account);
        EXPECT_TRUE(r.reached);
        EXPECT_EQ(r.notRead, 1);
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("与邮件服务器的连接中断"))) << r.error.toStdString();
        // A message cut short is neither recorded nor stored, so a later receive fetches it whole.
        EXPECT_EQ(rows("ReceivedMail"), 0);
        EXPECT_EQ(rows("InvoiceMaster"), 0);
    }
    MailReceiver receiver(db->conn(), ReceivedFolder(db->conn()));
    const MailReceiveReport r = receiver.receive(Account(box));
    EXPECT_EQ(r.counts.imported, 1);
    EXPECT_EQ(rows("ReceivedMail"), 1);
    EXPECT_EQ(rows("InvoiceMaster"), 1);
}

TEST_P(MailReceiveTest, TwoReceiversAtOnceStoreEachInvoiceOnce)
{
    const QString box = BoxFor(3, pg());
    testmail::Clear(box);
    constexpr int kMessages = 12;
    for (int i = 0; i < kMessages; ++i)
        ASSERT_TRUE(testmail::Deliver(box, InvoiceMail(QStringLiteral("发票%1.xml").arg(i), Xml(400 + i))));
    ASSERT_TRUE(MailReceiver::EnsureTable(db->conn(), nullptr));
    MailReceiveReport reports[2];
    QString errors[2];
    auto run = [&](int n) {
        // Each receiver finds the database as the program does, on a connection of its own.
        std::unique_ptr<InvoiceDatabase> opened = OpenReceiveDatabase(&errors[n]);
        if (!opened)
            return;
        DbConnection& conn = opened->connection();
        MailReceiver receiver(conn, ReceivedFolder(conn), &ReadEInvoiceFiles, QStringLiteral("receiver%1").arg(n));
        reports[n] = receiver.receive(Account(box));
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    ASSERT_TRUE(errors[0].isEmpty() && errors[1].isEmpty()) << errors[0].toStdString() << errors[1].toStdString();
    EXPECT_TRUE(reports[0].error.isEmpty()) << reports[0].error.toStdString();
    EXPECT_TRUE(reports[1].error.isEmpty()) << reports[1].error.toStdString();
    // Together the two receivers import all 12 messages with no duplicates, so each message was
    // taken by exactly one of them.
    EXPECT_EQ(reports[0].counts.imported + reports[1].counts.imported, kMessages);
    EXPECT_EQ(reports[0].counts.duplicate + reports[1].counts.duplicate, 0);
    EXPECT_EQ(rows("InvoiceMaster"), kMessages);
    EXPECT_EQ(rows("ReceivedMail"), kMessages);
}

TEST_P(MailReceiveTest, AMailboxThatCannotBeReachedStoresNothing)
{
    const QString box = BoxFor(4, pg());
    testmail::Clear(box);
    ASSERT_TRUE(testmail::Deliver(box, InvoiceMail(QStringLiteral("发票.xml"), Xml(500))));
    MailAccount down = Account(box);
    down.port = testmail::PortBase() + 2;
    MailAccount wrongCa = Account(box);
    wrongCa.caFile = testmail::OtherCaFile();
    // Both the account on another port and the one trusting a different CA must fail before
    // anything is read.
    for (const MailAccount& account : {down, wrongCa}) {
        MailReceiver receiver(db->conn(), ReceivedFolder(db->conn()));
        const MailReceiveReport r = receiver.receive(account);
        EXPECT_FALSE(r.reached);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(rows("InvoiceMaster"), 0);
    }
}

TEST_P(MailReceiveTest, OnceReadsTheSettingsMailboxAndSaysHowItWent)
{
    const QString box = BoxFor(5, pg());
    testmail::Clear(box);
    ASSERT_TRUE(testmail::Deliver(box, InvoiceMail(QStringLiteral("发票.xml"), Xml(600))));
    ASSERT_TRUE(testmail::Deliver(box, InvoiceMail(QStringLiteral("坏.xml"), "<nothing/>")));
    // The settings as fprz's settings window writes them, the password in
    // digits; the test server's STLS door (its port is no standard one).
    QFile ini(db->folder() + QStringLiteral("SysConfig.ini"));
    // Any settings file left from an earlier run is removed first.
    QFile::remove(ini.fileName());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[BuyerInfo]\r\nGouFEmail=%1@example.com\r\nGouFPOP3=localhost\r\nGouFPop3Port=%2\r\n"
                             "GouFMailUser=%1\r\nGouFMailPsd=%3\r\n")
                  .arg(box)
                  .arg(testmail::PortBase() + 110)
                  .arg(EncodePsd(testmail::Password(box)))
                  .toLocal8Bit());
    ini.close();
    // The password is decoded from its digits. Port offset 110 is not an implicit-TLS port, so
    // implicitTls is false.
    const MailAccount settings = MailAccountFromSettings(ini.fileName());
    EXPECT_EQ(settings.password, testmail::Password(box));
    EXPECT_EQ(settings.user, box);
    EXPECT_EQ(settings.protocol, MailProtocol::Pop3);
    EXPECT_FALSE(settings.implicitTls);
    qputenv("FPRZ_MAIL_CA_FILE", testmail::CaFile().toLocal8Bit());
    QString text, errors;
    QTextStream out(&text), err(&errors);
    // One unreadable attachment makes the first run return 1. The second run finds nothing new and
    // returns 0.
    EXPECT_EQ(RunMailOnce(QString(), out, err), 1) << errors.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("已导入"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("无法识别"))) << text.toStdString();
    EXPECT_EQ(rows("InvoiceMaster"), 1);
    text.clear();
    EXPECT_EQ(RunMailOnce(QString(), out, err), 0) << errors.toStdString();

    // The server down: 2.
    QFile::remove(ini.fileName());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[BuyerInfo]\r\nGouFPOP3=localhost\r\nGouFPop3Port=%1\r\nGouFMailUser=%2\r\n")
                  .arg(testmail::PortBase() + 3)
                  .arg(box)
                  .toLocal8Bit());
    ini.close();
    // With no server on the configured port, the run returns 2 and writes the connection error to
    // err.
    EXPECT_EQ(RunMailOnce(QString(), out, err), 2);
    EXPECT_TRUE(errors.contains(QStringLiteral("连接不上邮件服务器"))) << errors.toStdString();
    qunsetenv("FPRZ_MAIL_CA_FILE");
}

INSTANTIATE_TEST_SUITE_P(Backends, MailReceiveTest, ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL),
                         BackendName);

}  // namespace
