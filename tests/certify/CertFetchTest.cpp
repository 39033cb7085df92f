// Fetching the certification results from the certification database.

#include "CertFixture.h"

#include <QElapsedTimer>

#include "browse/InvoiceListModel.h"
#include "certify/CertFetch.h"
#include "certify/CertSend.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/InvoiceStatus.h"

namespace {

TEST(CertResultTest, ResultCodesInByteOrder)
{
    const struct {
        const char* rzjg;
        int status;
    } cases[] = {{"0", isCertified}, {"1", isFailed}, {"9", isFailed}, {"00", isFailed}, {"89", isFailed},
                 {"12", isFailed},   {"90", -1},      {"99", -1},      {"", -1},         {"A1", -1},
                 {"-1", -1},         {" 0", -1},      {"0 ", isFailed}};
    for (const auto& c : cases)
        EXPECT_EQ(CertResultStatus(QString::fromLatin1(c.rzjg)), c.status) << '"' << c.rzjg << '"';
}

class FetchTest : public CertTest {};

TEST_F(FetchTest, EveryResultClassAndInvoicesTheListDoesNotShow)
{
    const struct {
        const char* rzjg;  // nullptr: no record
        int status;
    } cases[] = {{"0", isCertified},   {"1", isFailed},        {"9", isFailed},      {"00", isFailed},
                 {"89", isFailed},     {"90", isCertifying},   {"99", isCertifying}, {"", isCertifying},
                 {"A1", isCertifying}, {nullptr, isCertifying}};
    QStringList keys;
    int n = 0;
    for (const auto& c : cases) {
        // Half of them received last year: the list of this month does not show them.
        const auto inv = add(QStringLiteral("3200194130"), QStringLiteral("%1").arg(++n, 8, 10, QChar(u'0')),
                             isCertifying, [&](DemoDb::Invoice& i) {
                                 if (n % 2)
                                     i.reciveTime = i.reciveTime.addYears(-1);
                             });
        if (c.rzjg)
            record(inv, QString::fromLatin1(c.rzjg));
        keys << inv.indexId();
    }
    // Decided already (by hand): neither fetched nor marked again.
    const auto other = add(QStringLiteral("3200194130"), QStringLiteral("99999999"), isCertified);
    record(other, QStringLiteral("1"));

    TInvoiceCheckfrm w(nullptr);
    w.findChild<QWidget*>(QStringLiteral("RadioButton3"))->setProperty("checked", true);
    w.BitBtn4Click();
    const int listed = w.listModel()->rowCount();
    EXPECT_EQ(listed, 5);
    w.BitBtn3Click();
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(status(keys[i]), cases[i].status) << '"' << (cases[i].rzjg ? cases[i].rzjg : "<none>") << '"';
    EXPECT_EQ(status(other.indexId()), isCertified) << "only invoices in status 2 are fetched";
    // The list is not queried again: it still shows what it showed.
    ASSERT_EQ(w.listModel()->rowCount(), listed);
    for (const ListRow& r : w.listModel()->list().rows)
        EXPECT_EQ(r.cells[colStatus], QStringLiteral("正认证"));

    // A second run changes nothing more.
    w.BitBtn3Click();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(status(keys[i]), cases[i].status);
}

// The box names the failure and, on its second line, the engine's cause, so
// a missing file and a read-only one read differently.
TEST_F(FetchTest, ConnectionFailureShowsTheBoxWithTheEnginesCauseAndChangesNothing)
{
    const auto a = add(QStringLiteral("3200194130"), QStringLiteral("00000001"), isCertifying);
    record(a, QStringLiteral("0"));
    ScratchMount readOnly;
    QString why;
    if (!readOnly.mount(4096, &why))
        GTEST_SKIP() << why.toStdString();
    const QString onReadOnly = readOnly.path() + QStringLiteral("/Kv_wsrz.gdb");
    ASSERT_TRUE(QFile::copy(certPath, onReadOnly));
    ASSERT_TRUE(readOnly.setReadOnly(true));
    const struct {
        QString path;
        const char* cause;  // in the engine's message
    } cases[] = {
        {db->folder() + QStringLiteral("missing.gdb"), "No such file"},
        {onReadOnly, "no permission for read-write access"},
    };
    QStringList causes;
    for (const auto& c : cases) {
        dialogs.clear();
        BuyerInfo.RenZhenDb = c.path;
        TInvoiceCheckfrm w(nullptr);
        w.BitBtn3Click();
        ASSERT_EQ(dialogs.shown().size(), 1) << c.path.toStdString();
        const QStringList lines = dialogs.shown()[0].text.split(u'\n');
        ASSERT_GE(lines.size(), 2) << lines.join(" | ").toStdString();
        EXPECT_EQ(lines[0], QString::fromUtf8(CertConnectFailedText));
        EXPECT_TRUE(lines.mid(1).join(u'\n').contains(QLatin1String(c.cause))) << lines.join(" | ").toStdString();
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("错误"));
        EXPECT_EQ(dialogs.shown()[0].parent, &w);
        causes << lines.mid(1).join(u'\n');
    }
    EXPECT_NE(causes[0], causes[1]);
    EXPECT_EQ(status(a.indexId()), isCertifying);
}

