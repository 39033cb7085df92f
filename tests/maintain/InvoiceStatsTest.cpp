// The statistics of "发票统计" against sums worked out by hand, the chart
// against the table, the invoices behind a cell and the exports (workbook
// and CSV) read back by an office.

#include "browse/BrowseFixture.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStackedBarSeries>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include "browse/InvoiceListModel.h"
#include "browse/StatusOps.h"
#include "common/InvoiceStatus.h"
#include "common/NumberText.h"
#include "common/StatusHistory.h"
#include "maintain/InvoiceQueryU.h"
#include "maintain/InvoiceStatsLogic.h"
#include "maintain/InvoiceStatsU.h"
#include "maintain/StatsInvoicesU.h"
#include "maintain/StatsWorkbook.h"
#include "maintain/TaxChart.h"
#include "platform/office/Spreadsheet.h"

namespace {

class InvoiceStatsDb : public BrowseDb {
protected:
    void SetUp() override
    {
        BrowseDb::SetUp();
        // When the base setup skipped this backend or failed, return at once, so the history check
        // below never runs against a database that is not there.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Grouping by certification reads the status history rows, so every test here needs the
        // history table in place before it adds invoices.
        ASSERT_TRUE(StatusHistoryReady(db->conn()));
    }

    // The user written into every history row and deletion; ReadDeletedInvoices is later expected
    // to give this id back.
    const QString user = QStringLiteral("clerk9");

    // Adds an invoice of code 5100 whose key is the code followed by the number (number "04"
    // becomes "510004"), with the seller's name built from the number so the deletion list can be
    // checked against it.
    void invoice(const QString& number, const QString& date, const QDateTime& received, int status, double amount,
                 double tax)
    {
        add("5100", number, status, received, [&](DemoDb::Invoice& i) {
            i.date = date;
            i.noTaxSum = amount;
            i.tax = tax;
            i.saleName = QStringLiteral("销方%1").arg(number);
        });
    }

    // A result read back from the certification program: the update and its
    // history row with the program's certification time, as the fetch
    // writes them.
    void certify(const QString& key, int status, const QString& certTime)
    {
        // The history row and the status update share one transaction, so both land together, as
        // the fetch writes them. RecordStatusChange must report exactly one row.
        DbTransaction transaction(db->conn());
        DbQuery history(&db->conn());
        StatusChange change;
        change.key = key;
        change.action = HistoryAction::Fetch;
        change.newStatus = status;
        change.certTime = certTime;
        ASSERT_EQ(RecordStatusChange(history, change, user), 1);
        // The invoice itself takes the new status only after its history row is written.
        db->exec("update InvoiceMaster set FStatus = :s where FIndexId = :k", {{":s", status}, {":k", key}});
        transaction.commit();
    }

