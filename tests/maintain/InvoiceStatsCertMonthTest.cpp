// The certification month of "发票统计": the latest certification still in
// force counts, once per invoice; invoices certified before the history
// are dated by the certification program's record (a real embedded
// Firebird database) or counted apart on a line of their own, which the
// window, the print and the export carry with the notes. Also what the
// window keeps per user (its size, the split, the widths the user gave
// columns) and the list behind a cell with the seller's name.

#include "browse/BrowseFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "browse/StatusOps.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "maintain/InvoiceStatsLogic.h"
#include "maintain/InvoiceStatsU.h"
#include "maintain/StatsInvoicesU.h"
#include "platform/firebird/FbClient.h"
#include "platform/widgets/PrintPreviewDialog.h"
#include "support/PdfReadBack.h"
#include "support/WhenModal.h"
#include "tools/certdb/CertDemoDb.h"

namespace {

// A Firebird configuration and lock folder of the test process's own, set
// before the first call into the client library, and the user's window
// settings in a folder of their own.
class StatsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
            QString error;
            ASSERT_TRUE(FbEngine::writeConfig(m_dir.path(), &error)) << error.toStdString();
            qputenv("FIREBIRD", QFile::encodeName(m_dir.path()));
            qputenv("FIREBIRD_LOCK", QFile::encodeName(m_dir.filePath(QStringLiteral("lock"))));
        }
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    }

private:
    QTemporaryDir m_dir;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new StatsEnvironment);

QSettings WindowSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("fprz"), QStringLiteral("windows"));
}

class StatsCertMonth : public BrowseDb {
protected:
    void SetUp() override
    {
        (void)registered;
        BrowseDb::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(StatusHistoryReady(db->conn()));
        certPath = db->folder() + QStringLiteral("认证软件/Kv_wsrz.gdb");
        ASSERT_TRUE(QDir().mkpath(db->folder() + QStringLiteral("认证软件")));
        QString error;
        ASSERT_TRUE(CertDemoDb::create(certPath, {QStringLiteral("3100000001"), QStringLiteral("91320100MA1N2P3Q4R")},
                                       QString(), &error))
            << error.toStdString();
        SetCertDbPassword(QString::fromLatin1(DefaultCertDbPassword));
        BuyerInfo = TBuyerInfo();
        BuyerInfo.RenZhenDb = certPath;
        WindowSettings().clear();
    }
    void TearDown() override
    {
        BuyerInfo = TBuyerInfo();
        WindowSettings().clear();
        BrowseDb::TearDown();
    }

    void invoice(const QString& number, int status, double amount, double tax)
    {
        add("5100", number, status, at(2025, 1, 5), [&](DemoDb::Invoice& i) {
            i.date = "20250104";
            i.noTaxSum = amount;
            i.tax = tax;
            i.saleName = QStringLiteral("销方%1").arg(number);
        });
    }

    // A history row dated as given, with the invoice's amounts of now, and
    // the invoice set to its new status, as the fetch or a change by hand
    // leaves them.
    void change(const QString& key, const char* action, int oldStatus, int newStatus, const QString& time,
                const QString& certTime = QString())
    {
        db->exec("insert into InvoiceStatusLog (FIndexId, FInvCode, FInvNumber, FSaleName, FOldStatus, FNewStatus, "
                 "FTime, FUserId, FAction, FNoTaxSum, FTax, FCertTime) select FIndexId, FInvCode, FInvNumber, "
                 "FSaleName, :o, :n, :t, 'clerk9', :a, FNoTaxSum, FTax, :c from InvoiceMaster where FIndexId = :k",
                 {{":o", oldStatus},
                  {":n", newStatus},
                  {":t", time},
                  {":a", QString::fromLatin1(action)},
                  {":c", certTime.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(certTime)},
                  {":k", key}});
        db->exec("update InvoiceMaster set FStatus = :s where FIndexId = :k", {{":s", newStatus}, {":k", key}});
    }

