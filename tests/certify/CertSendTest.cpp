// Sending matched invoices into the certification database, through the
// certification window's button and the logic beside it.

#include "CertFixture.h"

#include <QProcess>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <csignal>

#include "browse/InvoiceListModel.h"
#include "certify/CertSend.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/Paths.h"
#include "common/StatusHistory.h"

namespace {

// Drives the send of checked, matched invoices from the certification window into the
// certification database, and the marking that follows it. SendTest adds to CertTest a
// RecordingShell that SetUp installs and TearDown removes, so that tests can see which files a
// send opens. windowWith lists the invoices with BitBtn4Click and checks the given keys. field and
// presentInCert read and seed TAB_FWSK_RZ. Most tests press BitBtn2Click (send) or BitBtn3Click
// (fetch), then compare the dialogs shown, records(), invoice statuses and SendError.log. Other
// tests call SplitCipher, DeriveCertRecord, AppendSendError and SendCheckedInvoices directly, the
// last in a child run of this binary.
class SendTest : public CertTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because it prepares the databases and the dialog recorder that
        // every test here reads.
        CertTest::SetUp();
        // After a fatal failure in the base SetUp, gtest skips the test body, so the shell is not
        // installed for a fixture that will not run.
        if (HasFatalFailure())
            return;
        // From here on, shell.opened collects the files the send asks the shell to open, and tests
        // compare that list with the log path.
        ShellServices::setInstance(&shell);
    }
    void TearDown() override
    {
        // The global instance is cleared before the base TearDown because shell is a member and
        // dies with the fixture.
        ShellServices::setInstance(nullptr);
        CertTest::TearDown();
    }

    // The window listing the matched invoices, with the given keys checked.
    std::unique_ptr<TInvoiceCheckfrm> windowWith(const QStringList& checked, int radio = 2)
    {
        // Each call builds a fresh window with no parent, and the unique_ptr owns it for the
        // caller.
        auto w = std::make_unique<TInvoiceCheckfrm>(nullptr);
        // The radio button is found by object name as RadioButton<radio>, and it is set before
        // BitBtn4Click runs the listing. Every caller here keeps the default of 2.
        child<QRadioButton>(w.get(), qPrintable(QStringLiteral("RadioButton%1").arg(radio)))->setChecked(true);
        // BitBtn4Click fills listModel(), which check then walks row by row.
        w->BitBtn4Click();
        check(*w, checked);
        return w;
    }
    static void check(TInvoiceCheckfrm& w, const QStringList& keys)
    {
        InvoiceListModel* m = w.listModel();
        // Each row is set explicitly to checked or unchecked, so calling check again on a window
        // after a send replaces the earlier choice rather than adding to it. For example, rows a
        // and b with keys {a} leave a checked and b unchecked, and empty keys uncheck every row.
        for (int r = 0; r < m->rowCount(); ++r)
            m->setChecked(r, keys.contains(m->list().rows[r].cells[colIndexId]));
    }
    QString field(const QString& number, const QString& column)
    {
        // The column name is pasted into the SQL text, while the invoice number is bound as :n.
        // The value comes back under the alias V for the cert helper.
        return cert(QStringLiteral("select %1 as V from TAB_FWSK_RZ where FPHM=:n").arg(column), {{":n", number}});
    }
    // Stores a record as the certification program holds it already.
    void presentInCert(const DemoDb::Invoice& inv)
    {
        // The record is inserted with isql, carrying only the sale tax id, code, number and RZJG
        // 99. That is enough for the send to find the invoice present, count it as a duplicate and
        // log it.
        const QString out =
            isql(QStringLiteral("insert into TAB_FWSK_RZ(XHFNSRDJH,FPLB,FPHM,RZJG) values('%1','%2','%3','99');\n"
                                "commit;\n")
                     .arg(inv.saleTaxId, inv.invCode, inv.invNumber));
        // isql reports script errors in its output, so any "failed" there stops the helper and
        // prints the whole output.
        ASSERT_FALSE(out.contains(QStringLiteral("failed"))) << out.toStdString();
    }
    // The shell is installed as the process-wide instance for the length of each SendTest test.
    RecordingShell shell;
};

TEST_F(SendTest, GuardsStopBeforeAnythingIsWritten)
{
    // Invoice a passes every guard. Invoice b is certifying, so checking it trips the status
    // guard.
    const auto a = add("3200194130", "00000001", isMatched);
    const auto b = add("3200194130", "00000002", isCertifying);
    // Each case sets which keys are checked, whether the list is filled at all, the certification
    // database path, and the one box expected with its caption.
    struct Case {
        QStringList checked;
        bool listed;
        QString certDb;
        QString text;
        QString caption;
    } cases[] = {
        {{}, false, certPath, QStringLiteral("请先查询发票数据，再做处理!"), QStringLiteral("提示")},
        {{}, true, certPath, QStringLiteral("请先选中发票数据，再做处理!"), QStringLiteral("提示")},
        {{a.indexId(), b.indexId()}, true, certPath, QString::fromUtf8(SendNotMatchedText), QStringLiteral("提示")},
        {{a.indexId()},
         true,
         db->folder() + QStringLiteral("nosuch/Kv_wsrz.gdb"),
         QString::fromUtf8(CertDbMissingText),
         QStringLiteral("警告")},
        {{a.indexId()},
         true,
         QStringLiteral("Kv_wsrz.gdb"),
         QString::fromUtf8(CertDbNoFolderText),
         QStringLiteral("警告")},
        {{a.indexId()},
         true,
         db->folder() + QStringLiteral("invoice.db"),
         QString::fromUtf8(CertConnectFailedText),
         QStringLiteral("错误")},
    };
    // A bare file name found in the current folder.
    const QString cwd = QDir::currentPath();
    // The current folder is moved so that the bare name Kv_wsrz.gdb resolves to an existing file.
    // The refusal in that case therefore comes from the missing folder part, not from a missing
    // file.
    QDir::setCurrent(db->folder() + QStringLiteral("认证软件/database"));
    for (const Case& c : cases) {
        dialogs.clear();
        // The send reads the certification database path from BuyerInfo.RenZhenDb, which each case
        // overwrites.
        BuyerInfo.RenZhenDb = c.certDb;
        // Every invoice listed (the status guard needs one of another status).
        auto w = std::make_unique<TInvoiceCheckfrm>(nullptr);
        // With listed false the model stays empty, which gives the first case's message.
        if (c.listed)
            w->listModel()->setRows(std::move(listOf(c.checked).rows));
        w->BitBtn2Click();
        // Exactly one box per case shows that the first failing guard ends the click.
        ASSERT_EQ(dialogs.shown().size(), 1) << c.text.toStdString() << dialogs.texts().join(" | ").toStdString();
        // Only the first line is compared, because after a failed connect the engine's cause may
        // be appended on further lines.
        EXPECT_EQ(dialogs.shown()[0].text.split(u'\n').first(), c.text) << "the engine's cause may follow";
        EXPECT_EQ(dialogs.shown()[0].caption, c.caption);
        EXPECT_EQ(dialogs.shown()[0].parent, w.get());
    }
    // The working folder is restored before the checks that everything stayed untouched.
    QDir::setCurrent(cwd);
    // After all six cases there are no records, a is still matched, no log exists and nothing was
    // opened, so every guard acts before any write.
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(status(a.indexId()), isMatched);
    EXPECT_FALSE(QFile::exists(AppPath + QStringLiteral("SendError.log")));
    EXPECT_TRUE(shell.opened.isEmpty());
}