    // Several months, every status, a deletion, invoices certified in
    // another month than issued, one received on the first second of a
    // month, one issued the year before; a certification deleted later
    // (still counted in its month, with its amounts) and one corrected by
    // hand later (no longer counted); one issued on a month's last day and
    // certified in the next; a red-letter invoice; a status code no window
    // knows.
    void fixture()
    {
        // Amounts are chosen so the cents can be worked out by hand: 100.10 and 13.01 become 10010
        // and 1301 in the January 新 cell.
        invoice("01", "20250115", at(2025, 1, 20), isNew, 100.10, 13.01);
        invoice("02", "20250120", at(2025, 2, 3), isMatched, 200.20, 26.03);
        invoice("03", "20250210", at(2025, 2, 12), isHeld, 300, 39);
        // Issued 28 February but received at 00:00:00 on 1 March, so by issue date it lands in
        // February and by receipt in March (March 认证成功 by receipt is 04 and 05: 400 + 500 = 90000
        // cents).
        invoice("04", "20250228", at(2025, 3, 1, 0, 0, 0), isCertifying, 400, 52);
        invoice("05", "20250305", at(2025, 3, 6), isCertifying, 500, 65);
        invoice("06", "20250310", at(2025, 3, 11), isCertifying, 600, 78);
        invoice("07", "20250311", at(2025, 3, 12), isCertifying, 700, 91);
        invoice("08", "20250312", at(2025, 3, 13), isMatched, 800, 104);
        // Issued in 2024 but received in January 2025, so it is absent from the 2025 issue-date
        // table. By receipt January 新 holds two invoices: 01 and 09, 10010 + 5000 = 15010 cents.
        invoice("09", "20241231", at(2025, 1, 2), isNew, 50, 6.5);
        invoice("10", "20250401", at(2025, 4, 2), isCertifying, 1000, 130);
        invoice("11", "20250320", at(2025, 3, 21), isCertifying, 110, 14.30);
        invoice("12", "20250322", at(2025, 3, 23), isCertifying, 120, 15.60);
        // Issued 31 January, received 1 February, certified 2 February: it is in January by issue
        // date and in February by both receipt and certification.
        invoice("13", "20250131", at(2025, 2, 1), isCertifying, 130, 16.90);
        // A red-letter invoice with negative amount and tax. It gives the April cell -20000 cents
        // and a bar below zero in the chart.
        invoice("14", "20250405", at(2025, 4, 5), isMatched, -200, -26);
        // Status 9 is known to no window, so it is counted under StatsOtherStatus.
        invoice("15", "20250120", at(2025, 1, 21), 9, 90, 11.70);
        certify("510004", isCertified, "2025-04-02 09:00:00");
        certify("510005", isCertified, "2025-03-20 15:30:00");
        certify("510006", isFailed, "2025-03-25 10:00:00");
        // Invoice 11 is certified in March and deleted below. It still counts in March by
        // certification, so March 认证成功 is 05 and 11: 500 + 110 = 61000 cents.
        certify("510011", isCertified, "2025-03-28 10:00:00");
        // Invoice 12 is certified in March and then marked failed by hand below. It drops out of
        // the certification month and is the one correction CountCorrectedCertifications finds.
        certify("510012", isCertified, "2025-03-29 10:00:00");
        certify("510013", isCertified, "2025-02-02 09:00:00");
        // Certified by hand today: no certification time but the change's.
        ListViewData byHand = CheckedRows({{"510010", isCertifying}});
        // Marked certified by hand with no certification time, so it counts in the current month
        // by certification: 1000.00, that is 100000 cents.
        ASSERT_EQ(ApplyStatusOperation(StatusOperation::MarkCertified, byHand, user), 1);
        ListViewData corrected = CheckedRows({{"510012", isCertified}});
        ASSERT_EQ(ApplyStatusOperation(StatusOperation::MarkFailed, corrected, user), 1);
        // The two deletions are made today, in this order; ReadDeletedInvoices returns 08 first
        // and 11 second.
        ASSERT_EQ(DeleteCheckedInvoices(CheckedRows({{"510008", isMatched}}), user), 1);
        ASSERT_EQ(DeleteCheckedInvoices(CheckedRows({{"510011", isCertified}}), user), 1);
    }
};

// One expected cell: month, status, count, and amount and tax in cents.
struct Expected {
    int month, status, count;
    qint64 amountCents, taxCents;
};

// Checks that the statistics hold exactly the expected number of cells, each with its count and
// cents. It also checks that total() equals the sum of the expected cells, so a stray cell would
// show up twice: in the cell count and in the totals.
void ExpectStats(const InvoiceStats& stats, const QVector<Expected>& expected, const char* what)
{
    StatsCell total;
    int cells = 0;
    for (const auto& byStatus : stats.cells)
        cells += int(byStatus.size());
    EXPECT_EQ(cells, expected.size()) << what;
    for (const Expected& e : expected) {
        const StatsCell c = stats.cell(e.month, e.status);
        EXPECT_EQ(c.count, e.count) << what << " month " << e.month << " status " << e.status;
        EXPECT_EQ(c.amountCents, e.amountCents) << what << " month " << e.month << " status " << e.status;
        EXPECT_EQ(c.taxCents, e.taxCents) << what << " month " << e.month << " status " << e.status;
        total += StatsCell{e.count, e.amountCents, e.taxCents};
    }
    EXPECT_EQ(stats.total().count, total.count) << what;
    EXPECT_EQ(stats.total().amountCents, total.amountCents) << what;
    EXPECT_EQ(stats.total().taxCents, total.taxCents) << what;
}

}  // namespace