    // The certification program's record of an invoice.
    void record(const QString& number, const QString& rzsj, const QString& lrsj)
    {
        FbDatabase cert;
        FbConnectParams p = CertDbConnectParams(certPath);
        ASSERT_TRUE(cert.open(p)) << cert.lastError().toStdString();
        FbTransaction tr(cert);
        FbQuery q(cert, tr);
        q.setSql(
            QStringLiteral("insert into TAB_FWSK_RZ(FPLB,FPHM,XHFNSRDJH,RZJG,RZSJ,LRSJ) values(:c,:n,:s,'0',:t,:e)"));
        q.bindValue(QStringLiteral("c"), QStringLiteral("5100"));
        q.bindValue(QStringLiteral("n"), number);
        q.bindValue(QStringLiteral("s"), QStringLiteral("91110000000000000X"));
        auto stamp = [](const QString& t) {
            return t.isEmpty() ? QVariant() : QVariant(QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        };
        q.bindValue(QStringLiteral("t"), stamp(rzsj));
        q.bindValue(QStringLiteral("e"), stamp(lrsj));
        q.execSql();
        tr.commit();
    }

    // A: certified in March, 认证失败 by hand in April, 认证成功 again in
    //    May: May only.
    // B: certified in February, deleted, received again and certified in
    //    June: once, in June.
    // C: certified in January, deleted, received again, not certified
    //    again: January, its latest certification still in force.
    // D..G: 认证成功 without a certification in the history (before it
    //    existed): D's record certified in July (RZSJ differs from LRSJ),
    //    E's never touched by the certification program (RZSJ = LRSJ, the
    //    send's stamp: August, by its send), F without a record (unknown
    //    month), G in the year before.
    void fixture()
    {
        invoice("01", isCertifying, 100, 13);
        change("510001", "fetch", isCertifying, isCertified, "2025-03-10 10:00:00", "2025-03-09 09:00:00");
        change("510001", "failed", isCertified, isFailed, "2025-04-05 10:00:00");
        change("510001", "certified", isFailed, isCertified, "2025-05-06 10:00:00");

        invoice("02", isCertifying, 200, 26);
        change("510002", "fetch", isCertifying, isCertified, "2025-02-10 10:00:00", "2025-02-09 09:00:00");
        ASSERT_EQ(DeleteCheckedInvoices(CheckedRows({{"510002", isCertified}}), "clerk9"), 1);
        invoice("02", isCertifying, 200, 26);
        change("510002", "fetch", isCertifying, isCertified, "2025-06-10 10:00:00", "2025-06-09 09:00:00");

        invoice("03", isCertifying, 300, 39);
        change("510003", "fetch", isCertifying, isCertified, "2025-01-15 10:00:00", "2025-01-14 09:00:00");
        ASSERT_EQ(DeleteCheckedInvoices(CheckedRows({{"510003", isCertified}}), "clerk9"), 1);
        invoice("03", isNew, 300, 39);

        invoice("04", isCertified, 400, 52);
        record("04", "2025-07-08 10:00:00", "2025-07-01 09:00:00");
        invoice("05", isCertified, 500, 65);
        record("05", "2025-08-02 11:00:00", "2025-08-02 11:00:00");
        invoice("06", isCertified, 600, 78.5);
        invoice("07", isCertified, 700, 91);
        record("07", "2024-12-30 10:00:00", "2024-12-29 10:00:00");
    }

    QString certPath;
};

struct Cell {
    int month, status, count;
    qint64 amountCents, taxCents;
};

void ExpectCells(const InvoiceStats& stats, const QVector<Cell>& expected)
{
    int cells = 0;
    for (const auto& byStatus : stats.cells)
        cells += int(byStatus.size());
    EXPECT_EQ(cells, expected.size());
    for (const Cell& e : expected) {
        const StatsCell c = stats.cell(e.month, e.status);
        EXPECT_EQ(c.count, e.count) << "month " << e.month;
        EXPECT_EQ(c.amountCents, e.amountCents) << "month " << e.month;
        EXPECT_EQ(c.taxCents, e.taxCents) << "month " << e.month;
    }
}

QStringList Keys(const QVector<ListRow>& rows)
{
    QStringList keys;
    for (const ListRow& r : rows)
        keys << r.cells.value(colIndexId);
    return keys;
}

}  // namespace