// An invoice whose number or code the certification database's character
// set cannot hold cannot be there: it is skipped, the invoices after it are
// still fetched, and the closing box says how many were skipped and why,
// naming 20 of them and then "等".
TEST_F(FetchTest, InvoiceTheCertificationDatabaseCannotHoldIsSkippedNamedTheRestFetched)
{
    QStringList odd;
    odd << add(QStringLiteral("32001941\uE000"), QStringLiteral("00000001"), isCertifying).invNumber;
    for (int i = 1; i <= 20; ++i)
        odd << add(QStringLiteral("3200194130"), QStringLiteral("镕%1").arg(i, 7, 10, QChar(u'0')), isCertifying)
                   .invNumber;
    QStringList keys;
    for (int i = 2; i <= 201; ++i) {  // more than one lookup batch
        const auto inv =
            add(QStringLiteral("3200194130"), QStringLiteral("%1").arg(i, 8, 10, QChar(u'0')), isCertifying);
        record(inv, i % 2 ? QStringLiteral("1") : QStringLiteral("0"));
        keys << inv.indexId();
    }
    TInvoiceCheckfrm w(nullptr);
    w.BitBtn3Click();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(status(keys[i]), i % 2 ? isFailed : isCertified) << keys[i].toStdString();
    EXPECT_EQ(db->scalar("select count(*) from InvoiceMaster where FStatus = 2").toInt(), 21);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("提示"));
    const QString text = dialogs.shown()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("21 张发票的发票代码或号码含有认证软件数据库不能保存的文字，"
                                               "无法在认证软件中查到，仍为正认证：")))
        << text.toStdString();
    // The first 20 in the order of the invoice database, then "等".
    EXPECT_TRUE(text.endsWith(u'：' + odd.mid(0, 20).join(QStringLiteral("、")) + QStringLiteral(" 等。")))
        << text.toStdString();
}