TEST_P(InvoiceStatsDb, SumsMatchTheHandWorkedTable)
{
    fixture();
    // The by-hand certification falls in whatever month the test runs, so that case is built from
    // today's date.
    const QDate today = QDate::currentDate();
    const struct {
        const char* what;
        StatsPeriod period;
        QVector<Expected> cells;
    } cases[] = {
        {"issue date",
         {2025, 1, 4, StatsGrouping::IssueDate},
         {{1, isNew, 1, 10010, 1301},
          {1, isMatched, 1, 20020, 2603},
          {1, isCertified, 1, 13000, 1690},
          {1, StatsOtherStatus, 1, 9000, 1170},
          {2, isHeld, 1, 30000, 3900},
          {2, isCertified, 1, 40000, 5200},
          {3, isCertified, 1, 50000, 6500},
          {3, isFailed, 2, 72000, 9360},
          {3, isCertifying, 1, 70000, 9100},
          {4, isCertified, 1, 100000, 13000},
          {4, isMatched, 1, -20000, -2600}}},
        {"issue date, one month",
         {2025, 3, 3, StatsGrouping::IssueDate},
         {{3, isCertified, 1, 50000, 6500}, {3, isFailed, 2, 72000, 9360}, {3, isCertifying, 1, 70000, 9100}}},
        {"receipt",
         {2025, 1, 3, StatsGrouping::Received},
         {{1, isNew, 2, 15010, 1951},
          {1, StatsOtherStatus, 1, 9000, 1170},
          {2, isMatched, 1, 20020, 2603},
          {2, isHeld, 1, 30000, 3900},
          {2, isCertified, 1, 13000, 1690},
          {3, isCertified, 2, 90000, 11700},
          {3, isFailed, 2, 72000, 9360},
          {3, isCertifying, 1, 70000, 9100}}},
        // 13 in February although issued in January; 11 still in March
        // after its deletion; 12 no longer, corrected by hand.
        {"certification",
         {2025, 1, 12, StatsGrouping::Certified},
         {{2, isCertified, 1, 13000, 1690}, {3, isCertified, 2, 61000, 7930}, {4, isCertified, 1, 40000, 5200}}},
        {"certification by hand",
         {today.year(), today.month(), today.month(), StatsGrouping::Certified},
         {{today.month(), isCertified, 1, 100000, 13000}}},
    };
    // Each case runs its own query against the same fixture; the `what` text names the failing
    // case in the output.
    for (const auto& k : cases)
        ExpectStats(RunInvoiceStats(db->conn(), k.period), k.cells, k.what);

    // Totals per row and per column in the table's rows.
    const QVector<QStringList> rows = StatsTableRows(RunInvoiceStats(db->conn(), cases[2].period));
    ASSERT_EQ(rows.size(), 5);  // header, three months, totals
    EXPECT_EQ(rows[0][0], "月份");
    // Column 0 is the month. Each status group then takes three columns (count, amount, tax), so 1
    // + 3 × 4 = 13 is the fifth group, 1 + 3 × 6 = 19 the seventh, and 22 to 24 are the row
    // totals.
    EXPECT_EQ(rows[0][13], "认证成功张数");
    EXPECT_EQ(rows[0][19], "其他状态张数");
    EXPECT_EQ(rows[3].mid(0, 1), QStringList{"2025年03月"});
    // March by receipt: 2 认证成功 + 2 认证失败 + 1 in certification = 5 invoices; 900 + 720 + 700 =
    // 2320.00; 117 + 93.60 + 91 = 301.60.
    EXPECT_EQ(rows[3].mid(22), (QStringList{"5", "2320.00", "301.60"}));
    EXPECT_EQ(rows[4].mid(1, 3), (QStringList{"2", "150.10", "19.51"}));
    // The totals row: 其他状态 holds one invoice of 90.00, and the grand total is 3 + 3 + 5 = 11
    // invoices over the three months.
    EXPECT_EQ(rows[4].mid(19), (QStringList{"1", "90.00", "11.70", "11", "3190.30", "414.74"}));
    // Every row and every column adds up.
    for (const QStringList& row : rows.mid(1)) {
        // A cell that does not parse adds -1 cents, so it shows up as a mismatch instead of being
        // skipped silently.
        qint64 count = 0, amount = 0, tax = 0, cents = 0;
        for (int group = 0; group < StatsStatuses().size(); ++group) {
            count += row[1 + 3 * group].toLongLong();
            amount += ParseAmountCents(row[2 + 3 * group], &cents) ? cents : -1;
            tax += ParseAmountCents(row[3 + 3 * group], &cents) ? cents : -1;
        }
        EXPECT_EQ(QString::number(count), row[22]) << row[0].toStdString();
        EXPECT_EQ(PlainCents(amount), row[23]) << row[0].toStdString();
        EXPECT_EQ(PlainCents(tax), row[24]) << row[0].toStdString();
    }
    // Each column's month rows, between the header and the totals row, must add up to the totals
    // row. Counts go through the same parser on both sides, so they compare too.
    for (int column = 1; column < rows[0].size(); ++column) {
        qint64 sum = 0, cents = 0;
        for (int r = 1; r + 1 < rows.size(); ++r)
            sum += ParseAmountCents(rows[r][column], &cents) ? cents : -1;
        qint64 total = 0;
        ASSERT_TRUE(ParseAmountCents(rows.last()[column], &total));
        EXPECT_EQ(sum, total) << rows[0][column].toStdString();
    }

    // The invoices behind the certification month's cell: the deleted one
    // from its history row, with the amounts its cell counts.
    QStringList certifiedKeys, certifiedAmounts;
    // Month 3, status 认证成功, in the certification case: the cell's invoices, taken the same way the
    // drill-down takes them.
    for (const ListRow& r : QueryStatsInvoices(db->conn(), cases[3].period, 3, isCertified)) {
        certifiedKeys << r.cells.value(colIndexId);
        certifiedAmounts << r.cells.value(colAmount);
    }
    EXPECT_EQ(certifiedKeys, (QStringList{"510005", "510011"}));
    EXPECT_EQ(certifiedAmounts.size(), 2);
    // The second row is deleted invoice 11; its amount comes from its history row, the 110 its
    // cell counts.
    EXPECT_EQ(NumberFromText(certifiedAmounts.value(1)), 110.0);
    // Only invoice 12 was corrected in 2025. January to February has no correction, because 13
    // stayed certified.
    EXPECT_EQ(CountCorrectedCertifications(db->conn(), cases[3].period), 1);
    EXPECT_EQ(CountCorrectedCertifications(db->conn(), {2025, 1, 2, StatsGrouping::Certified}), 0);

    // The deleted invoice, in the month it was deleted.
    const QVector<DeletedInvoice> deleted =
        ReadDeletedInvoices(db->conn(), {today.year(), today.month(), today.month(), StatsGrouping::IssueDate});
    ASSERT_EQ(deleted.size(), 2);
    EXPECT_EQ(deleted[1].invNumber, "11");
    EXPECT_EQ(deleted[0].userId, "clerk9");
    EXPECT_EQ(deleted[0].invNumber, "08");
    EXPECT_EQ(deleted[0].saleName, "销方08");
    EXPECT_EQ(deleted[0].amountCents, 80000);
    EXPECT_EQ(deleted[0].taxCents, 10400);
    EXPECT_TRUE(ReadDeletedInvoices(db->conn(), {2025, 1, 12, StatsGrouping::IssueDate}).isEmpty());
}