TEST_P(StatsCertMonth, LatestCertificationInForceOnceAndEarlierOnesFromTheCertificationDatabase)
{
    fixture();
    const StatsPeriod year{2025, 1, 12, StatsGrouping::Certified};

    // From the history alone.
    ExpectCells(RunInvoiceStats(db->conn(), year),
                {{1, isCertified, 1, 30000, 3900}, {5, isCertified, 1, 10000, 1300}, {6, isCertified, 1, 20000, 2600}});
    // March (A, corrected) and February (B, certified again later) no
    // longer count where they were certified.
    EXPECT_EQ(CountCorrectedCertifications(db->conn(), year), 2);
    EXPECT_EQ(CountCorrectedCertifications(db->conn(), {2025, 3, 3, StatsGrouping::Certified}), 1);
    EXPECT_EQ(CountCorrectedCertifications(db->conn(), {2025, 5, 12, StatsGrouping::Certified}), 0);

    const QVector<EarlierCertification> earlier = ReadEarlierCertifications(db->conn());
    QStringList earlierKeys;
    for (const EarlierCertification& e : earlier)
        earlierKeys << e.key;
    EXPECT_EQ(earlierKeys, (QStringList{"510004", "510005", "510006", "510007"}));

    QHash<QString, CertRecordSeen> records;
    QString problem;
    ASSERT_TRUE(ReadEarlierCertRecords(certPath, earlier, &records, &problem)) << problem.toStdString();
    EXPECT_EQ(records.size(), 3);
    InvoiceStats stats = RunInvoiceStats(db->conn(), year);
    AddEarlierCertifications(stats, earlier, records);
    ExpectCells(stats, {{1, isCertified, 1, 30000, 3900},
                        {5, isCertified, 1, 10000, 1300},
                        {6, isCertified, 1, 20000, 2600},
                        {7, isCertified, 1, 40000, 5200},
                        {8, isCertified, 1, 50000, 6500}});
    EXPECT_EQ(stats.unknownMonth.count, 1);
    EXPECT_EQ(stats.unknownMonth.taxCents, 7850);
    EXPECT_EQ(stats.bySendTime, 1);
    EXPECT_EQ(UnknownCertMonthText(stats.unknownMonth), "认证月份不详：1 张，税额 78.50");

    // The invoices behind the cells, the earlier ones among them.
    EXPECT_EQ(Keys(QueryStatsInvoices(db->conn(), year, 0, isCertified, stats.earlierMonths)),
              (QStringList{"510001", "510002", "510003", "510004", "510005"}));
    QStringList serials;
    for (const ListRow& r : QueryStatsInvoices(db->conn(), year, 0, -1, stats.earlierMonths))
        serials << r.cells.value(colSerial);
    EXPECT_EQ(serials, (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Keys(QueryStatsInvoices(db->conn(), year, 8, -1, stats.earlierMonths)), QStringList{"510005"});
    EXPECT_EQ(Keys(QueryStatsInvoices(db->conn(), year, 1, -1, stats.earlierMonths)), QStringList{"510003"});
    EXPECT_TRUE(QueryStatsInvoices(db->conn(), year, 7, isNew, stats.earlierMonths).isEmpty());

    // The year before holds G only.
    InvoiceStats before = RunInvoiceStats(db->conn(), {2024, 1, 12, StatsGrouping::Certified});
    AddEarlierCertifications(before, earlier, records);
    ExpectCells(before, {{12, isCertified, 1, 70000, 9100}});

    // A certification database that cannot be read leaves every earlier
    // invoice of unknown month, and says why.
    records.clear();
    EXPECT_FALSE(ReadEarlierCertRecords(db->folder() + "no-such.gdb", earlier, &records, &problem));
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_FALSE(ReadEarlierCertRecords(QString(), earlier, &records, &problem));
    InvoiceStats unread = RunInvoiceStats(db->conn(), year);
    AddEarlierCertifications(unread, earlier, records);
    EXPECT_EQ(unread.unknownMonth.count, 4);
    EXPECT_EQ(unread.unknownMonth.taxCents, 5200 + 6500 + 7850 + 9100);
    EXPECT_EQ(unread.total().count, 3);
}

// The record's time: RZSJ where the certification program wrote its own,
// the send's LRSJ (said so) where it did not, nothing without either.
TEST(StatsCertMonthRule, TimeOfARecord)
{
    const struct {
        const char *rzsj, *lrsj, *time;
        bool bySend;
    } cases[] = {
        {"2025-07-08 10:00:00", "2025-07-01 09:00:00", "2025-07-08 10:00:00", false},
        {"2025-08-02 11:00:00", "2025-08-02 11:00:00", "2025-08-02 11:00:00", true},
        {"", "2025-08-02 11:00:00", "2025-08-02 11:00:00", true},
        {"2025-09-01 08:00:00", "", "2025-09-01 08:00:00", false},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        CertRecordSeen r;
        r.certTime = c.rzsj;
        r.entered = c.lrsj;
        bool bySend = !c.bySend;
        EXPECT_EQ(EarlierCertificationTime(r, &bySend), c.time) << c.rzsj << " / " << c.lrsj;
        EXPECT_EQ(bySend, c.bySend) << c.rzsj << " / " << c.lrsj;
    }
}

// The window shows the line of unknown months and the notes under the
// table; the export and the print carry them; the export proposes its name
// in the documents folder, then in the folder last used.
TEST_P(StatsCertMonth, WindowPrintAndExportCarryTheLineAndTheNotes)
{
    fixture();
    TInvoiceStatsFrm window(nullptr);
    window.SetPeriod({2025, 1, 12, StatsGrouping::Certified});
    window.btnStatClick();
    ASSERT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
    const QLabel* unknown = window.findChild<QLabel*>("lbUnknownMonth");
    EXPECT_FALSE(unknown->isHidden());
    EXPECT_EQ(unknown->text(), "认证月份不详：1 张，税额 78.50");
    const QLabel* earlierNotes = window.findChild<QLabel*>("lbEarlierNotes");
    EXPECT_FALSE(earlierNotes->isHidden());
    EXPECT_EQ(earlierNotes->text(), BySendTimeText(1));
    const QStringList notes = {"发票接收程序等其他程序所做的状态改变不在记录中。",
                               "所示月份中有 2 张发票在认证成功后被修改了状态，已不计入认证月份。", BySendTimeText(1),
                               "认证月份不详：1 张，税额 78.50"};
    EXPECT_EQ(window.Notes(), notes);
    EXPECT_EQ(window.Stats().total().count, 5);

    // CSV: the table, an empty line, the notes.
    QTemporaryDir dir;
    const QString csv = dir.filePath("认证.csv");
    dialogs.setNextFileName(csv);
    window.btnExportClick();
    ASSERT_EQ(dialogs.shown().size(), 2) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown().at(0).text, QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                              .filePath("发票统计_2025年01月-2025年12月.xls"));
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 12 + 1 + notes.size());
    for (int i = 0; i < notes.size(); ++i)
        EXPECT_EQ(lines[lines.size() - notes.size() + i], '"' + notes[i] + '"');

    // Another period: the name follows it, in the folder just used.
    window.SetPeriod({2025, 3, 5, StatsGrouping::Certified});
    window.btnStatClick();
    dialogs.clear();
    window.btnExportClick();  // cancelled
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().at(0).text, dir.filePath("发票统计_2025年03月-2025年05月.xls"));

    // The print: the notes under the table.
    window.SetPeriod({2025, 1, 12, StatsGrouping::Certified});
    window.btnStatClick();
    const QString pdf = dir.filePath("stats.pdf");
    dialogs.setNextFileName(pdf);
    WhenModal<PrintPreviewDialog>([](PrintPreviewDialog* preview) {
        if (QAction* action = preview->findChild<QAction*>("actExportPdf"))
            action->trigger();
        preview->reject();
    });
    window.findChild<QPushButton*>("btnPrint")->click();
    ASSERT_TRUE(QFile::exists(pdf)) << dialogs.texts().join('\n').toStdString();
    QString text;
    for (int p = 1; p <= PdfPages(pdf); ++p)
        text += Squeezed(PdfText(pdf, p));
    for (const QString& note : notes)
        EXPECT_TRUE(text.contains(Squeezed(note))) << note.toStdString() << "\n" << text.toStdString();

    // Grouped by issue date the figures do not depend on the history: no
    // notes go with them, and the line is gone.
    window.SetPeriod({2025, 1, 12, StatsGrouping::IssueDate});
    window.btnStatClick();
    EXPECT_TRUE(window.Notes().isEmpty());
    EXPECT_TRUE(unknown->isHidden());
    EXPECT_EQ(window.ShownTableRows().size(), 14);
}