TEST_F(SendTest, DuplicateIsLoggedAndMarkedOthersInsertedWithTheirValues)
{
    const auto a = add("3200194130", "00000001", isMatched);
    // Invoice b carries values that are checked column by column after the send, including four
    // 28-character cipher parts, one per MIWEN column.
    const auto b = add("3200194130", "00000002", isMatched, [](DemoDb::Invoice& i) {
        i.date = QStringLiteral("20260105");
        i.noTaxSum = 1000.5;
        i.tax = 130.07;
        i.mm1 = QString(28, u'A');
        i.mm2 = QString(28, u'B');
        i.mm3 = QString(28, u'C');
        i.mm4 = QString(28, u'D');
    });
    const auto c = add("3200194130", "00000003", isMatched);
    const auto unchecked = add("3200194130", "00000004", isMatched);
    // Invoice a already sits in the certification database, so the send reports it as a duplicate
    // and logs it instead of inserting it again.
    presentInCert(a);

    auto w = windowWith({a.indexId(), b.indexId(), c.indexId()});
    w->BitBtn2Click();

    // Of the three checked invoices, two are sent and one is a duplicate. The last line points the
    // user at the log.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("已发送 2 张发票。\n"
                                                          "1 张发票认证软件中已经存在，没有重复发送。\n"
                                                          "没有发送的发票已记入错误日志 SendError.log。")});
    // There are three records: the one seeded for a, plus b and c inserted by the send.
    EXPECT_EQ(records(), 3);
    // The duplicate a is marked certifying too, since being present in the certification database
    // is what the marking follows.
    for (const auto& inv : {a, b, c})
        EXPECT_EQ(status(inv.indexId()), isCertifying) << inv.invNumber.toStdString();
    EXPECT_EQ(status(unchecked.indexId()), isMatched);
    // After the send the window lists again, so only the unchecked invoice is left as matched.
    EXPECT_EQ(w->listModel()->rowCount(), 1) << "queried again: only the unchecked one is still matched";

    const QString log = logText();
    // The log opens with a section header line ending in CRLF. Each entry is written as
    // "<time>=<number><text>", so counting '=' counts entries, and here there is one.
    EXPECT_TRUE(log.startsWith(QStringLiteral("[错误]\r\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("=00000001该发票号码认证软件中已经存在!"))) << log.toStdString();
    EXPECT_EQ(log.count(u'='), 1);
    // Because an invoice was logged, the shell is asked to open the log exactly once.
    EXPECT_EQ(shell.opened, QStringList{AppPath + QStringLiteral("SendError.log")});

    // The expected values show how a row maps to columns. Date 20260105 becomes KPRQ at midnight,
    // NIAN 2026, YUE 01 and RI 05. The amounts 1000.5 and 130.07 go through unchanged. mm1 to mm4
    // fill MIWEN1 to MIWEN4. RZJG, RZXLH, RZFS and FPLX are fixed values.
    const struct {
        const char* column;
        QString value;
    } expected[] = {
        {"QYBM", QString::fromLatin1(kQybm)},   {"NSRDJH", QString::fromLatin1(kOurTaxId)},
        {"FPLB", QStringLiteral("3200194130")}, {"KPRQ", QStringLiteral("2026-01-05 00:00:00")},
        {"NIAN", QStringLiteral("2026")},       {"YUE", QStringLiteral("01")},
        {"RI", QStringLiteral("05")},           {"XHFNSRDJH", b.saleTaxId},
        {"JE", QStringLiteral("1000.5")},       {"SE", QStringLiteral("130.07")},
        {"MIWEN1", QString(28, u'A')},          {"MIWEN4", QString(28, u'D')},
        {"RZJG", QStringLiteral("99")},         {"RZXLH", QStringLiteral("0")},
        {"RZFS", QStringLiteral("3")},          {"FPLX", QStringLiteral("ZY")},
    };
    for (const auto& e : expected)
        EXPECT_EQ(field(b.invNumber, QLatin1String(e.column)), e.value) << e.column;
    // LRSJ holds the time of entry. It is compared with the current time with two minutes' slack
    // for slow runs.
    const QDateTime entered = QDateTime::fromString(field(b.invNumber, QStringLiteral("LRSJ")), Qt::ISODate);
    EXPECT_LE(qAbs(entered.secsTo(QDateTime::currentDateTime())), 120);
}

TEST_F(SendTest, BuyerTaxIdMustMatchExactlyAndRefusedOnesAreNotMarked)
{
    const auto ours = add("3200194130", "00000001", isMatched);
    // This buyer tax id differs from the enterprise's only in letter case.
    const auto lower =
        add("3200194130", "00000002", isMatched, [](DemoDb::Invoice& i) { i.custTaxId = i.custTaxId.toLower(); });
    // This buyer tax id differs only by a trailing space. Both variants must be refused, because
    // the comparison is exact.
    const auto blank = add("3200194130", "00000003", isMatched, [](DemoDb::Invoice& i) { i.custTaxId += u' '; });

    auto w = windowWith({ours.indexId(), lower.indexId(), blank.indexId()});
    w->BitBtn2Click();
    // The refusal names the enterprise's tax id and lower's buyer id. "等" follows because blank's
    // differing id was refused too.
    const QString ids = QStringLiteral("认证软件数据库中的企业税号为“%1”，这些发票的购方税号为“%2”等。\n")
                            .arg(QString::fromLatin1(kOurTaxId), lower.custTaxId);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("已发送 1 张发票。\n"
                                                          "2 张发票不是开给我公司的发票，没有发送。\n")
                                           + ids + QStringLiteral("没有发送的发票已记入错误日志 SendError.log。")});
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(status(ours.indexId()), isCertifying);
    // A refused invoice was never written, so marking it would wait for a result that cannot come.
    EXPECT_EQ(status(lower.indexId()), isMatched) << "nothing sent, so no result would ever come back";
    EXPECT_EQ(status(blank.indexId()), isMatched);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("00000002该发票号码不是开给我公司的发票!"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("00000003该发票号码不是开给我公司的发票!"))) << log.toStdString();

    // Only refused ones left: no success box, and the log opens.
    dialogs.clear();
    shell.opened.clear();
    check(*w, {lower.indexId(), blank.indexId()});
    w->BitBtn2Click();
    // With nothing sent, the box has no sent-count line and starts with the refusal.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("2 张发票不是开给我公司的发票，没有发送。\n") + ids
                                           + QStringLiteral("没有发送的发票已记入错误日志 SendError.log。")});
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(status(lower.indexId()), isMatched);
    EXPECT_EQ(shell.opened, QStringList{AppPath + QStringLiteral("SendError.log")});
    // There are four entries: the two from the first send and the two refusals appended now, so
    // the log is appended to and not rewritten.
    EXPECT_EQ(logText().count(u'='), 4) << "earlier entries stay";
}