// Shows the statistics by receipt, switches grouping to check the corrections line, then checks
// the chart bars against the table. It also checks drill-down from cells to invoices, and that
// double-clicking a listed invoice opens its detail window.
TEST_P(InvoiceStatsDb, ChartDrillDownAndWindow)
{
    fixture();
    TInvoiceStatsFrm window(nullptr);
    window.SetPeriod({2025, 1, 4, StatsGrouping::Received});
    window.btnStatClick();
    EXPECT_EQ(window.findChild<QLabel*>("lbNote")->text(), "发票接收程序等其他程序所做的状态改变不在记录中。");
    // One line on the corrections after certification, grouped by
    // certification and only there.
    const QLabel* corrections = window.findChild<QLabel*>("lbCorrections");
    // The corrections line is hidden under receipt grouping, shown under certification grouping,
    // and hidden again on switching back.
    EXPECT_TRUE(corrections->isHidden());
    window.SetPeriod({2025, 1, 12, StatsGrouping::Certified});
    window.btnStatClick();
    EXPECT_FALSE(corrections->isHidden());
    // The single correction is invoice 12.
    EXPECT_EQ(corrections->text(), "所示月份中有 1 张发票在认证成功后被修改了状态，已不计入认证月份。");
    window.SetPeriod({2025, 1, 4, StatsGrouping::Received});
    window.btnStatClick();
    EXPECT_TRUE(corrections->isHidden());

    // Every bar is the table's 税额 cell of its month and status.
    const QTableWidget* table = window.findChild<QTableWidget*>("tblStats");
    // Four months and a totals row; unlike StatsTableRows, the widget has no header row.
    ASSERT_EQ(table->rowCount(), 5);
    // The chart the plugin drew (Qt Charts' own objects, loaded with it).
    const auto* chartView = window.findChild<QChartView*>("chartTax");
    ASSERT_NE(chartView, nullptr) << "no chart: " << window.findChild<QWidget*>("chartTax")->metaObject()->className();
    ASSERT_EQ(chartView->chart()->series().size(), 1);
    const auto* series = qobject_cast<const QStackedBarSeries*>(chartView->chart()->series().first());
    ASSERT_NE(series, nullptr);
    // One bar set per status, in the order of StatsStatuses(), each labelled with that status's
    // text.
    ASSERT_EQ(series->count(), StatsStatuses().size());
    for (int s = 0; s < series->count(); ++s) {
        const QBarSet* set = series->barSets().at(s);
        EXPECT_EQ(set->label(), StatsStatusText(StatsStatuses().at(s)));
        ASSERT_EQ(set->count(), 4);
        for (int m = 0; m < 4; ++m)
            EXPECT_DOUBLE_EQ(set->at(m), table->item(m, 3 + 3 * s)->text().toDouble()) << s << " " << m;
    }
    // Set 4 (认证成功) in March: 52 + 65 = 117.0, the taxes of 04 and 05 by receipt.
    EXPECT_DOUBLE_EQ(series->barSets().at(4)->at(2), 117.0);
    // The red-letter invoice below zero, on an axis of round steps.
    EXPECT_DOUBLE_EQ(series->barSets().at(1)->at(3), -26.0);
    const auto* axis = qobject_cast<const QValueAxis*>(chartView->chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(axis, nullptr);
    // The bars run from -26 to 301.6, which rounds to -100..400 in steps of 100: six ticks at
    // -100, 0, 100, 200, 300 and 400.
    EXPECT_DOUBLE_EQ(axis->min(), -100.0);
    EXPECT_DOUBLE_EQ(axis->max(), 400.0);
    EXPECT_EQ(axis->tickCount(), 6);

    // A cell, its row total and its column total.
    const struct {
        int row, column;
        QStringList keys;
    } cells[] = {
        {2, 1 + 3 * 4, {"510004", "510005"}},                      // March, 认证成功
        {0, 22, {"510001", "510009", "510015"}},                   // January, every status
        {0, 19, {"510015"}},                                       // January, 其他状态
        {4, 1 + 3 * 4, {"510004", "510005", "510010", "510013"}},  // 认证成功, every month
    };
    for (const auto& c : cells) {
        int month = 0, status = 0;
        // CellOf turns a table position into the month and status it stands for; the query then
        // must return exactly the listed invoices.
        ASSERT_TRUE(window.CellOf(c.row, c.column, &month, &status));
        QStringList keys;
        for (const ListRow& r : QueryStatsInvoices(db->conn(), window.Stats().period, month, status))
            keys << r.cells.value(colIndexId);
        EXPECT_EQ(keys, c.keys) << c.row << " " << c.column;
    }
    int month = 0, status = 0;
    // Column 0 holds the month label, so it is no cell.
    EXPECT_FALSE(window.CellOf(1, 0, &month, &status));

    // The list of a cell shows the list's columns; a double-click on a row
    // opens that invoice's detail window.
    TStatsInvoicesFrm list(nullptr, "cell", QueryStatsInvoices(db->conn(), window.Stats().period, 3, isCertified));
    QTableView* view = list.findChild<QTableView*>("lvInvoices");
    // March 认证成功 by receipt: 04 and 05.
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->headerData(colInvNumber, Qt::Horizontal).toString(), "发票号码");
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QString shownNumber;
    // The detail window is modal, so this timer fires inside its event loop. It reads the shown
    // invoice number and closes the window, which lets the double-click below return.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* number = modal->findChild<QLabel*>("faphm_lb"))
                shownNumber = number->text();
            modal->close();
        }
    });
    // The row's signal is emitted directly, with no mouse event.
    emit view->doubleClicked(view->model()->index(1, colInvNumber));
    EXPECT_EQ(shownNumber, view->model()->index(1, colInvNumber).data().toString());
}

