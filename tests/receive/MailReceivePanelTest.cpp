/*
 * Drives the receive window end to end against the test mail server. Three invoice mails and one
 * link-only mail are delivered, and POP3 settings are written to SysConfig.ini. A click on the
 * receive button must then fill the result table, the link list and the totals, and store the
 * invoices. A second click must add nothing. Turning on the automatic check must save a nonzero
 * interval in the settings. The whole test is skipped when no test mail server is running.
 */
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "common/Commonu.h"
#include "common/ReceivedFiles.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "receive/MailReceivePanel.h"
#include "receive/ReceiveFrmU.h"
#include "support/BackendTest.h"
#include "support/TestMailServer.h"
#include "tools/einvoicefixtures/EInvoiceFixtures.h"

namespace {

class MailReceivePanelTest : public BackendTest {
protected:
    void SetUp() override
    {
        if (testmail::ServerHome().isEmpty())
            GTEST_SKIP() << "the test mail server is not running (CTest fixture dovecot)";
        BackendTest::SetUp();
    }
};

TEST_P(MailReceivePanelTest, ReceiveMailListsTheInvoicesAndTheLinksInTheWindow)
{
    // Each backend gets its own mailbox, so the two runs never see each other's mail.
    const QString box = pg() ? QStringLiteral("box37") : QStringLiteral("box36");
    testmail::Clear(box);
    // Attachment names are RFC 2047 encoded in GBK, so the window must decode them to read the
    // invoices.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(testmail::Deliver(
            box, testmail::Message(
                     QStringLiteral("开票平台 <fp@example.com>"), QStringLiteral("电子发票"), QString(),
                     {testmail::Part{"application/xml",
                                     {},
                                     "attachment; filename=\""
                                         + testmail::Rfc2047(QStringLiteral("发票%1.xml").arg(i), "GBK") + "\"",
                                     MakeEInvoiceXml(SampleEInvoice(700 + i, false, true))}})));
    ASSERT_TRUE(
        testmail::Deliver(box, testmail::Message(QStringLiteral("平台 <p@example.com>"), QStringLiteral("发票下载"),
                                                 QStringLiteral("下载发票：https://fp.example.com/d/1"), {})));
    // The password is saved through EncodePsd, and the port is the server's plain POP3 port offset
    // by PortBase.
    const QString ini = db->folder() + QStringLiteral("SysConfig.ini");
    ASSERT_TRUE(
        SaveIniValue(ini, QStringLiteral("BuyerInfo"), QStringLiteral("GouFPOP3"), QStringLiteral("localhost")));
    ASSERT_TRUE(SaveIniValue(ini, QStringLiteral("BuyerInfo"), QStringLiteral("GouFPop3Port"),
                             QString::number(testmail::PortBase() + 110)));
    ASSERT_TRUE(SaveIniValue(ini, QStringLiteral("BuyerInfo"), QStringLiteral("GouFMailUser"), box));
    ASSERT_TRUE(SaveIniValue(ini, QStringLiteral("BuyerInfo"), QStringLiteral("GouFMailPsd"),
                             EncodePsd(testmail::Password(box))));
    // Points the mail client at the test server's certificate authority; it is cleared again at
    // the end of the test.
    qputenv("FPRZ_MAIL_CA_FILE", testmail::CaFile().toLocal8Bit());

    TReceiveFrm window(db->conn(), ReceivedFolder(db->conn()), &ReadEInvoice);
    window.show();
    auto* automatic = window.findChild<QCheckBox*>(QStringLiteral("AutoMailCheck"));
    ASSERT_NE(automatic, nullptr);
    EXPECT_FALSE(automatic->isChecked());  // off until chosen
    auto* button = window.findChild<QPushButton*>(QStringLiteral("ReceiveMailButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("ResultList"));
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_TRUE(list->item(0, TReceiveFrm::colSource)->text().startsWith(QStringLiteral("邮件：开票平台")));
    EXPECT_EQ(list->item(0, TReceiveFrm::colResult)->text(), ReceiveResultText(ReceiveResult::Imported));
    auto* links = window.findChild<QListWidget*>(QStringLiteral("LinkMessages"));
    // The link-only message appears in the link list, not as a result row, so the table holds only
    // the three invoices.
    ASSERT_EQ(links->count(), 1);
    EXPECT_TRUE(links->item(0)->text().contains(QStringLiteral("https://fp.example.com/d/1")));
    EXPECT_EQ(window.totals().imported, 3);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM InvoiceMaster WHERE FStatus = 0")).toInt(), 3);

    // Again: nothing new, nothing twice.
    QTest::mouseClick(button, Qt::LeftButton);
    // Messages already read are not fetched again, so the table keeps its three rows.
    EXPECT_EQ(list->rowCount(), 3);

    // The automatic check is remembered in the settings.
    automatic->setChecked(true);
    // Ticking the box must write a nonzero interval under the Receive section.
    EXPECT_NE(
        ReadIniValue(ini, QStringLiteral("Receive"), QString::fromLatin1(MailReceivePanel::IntervalKey), {}).toInt(),
        0);
    qunsetenv("FPRZ_MAIL_CA_FILE");
}

INSTANTIATE_TEST_SUITE_P(Backends, MailReceivePanelTest,
                         ::testing::Values(TestBackend::SQLite, TestBackend::PostgreSQL), BackendName);

}  // namespace