// The settings' 纳税人税号 takes no part in the send: each invoice's buyer
// tax id against the enterprise's decides, as written. When invoices are
// refused as not issued to the company, the summary names the tax ids that
// tell why: the enterprise's, the refused invoices' (the most frequent,
// "等" when there are others) and the settings' when it differs from both.
TEST_F(SendTest, SettingsTaxIdTakesNoPartTheRefusalNamesTheTaxIds)
{
    // kOurTaxId is the enterprise tax id that the fixture's certification database holds.
    const QString ours = QString::fromLatin1(kOurTaxId);
    // This tax id never matches the enterprise's, so invoices bought under it are refused.
    const QString other = QStringLiteral("91110000600000000X");
    const struct {
        QString settings;
        bool enterpriseRows;
        QStringList buyers;  // one invoice each
        QString text;        // the box
    } cases[] = {
        {ours.toLower(), true, {ours}, QString::fromUtf8(SendSuccessText)},
        {ours + u' ', true, {ours}, QString::fromUtf8(SendSuccessText)},
        {QString(), true, {ours, ours}, QString::fromUtf8(SendSuccessText)},
        {other,
         true,
         {ours, other, other},
         QStringLiteral("已发送 1 张发票。\n2 张发票不是开给我公司的发票，没有发送。\n"
                        "认证软件数据库中的企业税号为“%1”，这些发票的购方税号为“%2”。\n"
                        "没有发送的发票已记入错误日志 SendError.log。")
             .arg(ours, other)},
        {QString(),
         true,
         {other, QStringLiteral("91110000700000000Y"), other},
         QStringLiteral("3 张发票不是开给我公司的发票，没有发送。\n"
                        "认证软件数据库中的企业税号为“%1”，这些发票的购方税号为“%2”等。"
                        "系统设置中的纳税人税号为（空）。\n"
                        "没有发送的发票已记入错误日志 SendError.log。")
             .arg(ours, other)},
        // An enterprise table without rows refuses every row.
        {ours,
         false,
         {ours},
         QStringLiteral("1 张发票不是开给我公司的发票，没有发送。\n"
                        "认证软件数据库中的企业税号为（空），这些发票的购方税号为“%1”。\n"
                        "没有发送的发票已记入错误日志 SendError.log。")
             .arg(ours)},
    };
    // n runs across all cases so that invoice numbers stay unique in the shared invoice database.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Deleting the enterprise rows is not undone, so the case without enterprise rows has to
        // remain last in the table.
        if (!c.enterpriseRows)
            isql(QStringLiteral("delete from TAB_RPSB_QYBM;\ncommit;\n"));
        // Each case puts its own value into the settings' tax id before sending, to show that the
        // value makes no difference.
        BuyerInfo.GouFsh = c.settings;
        QStringList keys;
        int sendable = 0;
        for (const QString& buyer : c.buyers) {
            // Numbers are zero-padded to eight digits, so the first invoice is 00000001.
            keys << add("3200194130", QStringLiteral("%1").arg(++n, 8, 10, QChar(u'0')), isMatched,
                        [&](DemoDb::Invoice& i) { i.custTaxId = buyer; })
                        .indexId();
            // Only an exact buyer match against an existing enterprise row is inserted. For {ours,
            // other, other} this gives 1.
            sendable += c.enterpriseRows && buyer == ours ? 1 : 0;
        }
        // records() keeps growing across cases, so each case checks the growth from its own
        // starting count.
        const int before = records();
        dialogs.clear();
        auto w = windowWith(keys);
        w->BitBtn2Click();
        EXPECT_EQ(dialogs.texts(), QStringList{c.text});
        EXPECT_EQ(records(), before + sendable);
    }
    const QString log = logText();
    // Six refusals were logged: two, three and one from the last three cases. The first three
    // cases refuse nothing.
    EXPECT_EQ(log.count(QString::fromUtf8(LogNotOursText)), 6) << log.toStdString();
}