TEST_P(InvoiceStatsDb, ExportReadBackByTheOfficeGivesTheSameCells)
{
    // The check needs an office program to re-read the export; without one the test is skipped,
    // not failed.
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "no office to read the file back";
    fixture();
    TInvoiceStatsFrm window(nullptr);
    window.SetPeriod({2025, 1, 4, StatsGrouping::IssueDate});
    window.btnStatClick();
    QTemporaryDir dir;
    const QString csv = dir.filePath("统计.csv");
    dialogs.setNextFileName(csv);
    window.btnExportClick();
    ASSERT_TRUE(QFile::exists(csv)) << dialogs.texts().join('\n').toStdString();

    // The office opens it as UTF-8 comma-separated text and writes it again
    // in the same form.
    QProcess office;
    // Its own profile under the temporary folder keeps the office clear of any profile or lock
    // that is already running.
    office.start(soffice,
                 {"--headless", "--invisible", "--norestore", "--nolockcheck",
                  "-env:UserInstallation=file://" + dir.filePath("profile"), "--infilter=CSV:44,34,76,1",
                  "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir.filePath("out"), csv});
    // Three minutes at most, to cover a slow first start of the office.
    ASSERT_TRUE(office.waitForFinished(180000));
    QFile back(dir.filePath("out/统计.csv"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << office.readAllStandardError().toStdString();
    // The lines are split on '\n' alone; the trim before the comma split removes any '\r' that is
    // left.
    QStringList lines = QString::fromUtf8(back.readAll()).split('\n', Qt::SkipEmptyParts);
    const QVector<QStringList> rows = window.ShownTableRows();
    ASSERT_EQ(lines.size(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList cells = lines[r].trimmed().split(',');
        ASSERT_EQ(cells.size(), rows[r].size()) << r;
        for (int c = 0; c < cells.size(); ++c) {
            bool number = false;
            const double value = rows[r][c].toDouble(&number);
            // Numbers are compared as values, because the office may rewrite their form. The
            // header row and text cells must come back unchanged.
            if (number && r > 0)
                EXPECT_DOUBLE_EQ(cells[c].toDouble(), value) << r << " " << c;
            else
                EXPECT_EQ(cells[c], rows[r][c]) << r << " " << c;
        }
    }
}

// Both tables written to a workbook by the window, converted back to CSV
// by the office with every text cell quoted: the cells of the table shown,
// counts and amounts as numbers, months, names and codes ("5100") as text.
TEST_P(InvoiceStatsDb, WorkbookExportReadBackByTheOfficeGivesTheSameCells)
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    // The workbook needs both the office and the spreadsheet plugin, hence both are checked.
    if (soffice.isEmpty() || !SpreadsheetApp::supported())
        GTEST_SKIP() << "no office to write and read the workbook";
    fixture();
    const QDate today = QDate::currentDate();
    QTemporaryDir dir;
    QVector<int> allAmounts;
    // Columns 1 to 24: every count, amount and tax column of the seven statuses plus the totals
    // group.
    for (int c = 1; c < 1 + 3 * (int(StatsStatuses().size()) + 1); ++c)
        allAmounts << c;
    const struct {
        const char* what;
        StatsPeriod period;
        int tab;
        // A name chosen without an extension gets ".xls", as "统计" gives "统计.xls".
        QString chosen, written;  // the dialog's name, the file it gives
        QVector<int> numbers;
        int rows;
    } cases[] = {
        {"statistics", {2025, 1, 4, StatsGrouping::IssueDate}, 0, "统计", "统计.xls", allAmounts, 6},
        // The deletion was made today.
        {"deleted", {today.year(), 1, today.month(), StatsGrouping::IssueDate}, 1, "删除.xls", "删除.xls", {5, 6}, 3},
    };
    QStringList written;
    QVector<QVector<QStringList>> shown;
    for (const auto& c : cases) {
        TInvoiceStatsFrm window(nullptr);
        window.SetPeriod(c.period);
        window.btnStatClick();
        // The current tab decides which table the export writes.
        window.findChild<QTabWidget*>("tabs")->setCurrentIndex(c.tab);
        dialogs.clear();
        dialogs.setNextFileName(dir.filePath(c.chosen));
        window.btnExportClick();
        ASSERT_TRUE(QFile::exists(dir.filePath(c.written))) << c.what << dialogs.texts().join('\n').toStdString();
        // A successful export shows one message only, naming the file it wrote.
        EXPECT_EQ(dialogs.texts(), QStringList{QString::fromUtf8(StatsExportedText).arg(dir.filePath(c.written))})
            << c.what;
        written << dir.filePath(c.written);
        shown << window.ShownTableRows();
        ASSERT_EQ(shown.last().size(), c.rows) << c.what;
    }

    QProcess office;
    office.start(soffice,
                 QStringList{"--headless", "--invisible", "--norestore", "--nolockcheck",
                             "-env:UserInstallation=file://" + dir.filePath("profile"), "--convert-to",
                             "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true", "--outdir", dir.filePath("out")}
                     + written);
    ASSERT_TRUE(office.waitForFinished(180000));
    for (int i = 0; i < written.size(); ++i) {
        const auto& c = cases[i];
        // The office names each output after the input's base name, with ".csv".
        QFile back(dir.filePath("out/" + QFileInfo(written[i]).completeBaseName() + ".csv"));
        ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << c.what << office.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(back.readAll()).split('\n', Qt::SkipEmptyParts);
        const QVector<QStringList>& rows = shown[i];
        ASSERT_EQ(lines.size(), rows.size()) << c.what;
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList cells = lines[r].trimmed().split(',');
            ASSERT_EQ(cells.size(), rows[r].size()) << c.what << " " << r;
            for (int col = 0; col < cells.size(); ++col) {
                SCOPED_TRACE(QStringLiteral("%1 row %2 column %3").arg(c.what).arg(r).arg(col).toStdString());
                if (r > 0 && c.numbers.contains(col)) {
                    bool number = false;
                    EXPECT_DOUBLE_EQ(cells[col].toDouble(&number), rows[r][col].toDouble());
                    EXPECT_TRUE(number) << cells[col].toStdString();
                } else {
                    // Every cell that is not a number must come back quoted, codes such as "5100"
                    // among them.
                    EXPECT_EQ(cells[col].toStdString(), (u'"' + rows[r][col] + u'"').toStdString());
                }
            }
        }
    }
}

// Without an office (none, or its plugin missing) the export says so in
// one question and, on yes, writes the table as CSV under the same name.
TEST_P(InvoiceStatsDb, WithoutAnOfficeTheExportOffersCsv)
{
    fixture();
    // The default options are put back right after each export, before any ASSERT can end the
    // test, so later tests get the real office.
    const SpreadsheetOptions saved = SpreadsheetApp::defaultOptions();
    QTemporaryDir dir;
    SpreadsheetOptions noOffice;
    // A program path inside a folder that does not exist, so no office can be started.
    noOffice.officeProgram = dir.filePath("no-office/soffice");
    SpreadsheetOptions noPlugin;
    noPlugin.pluginFile = dir.filePath("no-such-plugin.so");
    const struct {
        const char* what;
        SpreadsheetOptions options;
        int answer;
    } cases[] = {
        {"no office, yes", noOffice, DialogService::Yes},
        {"no plugin, yes", noPlugin, DialogService::Yes},
        {"no office, no", noOffice, DialogService::No},
    };
    TInvoiceStatsFrm window(nullptr);
    window.SetPeriod({2025, 1, 4, StatsGrouping::IssueDate});
    window.btnStatClick();
    const QString expected = dir.filePath("expected.csv");
    QString error;
    // The fallback must write the same bytes as WriteCsvFile, given the table's rows and number
    // columns.
    ASSERT_TRUE(WriteCsvFile(expected, window.ShownTableRows(), window.ShownNumberColumns(), &error))
        << error.toStdString();
    QFile expectedFile(expected);
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expectedBytes = expectedFile.readAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpreadsheetApp::setDefaultOptions(c.options);
        const QString csv = dir.filePath("月报.csv");
        // Removed before each case, so the "no" case can check that nothing was written.
        QFile::remove(csv);
        dialogs.clear();
        dialogs.setNextFileName(dir.filePath("月报.xls"));
        dialogs.setNextAnswer(c.answer);
        window.btnExportClick();
        SpreadsheetApp::setDefaultOptions(saved);
        // Three dialogs on yes: the file dialog, the yes/no question, and the export message; two
        // on no.
        ASSERT_EQ(dialogs.shown().size(), c.answer == DialogService::Yes ? 3 : 2)
            << dialogs.texts().join('\n').toStdString();
        EXPECT_TRUE(dialogs.shown().at(0).asksBeforeReplacing);
        const auto& box = dialogs.shown().at(1);
        EXPECT_EQ(box.buttons, DialogService::Buttons::YesNo);
        EXPECT_TRUE(box.text.contains(csv)) << box.text.toStdString();
        // No workbook is written, whatever the answer.
        EXPECT_FALSE(QFile::exists(dir.filePath("月报.xls")));
        QFile written(csv);
        if (c.answer == DialogService::Yes) {
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), expectedBytes);
            EXPECT_EQ(dialogs.shown().at(2).text, QString::fromUtf8(StatsExportedText).arg(csv));
        } else {
            EXPECT_FALSE(written.exists());
        }
    }
}

