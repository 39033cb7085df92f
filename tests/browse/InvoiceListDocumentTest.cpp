// The printed invoice list read back from its PDF (pdftotext, pdffonts),
// and its ways in from the list windows: the context menu, Ctrl+P, the
// checked-rows question, the preview and the progress with its cancel.

#include <gtest/gtest.h>

#include "BrowseFixture.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "browse/InvoiceListDocument.h"
#include "browse/InvoiceListModel.h"
#include "common/Commonu.h"
#include "maintain/InvoiceQueryU.h"
#include "platform/widgets/PrintOutput.h"
#include "platform/widgets/PrintPreviewDialog.h"
#include "support/PdfReadBack.h"
#include "support/WhenModal.h"
#include "support/WithDialogs.h"

namespace {

// Builds a row with every list column filled. The 18-character key splits into a 10-character code
// and the rest as number, so key 320026113000000002 gives 3200261130 and 00000002. The serial is
// zero-padded into the two tax ids.
ListRow Row(int serial, const QString& key, const QString& amount, const QString& tax, bool checked = false)
{
    QStringList cells(InvoiceListColumnCount);
    cells[colSerial] = QString::number(serial);
    cells[colOrderId] = QStringLiteral("PO-%1").arg(serial);
    cells[colCustTaxId] = QStringLiteral("91320000MA%1").arg(serial, 4, 10, QLatin1Char('0'));
    cells[colInvCode] = key.left(10);
    cells[colInvNumber] = key.mid(10);
    cells[colSaleTaxId] = QStringLiteral("91440300%1").arg(serial, 7, 10, QLatin1Char('0'));
    cells[colDate] = QStringLiteral("20260105");
    cells[colAmount] = amount;
    cells[colTax] = tax;
    cells[colCipher] = QStringLiteral("03*1<5>");
    cells[colStatus] = QStringLiteral("已对票");
    cells[colIndexId] = key;
    cells[colSaleName] = QStringLiteral("南京销方有限公司");
    cells[colItemsFlag] = QStringLiteral("否");
    ListRow r;
    r.cells = cells;
    r.checked = checked;
    return r;
}

// Each row is 100.00 with tax 13.00, so n rows total n×100 and n×13. For example, 150 rows give
// 15,000.00 and 1,950.00.
ListViewData Rows(int count)
{
    ListViewData list;
    list.captions = InvoiceListCaptions();
    for (int i = 1; i <= count; ++i)
        list.rows << Row(i, QStringLiteral("3200261130%1").arg(i, 8, 10, QLatin1Char('0')), "100.00", "13.00");
    return list;
}

// These are the header's facts. checkedOnly picks the range text: 选中的发票 when set, 列出的全部发票
// otherwise.
ListPrintFacts Facts(bool checkedOnly = false)
{
    ListPrintFacts f;
    f.company = QStringLiteral("江苏某某制造有限公司");
    f.window = QStringLiteral("发票维护");
    f.status = QStringLiteral("已对票");
    f.from = QDate(2026, 1, 1);
    f.to = QDate(2026, 1, 31);
    f.printedBy = QStringLiteral("张会计");
    f.printedAt = QDateTime(QDate(2026, 2, 3), QTime(9, 30));
    f.checkedOnly = checkedOnly;
    return f;
}

class ListPrint : public WithDialogs {
protected:
    QString pdf(const QString& name = QStringLiteral("list.pdf")) const { return dir.filePath(name); }