TEST(CertRecordTest, CipherQuartersByBytes)
{
    const struct {
        int length;
        int part;
    } cases[] = {{110, 27}, {112, 28}, {3, 0}, {0, 0}};
    for (const auto& c : cases) {
        QString cipher;
        // ASCII digits are one byte each, so byte and character counts agree in this input.
        for (int i = 0; i < c.length; ++i)
            cipher += QChar(u'0' + i % 10);
        const QStringList parts = SplitCipher(cipher);
        // The result always has four entries, even for an empty cipher.
        ASSERT_EQ(parts.size(), 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(parts[k], cipher.mid(k * c.part, c.part)) << c.length << " part " << k;
    }
}

TEST(CertRecordTest, DateAndAmountsOfARow)
{
    ListRow row;
    // The cells are sized to the full column count so that the column constants used below index
    // inside the list.
    row.cells = QStringList(InvoiceListColumnCount, QString());
    // Only the leading eight characters are read as yyyyMMdd, so the trailing "xx" is ignored. The
    // leap day 2024-02-29 becomes midnight UTC.
    row.cells[colDate] = QStringLiteral("20240229xx");
    row.cells[colAmount] = QStringLiteral("12.5");
    row.cells[colTax] = QStringLiteral("-1.25");
    const CertRecord r = DeriveCertRecord(row);
    EXPECT_EQ(r.KPRQ, QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(r.YUE, QStringLiteral("02"));
    EXPECT_DOUBLE_EQ(r.JE, 12.5);
    // A negative tax amount is accepted as is.
    EXPECT_DOUBLE_EQ(r.SE, -1.25);
    // An impossible day, a date too short and letters each throw ConversionError.
    for (const char* bad : {"20260230", "2026", "abcdefgh"}) {
        row.cells[colDate] = QLatin1String(bad);
        EXPECT_THROW(DeriveCertRecord(row), ConversionError) << bad;
    }
    row.cells[colDate] = QStringLiteral("20260101");
    // A tax amount written in words is not a number and throws as well.
    row.cells[colTax] = QStringLiteral("十二");
    EXPECT_THROW(DeriveCertRecord(row), ConversionError);
}

// A row that cannot be sent ends the send there. What went before it is in
// the certification database and marked; the box names the row, says what
// is wrong with it and how many went before; a second send after the mend
// completes. After every failure the invoices in the certification database
// are exactly those marked.
TEST_F(SendTest, RowThatCannotBeSentStopsTheSendAfterMarkingWhatWentBefore)
{
    // The script defines an exception and a before-insert trigger that raises it for one invoice
    // number. set term changes the statement terminator so that the trigger body's semicolons stay
    // inside it.
    const QString refuseTrigger =
        QStringLiteral("create exception refused 'engine refused';\ncommit;\nset term ^;\n"
                       "create trigger refuse for TAB_FWSK_RZ before insert as begin "
                       "if (new.FPHM = '%1') then exception refused; end^\nset term ;^\ncommit;\n");
    const struct {
        const char* name;
        // The spoil function damages the third row's list cells only, and trigger makes the engine
        // itself refuse that row.
        std::function<void(ListRow&)> spoil;  // the third row's cells
        bool trigger;                         // the engine refuses the third row
        QString reason;
    } cases[] = {
        {"date that names no day", [](ListRow& r) { r.cells[colDate] = QStringLiteral("20260230"); }, false,
         QStringLiteral("开票日期“20260230”不是有效的日期")},
        {"empty date", [](ListRow& r) { r.cells[colDate] = QString(); }, false, QStringLiteral("没有开票日期")},
        {"amount not a number", [](ListRow& r) { r.cells[colAmount] = QStringLiteral("12,5元"); }, false,
         QStringLiteral("金额“12,5元”不是数字")},
        {"tax not a number", [](ListRow& r) { r.cells[colTax] = QString(); }, false, QStringLiteral("税额“”不是数字")},
        {"text too long for its column", [](ListRow& r) { r.cells[colCipher] = QString(2000, u'8'); }, false,
         QStringLiteral("发票中有文字超过了认证软件数据库中对应字段的长度")},
        {"engine refuses the record", [](ListRow&) {}, true, QStringLiteral("认证软件数据库拒绝保存这张发票（")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own certification database, so records() starts from zero and a
        // trigger cannot outlive its case.
        certPath = db->folder() + QStringLiteral("stop%1.gdb").arg(++n);
        ASSERT_TRUE(
            CertDemoDb::create(certPath, {QString::fromLatin1(kQybm), QString::fromLatin1(kOurTaxId)}, {}, nullptr));
        BuyerInfo.RenZhenDb = certPath;
        // With n as two padded digits, each case gets its own invoice code, starting at
        // 3200194101.
        const QString code = QStringLiteral("32001941%1").arg(n, 2, 10, QChar(u'0'));
        const auto sent = add(code, "00000001", isMatched);
        const auto present = add(code, "00000002", isMatched);
        const auto bad = add(code, "00000003", isMatched);
        const auto after = add(code, "00000004", isMatched);
        // The second invoice is already present. Before the bad row, then, one is inserted and one
        // is found present, which gives the "2 before" count and one log entry.
        presentInCert(present);
        if (c.trigger) {
            ASSERT_FALSE(isql(refuseTrigger.arg(bad.invNumber)).contains(QStringLiteral("failed")));
        }
        const QStringList keys = {sent.indexId(), present.indexId(), bad.indexId(), after.indexId()};

        // Building the list by hand lets the bad row be spoiled in the list only. The invoice
        // database keeps good data, so the resend after the mend works from fresh rows.
        auto w = std::make_unique<TInvoiceCheckfrm>(nullptr);
        ListViewData list = listOf(keys);
        for (ListRow& r : list.rows)
            if (r.cells[colIndexId] == bad.indexId())
                c.spoil(r);
        w->listModel()->setRows(std::move(list.rows));
        dialogs.clear();
        shell.opened.clear();
        w->BitBtn2Click();

        ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(" | ").toStdString();
        const QString text = dialogs.shown()[0].text;
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("错误"));
        // The box names the stopping invoice by number, followed by its cause. In the trigger case
        // the expected text ends at "（", where the engine's message begins.
        EXPECT_TRUE(text.startsWith(QStringLiteral("发票号码 00000003 没有发送：") + c.reason)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("在它之前已有 2 张发票发送到认证软件"))) << text.toStdString();
        // Not even the trigger case may show the word Firebird in the box.
        EXPECT_FALSE(text.contains(QStringLiteral("Firebird"))) << "no engine text where the cause is known";
        EXPECT_EQ(status(sent.indexId()), isCertifying);
        EXPECT_EQ(status(present.indexId()), isCertifying);
        // The bad row and the one after it stay matched, because the send ended at the bad row.
        EXPECT_EQ(status(bad.indexId()), isMatched);
        EXPECT_EQ(status(after.indexId()), isMatched);
        // The two records are the seeded one for the second invoice and the one inserted for the
        // first.
        EXPECT_EQ(records(), 2);
        EXPECT_EQ(shell.opened, QStringList{SendErrorLogPath()}) << "the present one was logged";

        // Mended, the same rows again: the marked ones are found present.
        if (c.trigger)
            isql(QStringLiteral("drop trigger refuse;\ncommit;\n"));
        dialogs.clear();
        // The list is rebuilt from intact rows, and only rows whose status cell reads 已对票 are
        // checked, which are the bad row and the one after it.
        w->listModel()->setRows(std::move(listOf(keys).rows));
        for (int r = 0; r < w->listModel()->rowCount(); ++r)
            w->listModel()->setChecked(r, w->listModel()->list().rows[r].cells[colStatus] == QStringLiteral("已对票"));
        w->BitBtn2Click();
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(SendSuccessText)}) << "only the two left were checked";
        // Sending the two that were left brings the record count to four, and every invoice is now
        // certifying.
        EXPECT_EQ(records(), 4);
        for (const QString& key : keys)
            EXPECT_EQ(status(key), isCertifying) << key.toStdString();
    }
}