// The chart's value axis: round steps of 1, 2 or 5 × 10ⁿ over the values
// and zero, labels with thousands separators.
TEST(TaxChartAxis, RoundStepsAndSeparatedLabels)
{
    // Each case gives the value range and the expected axis. An empty range 0..0 gets 0..1 in
    // steps of 1; 0..9000 gets steps of 2000 up to 10000.
    const struct {
        double low, high;
        double min, max, step;
    } cases[] = {
        {0, 0, 0, 1, 1},
        {0, 3, 0, 3, 1},
        {0, 301.6, 0, 400, 100},
        {-26, 301.6, -100, 400, 100},
        {0, 2713557, 0, 3000000, 1000000},
        {-50000, 120000, -50000, 150000, 50000},
        {0, 9000, 0, 10000, 2000},
    };
    for (const auto& c : cases) {
        const TaxChart::ValueAxis axis = TaxChart::RoundValueAxis(c.low, c.high);
        EXPECT_DOUBLE_EQ(axis.min, c.min) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(axis.max, c.max) << c.low << ".." << c.high;
        EXPECT_DOUBLE_EQ(axis.step, c.step) << c.low << ".." << c.high;
    }

    // Create returns a plain widget; only when the chart plugin is loaded is it a QChartView.
    QWidget* chart = TaxChart::Create(nullptr, "税额");
    auto* view = qobject_cast<QChartView*>(chart);
    ASSERT_NE(view, nullptr) << chart->metaObject()->className();
    view->resize(640, 480);
    // Two categories, one set of 2713557 and -1500; the range rounds to -1,000,000..3,000,000 in
    // steps of 1,000,000.
    TaxChart::Fill(chart, {"1", "2"}, "月份", {{"认证成功", {2713557, -1500}}},
                   TaxChart::RoundValueAxis(-1500, 2713557));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // Lets the chart lay out its labels before the scene is read.
    QApplication::processEvents();
    QStringList labels;
    // Axis labels are read from the text items in the scene.
    for (QGraphicsItem* item : view->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            labels << text->toPlainText();
    for (const char* expected : {"-1,000,000", "0", "1,000,000", "2,000,000", "3,000,000"})
        EXPECT_TRUE(labels.contains(expected)) << expected << " in " << labels.join(" | ").toStdString();
    // The chart was created with no parent, so it is deleted here.
    delete chart;
}

// The window takes its size from its font, on no more than the screen.
TEST(InvoiceStatsWindow, SizedByItsFontWithinTheScreen)
{
    // The same window at full size and at 0.6 of the font.
    TInvoiceStatsFrm normal(nullptr);
    TInvoiceStatsFrm small(nullptr);
    QFont font = normal.font();
    font.setPointSizeF(font.pointSizeF() * 0.6);
    small.setFont(font);
    // A smaller font must give no wider and a strictly lower size hint.
    EXPECT_LE(small.sizeHint().width(), normal.sizeHint().width());
    EXPECT_LT(small.sizeHint().height(), normal.sizeHint().height());
    normal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&normal));
    // Shown, the window takes exactly its size hint, and it fits the screen's free area.
    EXPECT_EQ(normal.size(), normal.sizeHint());
    const QSize screen = normal.screen()->availableSize();
    EXPECT_LE(normal.width(), screen.width());
    EXPECT_LE(normal.height(), screen.height());
}

