// The detail window's invoice printed as the window lays it out, read back
// from its PDF: the fields, the goods lines, the continuation pages.

#include "BrowseFixture.h"

#include "platform/widgets/PrintPreviewDialog.h"
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "browse/InvoiceDetailU.h"
#include "browse/InvoiceFormDocument.h"
#include "common/InvoiceStatus.h"
#include "platform/widgets/PrintOutput.h"
#include "support/PdfReadBack.h"
#include "support/WhenModal.h"

namespace {

QList<DemoDb::Line> GoodsLines(int count)
{
    QList<DemoDb::Line> lines;
    for (int i = 1; i <= count; ++i)
        lines.append(
            {QStringLiteral("商品%1号").arg(i), QStringLiteral("型号%1").arg(i), "件", "2", "10", "20", "0.13", "2.6"});
    return lines;
}

class InvoicePrint : public BrowseDb {
protected:
    // Adds one invoice through the fixture, then the lambda overrides its fields. Amount 1234.5
    // plus tax 209.87 makes 1444.37, which the tests expect printed as 1,444.37.
    DemoDb::Invoice invoice(int goodsLines)
    {
        return add("3200112130", "00012345", isNew, at(2024, 3, 3), [goodsLines](DemoDb::Invoice& i) {
            // Stored as yyyyMMdd; the printed form the test expects is 2011年02月25日.
            i.date = "20110225";
            i.noTaxSum = 1234.5;
            i.tax = 209.87;
            i.custName = QStringLiteral("江苏某某制造有限公司");
            i.saleName = QStringLiteral("南京某某贸易有限公司");
            // The raw string holds a literal backslash-r backslash-n, not a line break, so the
            // tests look only for the 交货地：南京 part.
            i.remark = R"(合同号 HT-7\r\n交货地：南京)";
            i.details = GoodsLines(goodsLines);
        });
    }

    // Holds the written PDFs and is removed with the fixture.
    QTemporaryDir dir;
};

}  // namespace

// Through the window's "打印…", its preview and the preview's "导出PDF…".
TEST_P(InvoicePrint, PrintButtonPreviewsAndExportsTheInvoiceAsLaidOut)
{
    const DemoDb::Invoice inv = invoice(2);
    TInvoiceDetailfrm w(nullptr);
    w.IndexId = inv.indexId();
    w.ItemsFlag = "否";
    w.show();
    const QString path = dir.filePath("invoice.pdf");
    // Answers in advance the file-name prompt that the preview's export asks.
    dialogs.setNextFileName(path);
    bool previewed = false;
    // Installed before the click because the preview runs modally and the click does not return
    // while it is open. The handler exports and then rejects so that control comes back.
    WhenModal<PrintPreviewDialog>([&](PrintPreviewDialog* preview) {
        previewed = true;
        if (QAction* pdf = preview->findChild<QAction*>("actExportPdf"))
            pdf->trigger();
        preview->reject();
    });
    QPushButton* print = w.findChild<QPushButton*>("btnPrint");
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), "打印…");
    print->click();
    // Without the preview there is no export, so the PDF checks below would read a missing file.
    ASSERT_TRUE(previewed);
    EXPECT_EQ(PdfPages(path), 1);
    const QString text = Squeezed(PdfText(path));
    for (const QString& expected : {
             QStringLiteral("增值税发票"),
             QStringLiteral("3200112130"),
             QStringLiteral("00012345"),
             QStringLiteral("开票日期："),
             QStringLiteral("2011年02月25日"),
             QStringLiteral("江苏某某制造有限公司"),
             QStringLiteral("南京某某贸易有限公司"),
             inv.custTaxId,
             inv.saleTaxId,
             QStringLiteral("商品名称"),
             QStringLiteral("商品1号"),
             QStringLiteral("商品2号"),
             QStringLiteral("1,234.50"),
             QStringLiteral("209.87"),
             QStringLiteral("1,444.37"),
             QStringLiteral("交货地：南京"),
             QStringLiteral("第 1 页，共 1 页"),
         })
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // The window's buttons are not part of the invoice.
    EXPECT_FALSE(text.contains(QStringLiteral("状态记录")));
    // 确定 is a button label of the window, not invoice text, so it must not reach the PDF.
    EXPECT_FALSE(text.contains(QStringLiteral("确定")));
    // Every font must be embedded, so the PDF shows the Chinese text without fonts installed on
    // the reader's machine.
    for (const PdfFont& f : PdfFonts(path))
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
}

TEST_P(InvoicePrint, MoreGoodsLinesThanFitContinueWithTheHeaderRepeated)
{
    const DemoDb::Invoice inv = invoice(17);
    TInvoiceDetailfrm w(nullptr);
    w.IndexId = inv.indexId();
    w.show();
    // The document is copied from the shown window's panel and goods table, so the window must be
    // shown and filled before this line.
    InvoiceFormDocument doc(CopyInvoiceForm(w.findChild<QWidget*>("Panel1"), w.findChild<QTableWidget*>("lvProduct")),
                            "invoice");
    const QString path = dir.filePath("long.pdf");
    QString error;
    ASSERT_EQ(WritePdfFile(doc, path, nullptr, &error), PrintResult::Done) << error.toStdString();
    // Read after the write. The bounds make 17 lines need at least 2 pages and at most 4 (17 at 5
    // per page, rounded up).
    const int perPage = doc.linesPerPage();
    ASSERT_GE(perPage, 5);
    ASSERT_LT(perPage, 17);
    // Ceiling division: at 8 lines per page, (17 + 7) / 8 = 3 pages.
    const int pages = (17 + perPage - 1) / perPage;
    ASSERT_EQ(PdfPages(path), pages);
    for (int p = 1; p <= pages; ++p) {
        const QString text = Squeezed(PdfText(path, p));
        EXPECT_TRUE(text.contains(QStringLiteral("增值税发票"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("00012345"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("江苏某某制造有限公司"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("第 %1 页，共 %2 页").arg(p).arg(pages))) << p;
        for (int line = 1; line <= 17; ++line) {
            const bool here = line > (p - 1) * perPage && line <= p * perPage;
            EXPECT_EQ(text.contains(QStringLiteral("商品%1号").arg(line)), here) << "page " << p << " line " << line;
        }
        // The totals are the whole invoice's: on its last page only.
        EXPECT_EQ(text.contains(QStringLiteral("1,444.37")), p == pages) << p;
        // The continuation marker must be on every page except the last.
        EXPECT_EQ(text.contains(QString::fromUtf8(ContinuedText)), p < pages) << p;
    }
}

// Runs the fixture against the SQLite backend, naming the instance with BackendName.
INSTANTIATE_TEST_SUITE_P(SQLite, InvoicePrint, ::testing::Values(TestBackend::SQLite), BackendName);