// The marking fails for one invoice (the invoice database refuses its
// update): the box says which invoice is in the certification database
// unmarked and that sending it again marks it; it does.
TEST_F(SendTest, FailedMarkingIsReportedAndASecondSendMarks)
{
    const auto a = add("3200194130", "00000001", isMatched);
    const auto b = add("3200194130", "00000002", isMatched);
    // The SQLite trigger aborts only b's update to status 2 with a disk-full message. Status 2 is
    // certifying, as the history rows in a later test show with 1>2.
    db->exec(QStringLiteral("create trigger nomark before update of FStatus on InvoiceMaster when new.FStatus = 2 "
                            "and old.FIndexId = '%1' begin select raise(abort, 'database or disk is full'); end")
                 .arg(b.indexId()));
    auto w = windowWith({a.indexId(), b.indexId()});
    w->BitBtn2Click();
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("错误"));
    const QStringList lines = dialogs.shown()[0].text.split(u'\n');
    ASSERT_EQ(lines.size(), 4) << lines.join(" | ").toStdString();
    // Both were inserted, so the count is 2 even though b's marking failed.
    EXPECT_EQ(lines[0], QStringLiteral("已发送 2 张发票。"));
    EXPECT_EQ(lines[1], QStringLiteral("以下 1 张发票已在认证软件数据库中，但没有标记为正认证：00000002。"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("原因：")) && lines[2].contains(QStringLiteral("disk is full")))
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("再次发送这些发票即可标记：它们会被认出已在认证软件中，并标记为正认证。"));
    EXPECT_EQ(status(a.indexId()), isCertifying);
    // b is in the certification database but still matched, which is the state the box describes.
    EXPECT_EQ(status(b.indexId()), isMatched);

    db->exec(QStringLiteral("drop trigger nomark"));
    dialogs.clear();
    // BitBtn4Click lists afresh, so that b, still matched, is there to be checked again.
    w->BitBtn4Click();
    check(*w, {b.indexId()});
    w->BitBtn2Click();
    // On the resend b is found present, so it is not inserted again but is marked, and the
    // duplicate goes to the log.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("1 张发票认证软件中已经存在，没有重复发送。\n"
                                                          "没有发送的发票已记入错误日志 SendError.log。")});
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(status(b.indexId()), isCertifying);
}

// The certification program holds the table (a reservation of its open
// transaction): the send waits the lock timeout, then stops at the row.
TEST_F(SendTest, LockHeldByTheCertificationProgramEndsTheWaitWithAClearMessage)
{
    const auto a = add("3200194130", "00000001", isMatched);
    // A one-second lock wait keeps the test short. It is set back to 5 right after the send.
    SetCertDbLockTimeout(1);
    QProcess program;
    // A separate isql-fb session plays the certification program and holds a reservation on the
    // table in its open transaction.
    program.start(QStringLiteral("isql-fb"),
                  {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), certPath});
    ASSERT_TRUE(program.waitForStarted());
    program.write("set transaction wait reserving TAB_FWSK_RZ for protected write;\n"
                  "select 'held' from rdb$database;\n");
    QByteArray out;
    // The loop waits up to about 30 seconds for the echo of "held", so the reservation is in place
    // before the send starts.
    for (int i = 0; i < 30 && !out.contains("held"); ++i) {
        program.waitForReadyRead(1000);
        out += program.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("held")) << out.toStdString();

    auto w = windowWith({a.indexId()});
    w->BitBtn2Click();
    // Committing ends the reservation, and closing stdin lets isql exit.
    program.write("commit;\n");
    program.closeWriteChannel();
    program.waitForFinished(30000);
    SetCertDbLockTimeout(5);

    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].text.startsWith(
        QStringLiteral("发票号码 00000001 没有发送：认证软件正占用认证软件数据库，等待 1 秒后仍被锁定。")))
        << dialogs.texts().join("").toStdString();
    // Nothing was inserted and a stays matched, so the lock stopped the row before any write.
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(status(a.indexId()), isMatched);
}

// A log that cannot be written (a full disk): the send and its marking
// stand, the box says the refusals are not logged, the log stays whole and
// is not opened.
TEST_F(SendTest, LogOnAFullDiskStaysWholeAndTheBoxSaysSo)
{
    ScratchMount disk;
    QString why;
    // The test is skipped when a small scratch filesystem cannot be mounted here, and why tells
    // the reason.
    if (!disk.mount(256, &why))
        GTEST_SKIP() << why.toStdString();
    const QString savedAppPath = AppPath;
    // With AppPath on the scratch disk, SendErrorLogPath and the send's log both land there.
    AppPath = disk.path() + u'/';
    // One entry is written before the disk is filled, so there is existing content for the test to
    // show stays whole.
    AppendSendError(QStringLiteral("00000009该发票号码认证软件中已经存在!"),
                    QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    QFile log(SendErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray before = log.readAll();
    log.close();
    // From here on, no write to the log can succeed.
    ASSERT_TRUE(disk.fill());

    const auto a = add("3200194130", "00000001", isMatched);
    const auto b = add("3200194130", "00000002", isMatched);
    presentInCert(a);
    auto w = windowWith({a.indexId(), b.indexId()});
    w->BitBtn2Click();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray after = log.readAll();
    log.close();
    // AppPath is restored before the checks, so a failing check does not leave it on the scratch
    // disk.
    AppPath = savedAppPath;

    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("错误"));
    const QStringList lines = dialogs.shown()[0].text.split(u'\n');
    // The box has three lines: the sent count, the duplicate count, and the log failure in place
    // of the usual log line.
    ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("已发送 1 张发票。"));
    EXPECT_EQ(lines[1], QStringLiteral("1 张发票认证软件中已经存在，没有重复发送。"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("错误日志 SendError.log 无法写入，没有发送的发票未能记入：")))
        << lines[2].toStdString();
    // The log's bytes are identical to the snapshot, so no partial entry was left behind.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(shell.opened.isEmpty());
    // The duplicate a and the inserted b are both marked, because the log failure does not undo
    // the send.
    EXPECT_EQ(status(a.indexId()), isCertifying);
    EXPECT_EQ(status(b.indexId()), isCertifying);
}