TEST(InvoiceStatsCsv, QuotesAndKeepsFormulasText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.csv");
    QString error;
    // Column 0 holds texts; 1 and 2 numbers (a text there is quoted only where it must be).
    ASSERT_TRUE(WriteCsvFile(path,
                             {{"名称", "a,b", "say \"hi\""},
                              {"=HYPERLINK(\"x\")", "-12.50", "@SUM(A1)"},
                              {"+1", "-x", ""},
                              {"00012345", "007", "a,b"}},
                             {1, 2}, &error))
        << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A BOM comes first and every line ends in CRLF. Cells of text column 0 are always quoted, and
    // "=HYPERLINK" also gets an apostrophe inside the quotes. In the number columns "-12.50",
    // "007" and the empty cell stay bare, "@SUM(A1)" and "-x" get a bare apostrophe, and "a,b" and
    // the quoted "hi" are quoted with their quotes doubled.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF") + QString("\"名称\",\"a,b\",\"say \"\"hi\"\"\"\r\n").toUtf8()
                               + "\"'=HYPERLINK(\"\"x\"\")\",-12.50,'@SUM(A1)\r\n\"+1\",'-x,\r\n"
                               + "\"00012345\",007,\"a,b\"\r\n");
}

TEST_P(InvoiceStatsDb, DatabaseWithoutHistorySaysSo)
{
    // Skipped on PostgreSQL.
    if (pg())
        GTEST_SKIP() << "the history tests of the status walks cover a role without the right";
    // The history table is replaced by a view without its columns, and the reopen makes the
    // connection see the change.
    ddl("DROP TABLE InvoiceStatusLog");
    ddl("CREATE VIEW InvoiceStatusLog AS SELECT 1 AS FLogId");
    db->reopen();
    invoice("01", "20250115", at(2025, 1, 20), isNew, 100.10, 13.01);
    TInvoiceStatsFrm window(nullptr);
    window.SetPeriod({2025, 1, 2, StatsGrouping::IssueDate});
    window.btnStatClick();
    // Without history the note says so, yet the invoice is still counted, the deletion table stays
    // empty, and no dialog comes up.
    EXPECT_EQ(window.findChild<QLabel*>("lbNote")->text(), "此数据库不保存状态记录。");
    EXPECT_EQ(window.Stats().total().count, 1);
    EXPECT_EQ(window.findChild<QTableWidget*>("tblDeleted")->rowCount(), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join('\n').toStdString();
}

// The maintenance window's seventh button opens the statistics; it keeps
// clear of the totals line and has its line in the instructions.
TEST_P(InvoiceStatsDb, MaintenanceWindowOpensTheStatistics)
{
    TInvoiceQueryfrm w(nullptr);
    w.show();
    const QPushButton* button = w.findChild<QPushButton*>("btnStats");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "统计报表");
    // The statistics button sits below the export button.
    EXPECT_GT(button->y(), w.findChild<QPushButton*>("btndataOut")->y());
    // None of the seven buttons may overlap any of the three total labels.
    for (const char* name : {"BitBtn4", "BitBtn1", "BitBtn2", "BitBtn3", "DataDel_btn", "btndataOut", "btnStats"})
        for (const char* label : {"xuanzfpzs_lb", "fapje_lb", "fapse_lb"})
            EXPECT_FALSE(w.findChild<QWidget*>(name)->geometry().intersects(w.findChild<QWidget*>(label)->geometry()))
                << name << " " << label;
    QStringList lines;
    for (const QLabel* l : w.findChildren<QLabel*>())
        lines << l->text();
    EXPECT_TRUE(lines.contains("8，【统计报表】按月统计发票张数、金额和税额。")) << lines.join('\n').toStdString();

    QString opened;
    // The timer fires inside the modal statistics window's loop, takes its title and closes it, so
    // btnStatsClick returns.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->windowTitle();
            modal->close();
        }
    });
    w.btnStatsClick();
    EXPECT_EQ(opened, "发票统计");
}

// Instantiates every TEST_P of this fixture once per backend.
BROWSE_BACKENDS(InvoiceStatsDb);
