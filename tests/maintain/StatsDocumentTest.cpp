// "发票统计" printed: the header with the grouping and the months, the
// table in bands that fit the page, the chart drawn by its plugin.

#include "browse/BrowseFixture.h"

#include "platform/widgets/PrintPreviewDialog.h"
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "maintain/InvoiceStatsU.h"
#include "maintain/StatsDocument.h"
#include "support/PdfReadBack.h"
#include "support/WhenModal.h"

using StatsPrint = BrowseDb;

TEST_P(StatsPrint, PrintButtonGivesTheTableAndTheChartWithGroupingAndMonths)
{
    // Each invoice gets the same supplier code and invoice date, so only the received date decides
    // its month, and the callback sets the amount and tax.
    const auto invoice = [this](const QString& number, const QDateTime& received, int status, double amount,
                                double tax) {
        add("5100", number, status, received, [&](DemoDb::Invoice& i) {
            i.date = "20250101";
            i.noTaxSum = amount;
            i.tax = tax;
        });
    };
    // There is one invoice per month, each in a different status; 100.10 + 200.20 + 300 = 600.30
    // is the total expected on page one.
    invoice("01", at(2025, 1, 20), isNew, 100.10, 13.01);
    invoice("02", at(2025, 2, 3), isMatched, 200.20, 26.03);
    invoice("03", at(2025, 3, 12), isHeld, 300, 39);
    // The printed header reads these globals, and they are cleared after the click so later tests
    // do not see them.
    BuyerInfo.GouFMc = QStringLiteral("江苏某某制造有限公司");
    CurUserName = QStringLiteral("张会计");

    TInvoiceStatsFrm window(nullptr);
    // Months 1 to 3 of 2025, grouped by received date, are printed as "按接收日期" and "2025年01月 至
    // 2025年03月".
    window.SetPeriod({2025, 1, 3, StatsGrouping::Received});
    window.btnStatClick();
    QTemporaryDir dir;
    const QString path = dir.filePath("stats.pdf");
    dialogs.setNextFileName(path);
    // The handler must be registered before the click that opens the modal preview. It exports the
    // PDF if the action exists, then rejects the preview so the click returns.
    WhenModal<PrintPreviewDialog>([](PrintPreviewDialog* preview) {
        if (QAction* pdf = preview->findChild<QAction*>("actExportPdf"))
            pdf->trigger();
        preview->reject();
    });
    window.findChild<QPushButton*>("btnPrint")->click();
    BuyerInfo.GouFMc.clear();
    CurUserName.clear();

    // A second document built from the same stats and the same landscape page size gives the page
    // count and bands the PDF must match.
    StatsDocument doc(window.Stats(), {});
    const int pages = doc.paginate(DocumentPageLayout(QPageLayout::Landscape).paintRect(QPageLayout::Point).size());
    // Seven groups of three columns do not fit one band; the month column
    // starts each band.
    ASSERT_GE(doc.bands().size(), 2);
    for (const QVector<int>& band : doc.bands())
        EXPECT_EQ(band.first(), 0);
    ASSERT_EQ(PdfPages(path), pages);
    // Every page repeats the buyer name, the grouping line and the printer's name.
    for (int p = 1; p <= pages; ++p) {
        const QString text = Squeezed(PdfText(path, p));
        EXPECT_TRUE(text.contains(QStringLiteral("江苏某某制造有限公司"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("统计依据：按接收日期 月份：2025年01月 至 2025年03月")))
            << p << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("打印人：张会计"))) << p;
    }
    // The table starts on page one, and the chart takes the last page.
    const QString table = Squeezed(PdfText(path, 1));
    for (const QString& expected :
         {QStringLiteral("2025年01月"), QStringLiteral("2025年03月"), QStringLiteral("新接收金额"),
          QStringLiteral("100.10"), QStringLiteral("调控中税额"), QStringLiteral("39.00"), QStringLiteral("合计金额"),
          QStringLiteral("600.30")})
        EXPECT_TRUE(table.contains(expected)) << expected.toStdString() << "\n" << table.toStdString();
    // The chart: its title, its month axis and its legend of statuses.
    const QString chart = Squeezed(PdfText(path, pages));
    for (const QString& expected : {QStringLiteral("每月税额"), QStringLiteral("月份"), QStringLiteral("已对票")})
        EXPECT_TRUE(chart.contains(expected)) << expected.toStdString() << "\n" << chart.toStdString();
    for (const PdfFont& f : PdfFonts(path))
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
}

// The suite is instantiated only for the SQLite backend.
INSTANTIATE_TEST_SUITE_P(SQLite, StatsPrint, ::testing::Values(TestBackend::SQLite), BackendName);