TEST_F(SendTest, TwoSendsShareOneConnectionAndAReplacedFileGetsANewOne)
{
    const auto a = add("3200194130", "00000001", isMatched);
    const auto b = add("3200194130", "00000002", isMatched);
    auto w = windowWith({a.indexId()});
    // current_connection identifies the attachment, so equal values across sends mean the same
    // connection was reused.
    const QString attachmentSql = QStringLiteral("select current_connection as V from rdb$database");
    w->BitBtn2Click();
    ASSERT_TRUE(w->certDb().IsConnected());
    const QString first = w->certDb().RunQuery(attachmentSql, {}, QStringLiteral("V"));
    // The read that RunQuery started is ended before the next send uses the session.
    w->certDb().EndReadTransaction();
    check(*w, {b.indexId()});
    w->BitBtn2Click();
    // The second send ran on the first send's attachment.
    EXPECT_EQ(w->certDb().RunQuery(attachmentSql, {}, QStringLiteral("V")), first);
    w->certDb().EndReadTransaction();
    EXPECT_EQ(records(), 2);
    EXPECT_EQ(dialogs.texts(), QStringList(2, QString::fromUtf8(SendSuccessText)));

    // The file removed while connected: the next send does not write into
    // the removed file; a new file at the same place is used afresh.
    ASSERT_TRUE(QFile::remove(certPath));
    const auto c = add("3200194130", "00000003", isMatched);
    dialogs.clear();
    w->BitBtn4Click();
    check(*w, {c.indexId()});
    w->BitBtn2Click();
    // The send reports the file missing instead of going on through the old attachment.
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(CertDbMissingText)});
    // A new, empty certification database is created at the same path.
    ASSERT_TRUE(CertDemoDb::create(certPath, {QString::fromLatin1(kQybm), QString::fromLatin1(kOurTaxId)}, {}));
    dialogs.clear();
    w->BitBtn2Click();
    EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(SendSuccessText)});
    // The new file holds one record, so the send attached to it afresh.
    EXPECT_EQ(records(), 1) << "the record went into the new file";
    EXPECT_EQ(status(c.indexId()), isCertifying);
}

// Text the certification database's character set cannot hold: a
// character GBK has and GB 2312 lacks, and codes GBK has that GB 2312 leaves
// unassigned (private use, small Roman numerals), which the engine would
// store as '?'.
TEST_F(SendTest, TextTheDatabaseCannotHoldIsRefusedWithALogEntry)
{
    const QString odd[] = {QStringLiteral("镕镕"), QStringLiteral("\uE000\uE001"), QStringLiteral("ⅰⅱ")};
    int n = 0;
    for (const QString& text : odd) {
        SCOPED_TRACE(text.toStdString());
        // The odd text goes into the second cipher part, which maps to MIWEN2.
        const auto a = add("3200194130", QStringLiteral("%1").arg(++n, 8, 10, QChar(u'0')), isMatched,
                           [&](DemoDb::Invoice& i) { i.mm2 = text; });
        // b has a different code, so it may reuse n as its number, and one invoice per round is
        // sent.
        const auto b = add("3200194131", QStringLiteral("%1").arg(n, 8, 10, QChar(u'0')), isMatched);
        dialogs.clear();
        auto w = windowWith({a.indexId(), b.indexId()});
        w->BitBtn2Click();
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("已发送 1 张发票。\n"
                                                              "1 张发票含有认证软件数据库不能保存的文字，没有发送。\n"
                                                              "没有发送的发票已记入错误日志 SendError.log。")});
        // One record is added per round, so after round n there are n records.
        EXPECT_EQ(records(), n);
        EXPECT_EQ(status(a.indexId()), isMatched);
        EXPECT_EQ(status(b.indexId()), isCertifying);
        // The log entry ties the invoice number to the text for content that cannot be stored.
        EXPECT_TRUE(logText().contains(a.invNumber + QString::fromUtf8(LogUnfitText)));
    }
}

// A fully digital invoice has no code and no cipher text, which the
// certification program certifies by: refused and counted, the rest sent.
TEST_F(SendTest, FullyDigitalInvoiceIsRefusedWithALogEntry)
{
    // The invoice has an empty code, a 20-digit number and no cipher parts.
    const auto digital = add("", "24312000000000000001", isMatched, [](DemoDb::Invoice& i) {
        i.mm1.clear();
        i.mm2.clear();
        i.mm3.clear();
        i.mm4.clear();
    });
    // An old-style invoice beside it is sent.
    const auto b = add("3200194131", "00000001", isMatched);
    // Both invoices are checked, so the refusal of one does not stop the other.
    auto w = windowWith({digital.indexId(), b.indexId()});
    w->BitBtn2Click();
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("已发送 1 张发票。\n"
                                         "1 张发票是数电发票（没有发票代码和密文），认证软件不能认证，没有发送。\n"
                                         "没有发送的发票已记入错误日志 SendError.log。")});
    EXPECT_EQ(records(), 1);
    EXPECT_EQ(status(digital.indexId()), isMatched);
    EXPECT_EQ(status(b.indexId()), isCertifying);
    // The log entry ties the invoice number to the text for a missing cipher.
    EXPECT_TRUE(logText().contains(digital.invNumber + QString::fromUtf8(LogNoCipherText)));
}