// Without a readable certification database the earlier invoices are all
// of unknown month, and the window says why.
TEST_P(StatsCertMonth, UnreadableCertificationDatabaseIsSaid)
{
    fixture();
    BuyerInfo.RenZhenDb = db->folder() + "no-such.gdb";
    TInvoiceStatsFrm window(nullptr);
    window.SetPeriod({2025, 1, 12, StatsGrouping::Certified});
    window.btnStatClick();
    EXPECT_EQ(window.findChild<QLabel*>("lbUnknownMonth")->text(), "认证月份不详：4 张，税额 286.50");
    const QString said = window.findChild<QLabel*>("lbEarlierNotes")->text();
    EXPECT_TRUE(said.startsWith("不能读取认证软件的数据库：")) << said.toStdString();
    EXPECT_TRUE(window.Notes().contains(said));
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The chart gets half the table's room at first; the split, the window's
// size and the widths the user gave columns come back in the next window.
TEST_P(StatsCertMonth, LayoutIsKeptPerUser)
{
    fixture();
    QSize size;
    QList<int> split;
    {
        TInvoiceStatsFrm window(nullptr);
        window.SetPeriod({2025, 1, 12, StatsGrouping::Certified});
        window.btnStatClick();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* splitter = window.findChild<QSplitter*>("splitStats");
        const QList<int> sizes = splitter->sizes();
        ASSERT_EQ(sizes.size(), 2);
        EXPECT_LE(std::abs(sizes[0] - sizes[1]), 2) << sizes[0] << " " << sizes[1];
        EXPECT_GT(window.findChild<QWidget*>("chartTax")->width(), window.width() / 3);

        window.resize(window.width() - 40, window.height() - 30);
        QApplication::processEvents();
        size = window.size();
        splitter->setSizes({splitter->width() - 200, 200});
        split = splitter->sizes();
        auto* table = window.findChild<QTableWidget*>("tblStats");
        table->horizontalHeader()->resizeSection(2, 155);
        window.close();
    }
    TInvoiceStatsFrm again(nullptr);
    again.SetPeriod({2025, 1, 12, StatsGrouping::Certified});
    again.btnStatClick();
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), size);
    EXPECT_EQ(again.findChild<QSplitter*>("splitStats")->sizes(), split);
    const auto* table = again.findChild<QTableWidget*>("tblStats");
    EXPECT_EQ(table->columnWidth(2), 155);
    // A column the user left alone is sized to its contents.
    EXPECT_NE(table->columnWidth(5), 155);
    again.close();
}

// The list behind a cell shows each seller's name beside its tax id.
TEST_P(StatsCertMonth, CellListShowsTheSellerName)
{
    fixture();
    TStatsInvoicesFrm list(nullptr, "cell",
                           QueryStatsInvoices(db->conn(), {2025, 1, 12, StatsGrouping::Certified}, 0, -1));
    auto* view = list.findChild<QTableView*>("lvInvoices");
    EXPECT_FALSE(view->isColumnHidden(colSaleName));
    EXPECT_GT(view->columnWidth(colSaleName), 50);
    EXPECT_EQ(view->horizontalHeader()->visualIndex(colSaleName),
              view->horizontalHeader()->visualIndex(colSaleTaxId) + 1);
    EXPECT_EQ(view->model()->headerData(colSaleName, Qt::Horizontal).toString(), "销方名称");
    ASSERT_EQ(view->model()->rowCount(), 3);
    EXPECT_EQ(view->model()->index(0, colSaleName).data().toString(), "销方01");
}

BROWSE_BACKENDS(StatsCertMonth);