    // Writes the document and reads its text back.
    QString write(InvoiceListDocument& doc, int* pages = nullptr)
    {
        QString error;
        // EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function returning
        // a value. A failed write is still reported, and the read-back then shows what is there.
        EXPECT_EQ(WritePdfFile(doc, pdf(), nullptr, &error), PrintResult::Done) << error.toStdString();
        if (pages)
            *pages = PdfPages(pdf());
        return Squeezed(PdfText(pdf()));
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(ListPrint, SmallListPrintsHeaderCellsTotalsWithTheFontEmbedded)
{
    // Expected totals: 100.00 + 1234.50 + 0 for the empty row = 1,334.50, and tax 13.00 + 160.49 =
    // 173.49. The count is 3 because the empty row is counted too.
    ListViewData list = Rows(2);
    list.rows[1].cells[colAmount] = QStringLiteral("1234.50");
    list.rows[1].cells[colTax] = QStringLiteral("160.49");
    list.rows[1].cells[colOrderId] = QStringLiteral("Москва");
    // A row read from NULL columns: empty texts, counted with amounts of 0.
    ListRow nulls;
    nulls.cells = QStringList(InvoiceListColumnCount);
    nulls.cells[colSerial] = QStringLiteral("3");
    // Only its start NULLRO is looked for, which holds whether the column shows the key whole or
    // cut.
    nulls.cells[colIndexId] = QStringLiteral("NULLROWKEY");
    list.rows << nulls;
    // Too long for its column: cut with an ellipsis, never over the next.
    list.rows[0].cells[colCipher] = QStringLiteral("LONGCIPHER") + QStringLiteral("x").repeated(200);

    // The false picks every listed row rather than only the checked ones.
    InvoiceListDocument doc(list, ListPrintRows(list, false), DefaultListPrintColumns(), Facts());
    int pages = 0;
    const QString text = write(doc, &pages);
    EXPECT_EQ(pages, 1);
    for (const QString& expected : {
             QStringLiteral("江苏某某制造有限公司"),
             QStringLiteral("发票维护 发票列表"),
             QStringLiteral("发票状态：已对票 接收日期：2026-01-01 至 2026-01-31 打印范围：列出的全部发票"),
             QStringLiteral("打印人：张会计 打印时间：2026-02-03 09:30"),
             QStringLiteral("发票代码"),
             QStringLiteral("3200261130"),
             QStringLiteral("00000002"),
             QStringLiteral("Москва"),
             QStringLiteral("1234.50"),
             QStringLiteral("NULLRO"),
             QStringLiteral("合计：张数 3 金额 1,334.50 税额 173.49"),
             QStringLiteral("第 1 页，共 1 页"),
             QStringLiteral("LONGCIPHER"),
             QStringLiteral("…"),
         })
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // A run of 100 x's would mean the cipher was not cut to its column.
    EXPECT_FALSE(text.contains(QStringLiteral("x").repeated(100))) << text.toStdString();
    // Check boxes and the 1-pixel columns are not printed.
    EXPECT_FALSE(text.contains(QStringLiteral("选择")));
    // The sale name sits in one of the 1-pixel columns, so its absence shows those columns are
    // left out.
    EXPECT_FALSE(text.contains(QStringLiteral("南京销方有限公司")));

    const QList<PdfFont> fonts = PdfFonts(pdf());
    ASSERT_FALSE(fonts.isEmpty());
    for (const PdfFont& f : fonts)
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
}

TEST_F(ListPrint, LongListHasTheHeaderAndItsNumberOnEveryPage)
{
    const ListViewData list = Rows(150);
    InvoiceListDocument doc(list, ListPrintRows(list, false), DefaultListPrintColumns(), Facts());
    int pages = 0;
    write(doc, &pages);
    ASSERT_GT(doc.rowsPerPage(), 10);
    // The totals take the line after the last row.
    const int expected = (150 + 1 + doc.rowsPerPage() - 1) / doc.rowsPerPage();
    ASSERT_GE(expected, 3);
    ASSERT_EQ(pages, expected);
    for (int p = 1; p <= pages; ++p) {
        const QString text = Squeezed(PdfText(pdf(), p));
        EXPECT_TRUE(text.contains(QStringLiteral("江苏某某制造有限公司"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("打印人：张会计"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("发票号码"))) << p;
        EXPECT_TRUE(text.contains(QStringLiteral("第 %1 页，共 %2 页").arg(p).arg(pages))) << p;
        // The page's first row, and the totals only after the last row.
        const int firstRow = (p - 1) * doc.rowsPerPage() + 1;
        // When 150 divides evenly by rowsPerPage, the last page holds only the totals, and its
        // first row would be 151.
        if (firstRow <= 150) {
            // The 8-digit number of the page's first row. At 40 per page, page 2 starts with
            // 00000041.
            EXPECT_TRUE(text.contains(QStringLiteral("%1").arg(firstRow, 8, 10, QLatin1Char('0')))) << p;
        }
        EXPECT_EQ(text.contains(QStringLiteral("合计：张数 150 金额 15,000.00 税额 1,950.00")), p == pages) << p;
    }
}

TEST_F(ListPrint, CheckedRowsOnlyAndTheEmptyList)
{
    ListViewData list = Rows(4);
    list.rows[1].checked = true;
    list.rows[3].checked = true;
    list.rows[3].cells[colAmount] = QStringLiteral("50.25");
    // Rows 2 and 4 are checked, so 100.00 + 50.25 = 150.25 and the tax is 13.00 + 13.00 = 26.00.
    InvoiceListDocument checked(list, ListPrintRows(list, true), DefaultListPrintColumns(), Facts(true));
    QString text = write(checked);
    EXPECT_TRUE(text.contains(QStringLiteral("打印范围：选中的发票")));
    EXPECT_TRUE(text.contains(QStringLiteral("00000002")));
    EXPECT_TRUE(text.contains(QStringLiteral("00000004")));
    EXPECT_FALSE(text.contains(QStringLiteral("00000001")));
    EXPECT_FALSE(text.contains(QStringLiteral("00000003")));
    EXPECT_TRUE(text.contains(QStringLiteral("合计：张数 2 金额 150.25 税额 26.00"))) << text.toStdString();

    // An empty list still prints one page with the header and the nothing-to-print text, but no
    // totals line.
    const ListViewData none = Rows(0);
    InvoiceListDocument empty(none, ListPrintRows(none, false), DefaultListPrintColumns(), Facts());
    int pages = 0;
    text = write(empty, &pages);
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(text.contains(QString::fromUtf8(NothingToPrintText))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("江苏某某制造有限公司")));
    EXPECT_FALSE(text.contains(QStringLiteral("合计")));
}

namespace {

// The maintenance window with rows put straight into its list.
class ListWindowPrint : public ListPrint {
protected:
    // Puts the rows straight into the model, so no database query is needed.
    void fill(ListViewData list) { window.listModel()->setRows(std::move(list.rows)); }
    void exportPdf() { window.findChild<QAction*>("actExportListPdf")->trigger(); }

    TInvoiceQueryfrm window{nullptr};
};

}  // namespace

TEST_F(ListWindowPrint, ContextMenuAndCtrlPOfferPrintAndPdf)
{
    QAction* print = window.findChild<QAction*>("actPrintList");
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), "打印列表…");
    EXPECT_EQ(print->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    EXPECT_TRUE(window.actions().contains(print));

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QStringList offered;
    // Fires from the event loop while the context menu is open. It records the menu's entries and
    // closes the menu so that the emit below can return.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                offered << a->text();
            menu->close();
        }
    });
    QTableView* view = window.findChild<QTableView*>("lv_Fp");
    // Emitted directly, as a right-click on the view would, at a point inside the view.
    emit view->customContextMenuRequested(QPoint(20, 20));
    EXPECT_EQ(offered, (QStringList{"打印列表…", "导出PDF…"}));
}