TEST_F(SendTest, LogKeepsEveryEntryOfOneSecondInGbk)
{
    // Both entries carry the same second, so neither may replace the other.
    const QDateTime when(QDate(2026, 12, 16), QTime(8, 5, 9));
    AppendSendError(QStringLiteral("00000001该发票号码认证软件中已经存在!"), when);
    AppendSendError(QStringLiteral("00000002该发票号码不是开给我公司的发票!"), when);
    QFile f(AppPath + QStringLiteral("SendError.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The expected bytes are GBK, with one header and CRLF line ends. Each time is written as
    // yyyyMMdd HH:mm:ss, followed by '=' and the entry.
    EXPECT_EQ(f.readAll(),
              Gbk::fromUnicode(QStringLiteral("[错误]\r\n"
                                              "20261216 08:05:09=00000001该发票号码认证软件中已经存在!\r\n"
                                              "20261216 08:05:09=00000002该发票号码不是开给我公司的发票!\r\n")));
}

// The invoice database stays locked by another program past the wait: the
// first marking fails, and the send stops there with one box, instead of
// sending every invoice and waiting once for each marking. The next fetch
// marks what was left.
TEST_F(SendTest, LockedInvoiceDatabaseStopsTheSendAtTheFirstMarking)
{
    const auto a = add("3200194130", "00000001", isMatched);
    const auto b = add("3200194130", "00000002", isMatched);
    const auto c = add("3200194130", "00000003", isMatched);
    // Found to keep the history when it was opened, before the lock.
    ASSERT_TRUE(db->database().keepsHistory());
    auto w = windowWith({a.indexId(), b.indexId(), c.indexId()});
    {
        // A second SQLite connection under its own name opens the same invoice.db.
        QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(db->folder() + QStringLiteral("invoice.db"));
        ASSERT_TRUE(locker.open());
        QSqlQuery hold(locker);
        // BEGIN IMMEDIATE takes the write lock, so the send's first marking waits and then fails
        // while the lock is held.
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        w->BitBtn2Click();
        // The lock is released only after the send has returned.
        ASSERT_TRUE(hold.exec(QStringLiteral("ROLLBACK")));
        hold.finish();
        locker.close();
    }
    // The scope above has already destroyed the QSqlDatabase and QSqlQuery. Qt requires no object
    // to use a connection when removeDatabase is called.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));

    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("错误"));
    const QStringList lines = dialogs.shown()[0].text.split(u'\n');
    // Five lines are expected. The first four are checked exactly.
    ASSERT_EQ(lines.size(), 5) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("已发送 1 张发票。"));
    EXPECT_EQ(lines[1], QStringLiteral("以下 1 张发票已在认证软件数据库中，但没有标记为正认证：00000001。"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("原因：")) && lines[2].contains(QStringLiteral("locked")))
        << lines[2].toStdString();
    // The send stopped after the first failed marking, so invoices b and c were never sent.
    EXPECT_EQ(lines[3], QStringLiteral("发送已停止，其余 2 张发票没有发送。"));
    // One record exists and all three invoices stay matched, including a, which is in the
    // certification database unmarked.
    EXPECT_EQ(records(), 1);
    for (const auto& inv : {a, b, c})
        EXPECT_EQ(status(inv.indexId()), isMatched);

    dialogs.clear();
    // A fetch finds a present and unmarked, and marks it, counting it as 已对票.
    w->BitBtn3Click();
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("认证软件数据库中已有 1 张发票尚未标记为正认证，现已标记（已对票 1 张）。")});
    EXPECT_EQ(status(a.indexId()), isCertifying);
    // b was never sent, so the fetch leaves it matched.
    EXPECT_EQ(status(b.indexId()), isMatched);
}

// Invoices the certification database holds while the invoice database
// shows them not yet being certified (the last markings undone by a power
// loss, or changed by hand since): the next send or fetch marks them, each
// from the status it has, with its history row, and the box counts each
// kind. What the certification database does not hold, and what is decided
// already, stays.
TEST_F(SendTest, InvoicesHeldUnmarkedAreMarkedByTheNextSendOrFetch)
{
    // The user id is what the history rows record in their FUserId column.
    CurUserId = QStringLiteral("clerk5");
    for (const bool byFetch : {false, true}) {
        SCOPED_TRACE(byFetch ? "fetch" : "send");
        // Each round uses its own code, so the certification records of the first round do not
        // match the second round's invoices.
        const QString code = byFetch ? QStringLiteral("3300000002") : QStringLiteral("3300000001");
        const auto matched = add(code, "00000001", isMatched);
        const auto fresh = add(code, "00000002", isNew);
        const auto held = add(code, "00000003", isHeld);
        const auto decided = add(code, "00000004", isCertified);
        const auto notThere = add(code, "00000005", isNew);
        const auto notThere2 = add(code, "00000006", isMatched);
        // Records are placed for four statuses. The two notThere invoices have none and so must
        // stay as they are.
        for (const auto& inv : {matched, fresh, held, decided})
            record(inv, QStringLiteral("99"));
        // Three are marked, one from each of matched, new and held. The certified one is left
        // alone.
        const QString line = QStringLiteral(
            "认证软件数据库中已有 3 张发票尚未标记为正认证，现已标记（已对票 1 张，新接收 1 张，调控中 1 张）。");
        dialogs.clear();
        if (byFetch) {
            TInvoiceCheckfrm w(nullptr);
            w.BitBtn3Click();
            EXPECT_EQ(dialogs.texts(), QStringList{line});
        } else {
            // The send round adds a new invoice to send, so its box leads with the sent line
            // before the marking line.
            const auto sent = add(code, "00000007", isMatched);
            auto w = windowWith({sent.indexId()});
            w->BitBtn2Click();
            EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("已发送 1 张发票。\n") + line});
            EXPECT_EQ(status(sent.indexId()), isCertifying);
        }
        const struct {
            QString key;
            int status;
            QString history;
        } expected[] = {
            {matched.indexId(), isCertifying, QStringLiteral("send 1>2 clerk5")},
            {fresh.indexId(), isCertifying, QStringLiteral("send 0>2 clerk5")},
            {held.indexId(), isCertifying, QStringLiteral("send 7>2 clerk5")},
            {decided.indexId(), isCertified, QString()},
            {notThere.indexId(), isNew, QString()},
            {notThere2.indexId(), isMatched, QString()},
        };
        for (const auto& e : expected) {
            EXPECT_EQ(status(e.key), e.status) << e.key.toStdString();
            const QString row =
                db->scalar(QStringLiteral("select FAction || ' ' || FOldStatus || '>' || FNewStatus || ' ' || FUserId "
                                          "from InvoiceStatusLog where FIndexId = :k"),
                           {{":k", e.key}})
                    .toString();
            EXPECT_EQ(row, e.history) << e.key.toStdString();
        }
        // Out of the way of the next round.
        db->exec(QStringLiteral("update InvoiceMaster set FStatus = 3"));
    }
    // The user id is cleared after both rounds so that later tests do not record clerk5.
    CurUserId.clear();
}