// The certification program, another process, certifies two invoices in one
// transaction while the window's connection stays open: a fetch during that
// transaction sees neither result and does not wait; after its commit the
// next fetch sees both.
TEST_F(FetchTest, FetchSeesAnotherProcessesTransactionWholeOrNotAtAll)
{
    const auto a = add(QStringLiteral("3200194130"), QStringLiteral("00000001"), isCertifying);
    const auto b = add(QStringLiteral("3200194130"), QStringLiteral("00000002"), isCertifying);
    record(a, QStringLiteral("99"));
    record(b, QStringLiteral("99"));
    CertDbSession session;
    FetchOutcome first = FetchCertificationResults(nullptr, session, certPath);
    EXPECT_EQ(first.read, 2);
    EXPECT_EQ(first.certified + first.failed, 0);

    QProcess other;
    other.start(QStringLiteral("isql-fb"),
                {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), certPath});
    ASSERT_TRUE(other.waitForStarted());
    other.write("set autoddl off;\nupdate TAB_FWSK_RZ set RZJG = '0' where FPHM = '00000001';\n"
                "update TAB_FWSK_RZ set RZJG = '3' where FPHM = '00000002';\n"
                "select 'updated' from rdb$database;\n");
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (!out.contains("updated") && t.elapsed() < 30000) {
        other.waitForReadyRead(1000);
        out += other.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("updated")) << out.toStdString();

    t.restart();
    const FetchOutcome during = FetchCertificationResults(nullptr, session, certPath);
    EXPECT_LT(t.elapsed(), 5000) << "the fetch does not wait for the other transaction";
    EXPECT_EQ(during.certified + during.failed, 0);
    EXPECT_EQ(status(a.indexId()), isCertifying);
    EXPECT_EQ(status(b.indexId()), isCertifying);

    other.write("commit;\nselect 'committed' from rdb$database;\n");
    t.restart();
    while (!out.contains("committed") && t.elapsed() < 30000) {
        other.waitForReadyRead(1000);
        out += other.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("committed")) << out.toStdString();
    const FetchOutcome after = FetchCertificationResults(nullptr, session, certPath);
    EXPECT_EQ(after.certified, 1);
    EXPECT_EQ(after.failed, 1);
    EXPECT_EQ(status(a.indexId()), isCertified);
    EXPECT_EQ(status(b.indexId()), isFailed);
    other.closeWriteChannel();
    other.waitForFinished(30000);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// One invoice's road (matched, sent, decided in the certification program,
// fetched) ends alike whether the certification program defines its text
// columns as varchar or as blank-padded char(n).
TEST_F(FetchTest, RoadOfOneInvoiceOnVaryingAndFixedWidthColumns)
{
    const struct {
        CertDemoDb::TextColumns columns;
        const char* rzjg;
        int status;
    } cases[] = {
        {CertDemoDb::TextColumns::Varying, "0", isCertified},
        {CertDemoDb::TextColumns::Varying, "1", isFailed},
        {CertDemoDb::TextColumns::Fixed, "0", isCertified},
        {CertDemoDb::TextColumns::Fixed, "1", isFailed},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.columns == CertDemoDb::TextColumns::Fixed ? "char " : "varchar ")
                                        << c.rzjg);
        const QString path = db->folder() + QStringLiteral("road%1.gdb").arg(++n);
        ASSERT_TRUE(CertDemoDb::create(path, {QString::fromLatin1(kQybm), QString::fromLatin1(kOurTaxId)}, {}, nullptr,
                                       c.columns));
        BuyerInfo.RenZhenDb = path;
        const auto inv = add(QStringLiteral("3200194130"), QStringLiteral("%1").arg(n, 8, 10, QChar(u'0')), isMatched);
        dialogs.clear();
        TInvoiceCheckfrm w(nullptr);
        w.findChild<QWidget*>(QStringLiteral("RadioButton2"))->setProperty("checked", true);
        w.BitBtn4Click();
        for (int r = 0; r < w.listModel()->rowCount(); ++r)
            w.listModel()->setChecked(r, w.listModel()->list().rows[r].cells[colIndexId] == inv.indexId());
        w.BitBtn2Click();
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(SendSuccessText)});
        EXPECT_EQ(status(inv.indexId()), isCertifying);

        FbDatabase program;
        FbConnectParams p;
        p.database = path;
        ASSERT_TRUE(program.open(p));
        EXPECT_EQ(CertDemoDb::setResult(program, inv.invCode, inv.invNumber, QString::fromLatin1(c.rzjg)), 1);
        program.close();
        w.BitBtn3Click();
        EXPECT_EQ(status(inv.indexId()), c.status);
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(SendSuccessText)}) << "the fetch shows nothing";
    }
}

}  // namespace