TEST_F(ListWindowPrint, CheckedRowsAreAskedForThenWrittenAsChosen)
{
    ListViewData list = Rows(3);
    list.rows[2].checked = true;
    fill(list);
    // Each case pairs an answer to the checked-rows question with the expected file. Yes prints
    // the one checked row, No prints all three, and Cancel writes nothing.
    const struct {
        int answer;
        bool written;
        QStringList present, absent;
    } cases[] = {
        {DialogService::Yes, true, {"00000003", "合计：张数 1"}, {"00000001", "00000002"}},
        {DialogService::No, true, {"00000001", "00000002", "00000003", "合计：张数 3"}, {}},
        {DialogService::Cancel, false, {}, {}},
    };
    for (const auto& c : cases) {
        // Removed first so the exists check reflects only this case's export.
        QFile::remove(pdf());
        dialogs.clear();
        dialogs.setNextAnswer(c.answer);
        dialogs.setNextFileName(pdf());
        exportPdf();
        ASSERT_FALSE(dialogs.shown().isEmpty());
        // The question is filled in with 1 checked row out of 3 listed.
        EXPECT_EQ(dialogs.shown().first().text, QString::fromUtf8(PrintCheckedQuestionText).arg(1).arg(3));
        // Buttons that say what they do, not 是/否.
        EXPECT_EQ(dialogs.shown().first().choices, (QStringList{"打印选中的发票", "打印全部发票"}));
        EXPECT_EQ(QFile::exists(pdf()), c.written) << c.answer;
        // In the Cancel case the file is missing and both lists are empty, so nothing is checked
        // against this text.
        const QString text = Squeezed(PdfText(pdf()));
        for (const QString& p : c.present)
            EXPECT_TRUE(text.contains(p)) << c.answer << " " << p.toStdString();
        for (const QString& a : c.absent)
            EXPECT_FALSE(text.contains(a)) << c.answer << " " << a.toStdString();
    }
}