// Run by KilledSendStrandsAtMostTheInvoiceInFlight as a child process: sends
// every matched invoice of the invoice database in FPRZ_KILL_FOLDER into
// the certification database FPRZ_KILL_CERTDB and kills itself at
// FPRZ_KILL_POINT ("<point> <row>").
TEST(SendKillChild, DISABLED_SendsAndKillsItself)
{
    const QString folder = qEnvironmentVariable("FPRZ_KILL_FOLDER");
    // Without the folder variable this is a plain run outside the parent test, so it skips.
    if (folder.isEmpty())
        GTEST_SKIP() << "run by KilledSendStrandsAtMostTheInvoiceInFlight";
    // The point variable must hold the send point as a number, a space, then the row.
    const QStringList point = qEnvironmentVariable("FPRZ_KILL_POINT").split(u' ');
    ASSERT_EQ(point.size(), 2);
    DbConnection conn;
    // The child opens the parent's invoice database through the DataConnect.udl in that folder.
    conn.setConnectionString(QStringLiteral("FILE NAME=") + folder + QStringLiteral("DataConnect.udl"));
    ASSERT_TRUE(conn.open()) << conn.lastError().toStdString();
    // The shared connection and the program and app paths are pointed at the parent's folder, so
    // that the send and its log work on the parent's files.
    CommDBConn = &conn;
    SetProgramFolder(folder);
    AppPath = folder;
    InitSharedQueries();
    ScriptedDialogService dialogs;
    // Scripted dialogs keep any box from blocking the child.
    DialogService::setInstance(&dialogs);
    DbQuery q(&conn);
    // Status 1 is matched. Ordering by FIndexId gives each run the same row order, so the row
    // number in the point names the same invoice.
    q.setSql(QStringLiteral("select * from InvoiceMaster where FStatus = 1 order by FIndexId"));
    q.open();
    ListViewData list;
    list.captions = InvoiceListCaptions();
    list.rows = FetchInvoiceRows(q);
    q.close();
    for (ListRow& r : list.rows)
        r.checked = true;
    CertDbSession session;
    // The callback fires at each point of the walk, and SIGKILL, which cannot be caught, ends the
    // process with no cleanup at the chosen one.
    SendCheckedInvoices(nullptr, session, list, qEnvironmentVariable("FPRZ_KILL_CERTDB"), QString(),
                        [&](SendPoint p, int row) {
                            if (int(p) == point[0].toInt() && row == point[1].toInt())
                                std::raise(SIGKILL);
                        });
    // Reaching this line means the kill point never fired, and the parent then sees a normal exit.
    FAIL() << "the send ended without reaching its kill point";
}

// A send killed at each point of its walk strands at most the invoice in
// flight (in the certification database, still 已对票); the next send or
// fetch marks it, so that afterwards an invoice is in the certification
// database exactly when it is 正认证 or later.
TEST_F(SendTest, KilledSendStrandsAtMostTheInvoiceInFlight)
{
    const struct {
        SendPoint point;
        int row;
        int stranded;
        bool byFetch;
    } cases[] = {
        {SendPoint::Inserted, 1, 1, true},  {SendPoint::MarkWritten, 2, 1, false}, {SendPoint::Marked, 2, 0, true},
        {SendPoint::Inserted, 3, 1, false}, {SendPoint::MarkWritten, 1, 1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << int(c.point) << " row " << c.row);
        ++n;
        // The table is emptied so the child finds only this case's three matched invoices.
        db->exec(QStringLiteral("delete from InvoiceMaster"));
        certPath = db->folder() + QStringLiteral("kill%1.gdb").arg(n);
        ASSERT_TRUE(
            CertDemoDb::create(certPath, {QString::fromLatin1(kQybm), QString::fromLatin1(kOurTaxId)}, {}, nullptr));
        BuyerInfo.RenZhenDb = certPath;
        const QString code = QStringLiteral("33000000%1").arg(n, 2, 10, QChar(u'0'));
        QList<DemoDb::Invoice> invoices;
        for (int i = 1; i <= 3; ++i)
            invoices << add(code, QStringLiteral("%1").arg(i, 8, 10, QChar(u'0')), isMatched);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FPRZ_KILL_FOLDER"), db->folder());
        env.insert(QStringLiteral("FPRZ_KILL_CERTDB"), certPath);
        env.insert(QStringLiteral("FPRZ_KILL_POINT"), QStringLiteral("%1 %2").arg(int(c.point)).arg(c.row));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same binary, filtered to the disabled child test, which must be
        // enabled explicitly.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=SendKillChild.DISABLED_SendsAndKillsItself")});
        ASSERT_TRUE(child.waitForFinished(120000));
        // CrashExit shows that the kill fired.
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

        auto inCert = [&](const DemoDb::Invoice& inv) {
            return cert(QStringLiteral("select count(*) as V from TAB_FWSK_RZ where FPLB = :c and FPHM = :n"),
                        {{":c", inv.invCode}, {":n", inv.invNumber}})
                       .toInt()
                   > 0;
        };
        int stranded = 0;
        for (const auto& inv : invoices)
            stranded += inCert(inv) && status(inv.indexId()) == isMatched ? 1 : 0;
        EXPECT_EQ(stranded, c.stranded);

        dialogs.clear();
        if (c.byFetch) {
            TInvoiceCheckfrm w(nullptr);
            w.BitBtn3Click();
        } else {
            const auto later = add(code, "00000009", isMatched);
            invoices << later;
            auto w = windowWith({later.indexId()});
            w->BitBtn2Click();
        }
        // A box is checked only when something was stranded, since that is when marking has
        // something to report.
        if (c.stranded > 0) {
            ASSERT_EQ(dialogs.shown().size(), 1);
            EXPECT_TRUE(dialogs.shown()[0].text.contains(QStringLiteral("现已标记（已对票 %1 张）").arg(c.stranded)))
                << dialogs.texts().join(" | ").toStdString();
        }
        for (const auto& inv : invoices) {
            const int s = status(inv.indexId());
            // The invariant holds for every invoice: it is in the certification database exactly
            // when its status is certifying, certified or failed.
            EXPECT_EQ(inCert(inv), s == isCertifying || s == isCertified || s == isFailed)
                << inv.invNumber.toStdString() << " status " << s;
        }
    }
}

}  // namespace