TEST_F(ListWindowPrint, PreviewOpensAndPrintingWithoutAPrinterSaysSo)
{
    // With a printer, the print action would really print instead of showing the no-printer
    // message.
    if (HasPrinter())
        GTEST_SKIP() << "this machine has a printer";
    fill(Rows(60));
    int pagesShown = -1;
    QString printText;
    WhenModal<PrintPreviewDialog>([&](PrintPreviewDialog* preview) {
        // Compared below with the document's own pagination on a landscape page's paint area in
        // points, so the preview and the document must agree.
        pagesShown = preview->pageCount();
        if (QAction* print = preview->findChild<QAction*>("actPrint")) {
            print->trigger();
            // The first message shown after print is triggered without a printer.
            printText = dialogs.texts().value(0);
        }
        preview->reject();
    });
    window.findChild<QAction*>("actPrintList")->trigger();
    InvoiceListDocument doc(window.listModel()->list(), ListPrintRows(window.listModel()->list(), false),
                            DefaultListPrintColumns(), Facts());
    EXPECT_EQ(pagesShown,
              doc.paginate(DocumentPageLayout(QPageLayout::Landscape).paintRect(QPageLayout::Point).size()));
    EXPECT_EQ(printText, QString::fromUtf8(NoPrinterText));
}

TEST_F(ListWindowPrint, CancelledExportLeavesNoFile)
{
    // 4000 rows keep the export running long enough for its progress dialog to appear and be
    // cancelled.
    fill(Rows(4000));
    dialogs.setNextFileName(pdf());
    int seenAt = 0;
    QTimer probe;
    // Cancels once the progress reaches 3 or more. seenAt is set at that moment, so cancel is
    // called only once.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* progress = window.findChild<QProgressDialog*>("printProgress");
        if (progress && progress->isVisible() && progress->value() >= 3 && !seenAt) {
            seenAt = progress->value();
            progress->cancel();
        }
    });
    // An interval of 0 runs the probe on every pass of the event loop, including passes made while
    // the export is in progress.
    probe.start(0);
    exportPdf();
    probe.stop();
    EXPECT_GE(seenAt, 3);
    EXPECT_FALSE(QFile::exists(pdf()));
    // Hidden files are listed too, so no partial or temporary file may remain.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Cancelling is not reported with any message.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();
}

// The preview paints the pages in sight only, however long the list, and
// zooms with Ctrl+= / Ctrl+- / Ctrl+0 (back to the page's width).
TEST_F(ListWindowPrint, PreviewPaintsThePagesInSightAndZoomsByKeys)
{
    fill(Rows(4000));
    int pages = 0, paintedAtOpen = 0, paintedAfterJump = 0, pageAfterJump = -1;
    double fit = 0, in = 0, out = 0, back = 0;
    QString label;
    WhenModal<PrintPreviewDialog>([&](PrintPreviewDialog* preview) {
        // Gives the preview time to paint the pages in sight before they are counted.
        QTest::qWait(50);
        pages = preview->pageCount();
        paintedAtOpen = preview->pagesPainted();
        fit = preview->zoom();
        QTest::keyClick(preview, Qt::Key_Equal, Qt::ControlModifier);
        in = preview->zoom();
        QTest::keyClick(preview, Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(preview, Qt::Key_Minus, Qt::ControlModifier);
        out = preview->zoom();
        QTest::keyClick(preview, Qt::Key_0, Qt::ControlModifier);
        back = preview->zoom();
        const int before = preview->pagesPainted();
        // Page indices start at 0, so page 60 is the one the label calls 第 61 页.
        preview->showPage(60);
        QTest::qWait(50);
        paintedAfterJump = preview->pagesPainted() - before;
        pageAfterJump = preview->currentPage();
        label = preview->findChild<QLabel*>("lbPage")->text();
        preview->reject();
    });
    window.findChild<QAction*>("actPrintList")->trigger();
    InvoiceListDocument doc(window.listModel()->list(), ListPrintRows(window.listModel()->list(), false),
                            DefaultListPrintColumns(), Facts());
    const int laidOut = doc.paginate(DocumentPageLayout(QPageLayout::Landscape).paintRect(QPageLayout::Point).size());
    ASSERT_GT(laidOut, 60);
    EXPECT_EQ(pages, laidOut);
    EXPECT_GE(paintedAtOpen, 1);
    // The bound is three pages painted up to four times each, far fewer than the pages laid out.
    EXPECT_LE(paintedAtOpen, 3 * 4);  // a few pages, a few paints each
    // Each key step scales by 1.25. After one Ctrl+= and two Ctrl+-, fit × 1.25 / 1.25 / 1.25 =
    // fit / 1.25, and Ctrl+0 returns to fit.
    EXPECT_NEAR(in, fit * 1.25, 1e-9);
    EXPECT_NEAR(out, fit / 1.25, 1e-9);
    EXPECT_NEAR(back, fit, 1e-9);
    EXPECT_GE(paintedAfterJump, 1);
    EXPECT_LE(paintedAfterJump, 3 * 4);
    EXPECT_EQ(pageAfterJump, 60);
    EXPECT_TRUE(label.startsWith(QStringLiteral("第 61 页，共 %1 页").arg(laidOut))) << label.toStdString();
}

namespace {

class ListHeaderPrint : public BrowseDb {
protected:
    QTemporaryDir dir;
};

}  // namespace

// The header says what the rows shown were queried with, whatever the
// controls say by the time of the print; the captions carry no sort arrow.
TEST_P(ListHeaderPrint, HeaderTellsTheQueryOfTheRowsShown)
{
    const int newStatus = isNew;
    add("3200261130", "00000001", newStatus, at(2024, 1, 10), [](DemoDb::Invoice& i) {
        i.saleName = QStringLiteral("上海钢铁有限公司");
        i.saleTaxId = QStringLiteral("91310000MA1K000002");
        i.custOrderId = QStringLiteral("PO-77");
        i.custOrderIdNull = false;
    });
    TInvoiceQueryfrm w(nullptr);
    w.show();
    QRadioButton* first = nullptr;
    QRadioButton* other = nullptr;
    // The button whose statusCode equals the new invoice's status becomes `first`, and any other
    // button becomes `other`.
    for (QRadioButton* rb : w.findChildren<QRadioButton*>()) {
        if (rb->property("statusCode").toInt() == newStatus)
            first = rb;
        else if (!other)
            other = rb;
    }
    ASSERT_TRUE(first && other);
    first->setChecked(true);
    w.findChild<QDateEdit*>("DateTimePicker1")->setDate(QDate(2024, 1, 1));
    w.findChild<QDateEdit*>("DateTimePicker2")->setDate(QDate(2024, 1, 31));
    // With these filters the query must find just the one added invoice, as the assert after
    // BitBtn4Click requires.
    w.findChild<QLineEdit*>("edtOrderId")->setText("PO-7");
    w.findChild<QLineEdit*>("edtXiaoFsh")->setText("MA1K");
    w.findChild<QLineEdit*>("edtXiaoFmc")->setText("钢铁");
    w.BitBtn4Click();
    ASSERT_EQ(w.listModel()->rowCount(), 1);
    // Sorted by 金额: the list's caption has its arrow.
    w.listModel()->sortByColumn(colAmount);
    // Sorting changes the caption by adding the arrow, so it no longer equals 金额.
    ASSERT_NE(w.listModel()->headerData(colAmount, Qt::Horizontal).toString(), "金额");

    // The controls change, the list does not.
    other->setChecked(true);
    w.findChild<QDateEdit*>("DateTimePicker1")->setDate(QDate(2023, 5, 1));
    w.findChild<QLineEdit*>("edtXiaoFmc")->clear();
    w.findChild<QLineEdit*>("edtOrderId")->setText("OTHER");

    const QString path = dir.filePath("list.pdf");
    dialogs.setNextFileName(path);
    w.findChild<QAction*>("actExportListPdf")->trigger();
    const QString text = Squeezed(PdfText(path));
    EXPECT_TRUE(text.contains(QStringLiteral("发票状态：%1 接收日期：2024-01-01 至 2024-01-31").arg(first->text())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("订单号码：PO-7 销方税号：MA1K 销方名称：钢铁"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("OTHER")));
    EXPECT_TRUE(text.contains(QStringLiteral("金额")));
    // The caption is printed without the sort arrow, in either direction.
    EXPECT_FALSE(text.contains(QStringLiteral("↑"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("↓"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(SQLite, ListHeaderPrint, ::testing::Values(TestBackend::SQLite), BackendName);
