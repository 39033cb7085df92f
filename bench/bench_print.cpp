// The PDF of a long invoice list: the list's print (header on every page,
// columns fitted, texts cut to their columns, totals, page numbers) of
// 10,000 rows, against a floor that paints the same cell texts line by line
// with QPdfWriter, unfitted, on as many pages. Also the pages and the peak
// memory of each (the process's peak resident size, reset before each).
//
// Then the print preview of a long list (200,000 rows unless told): the
// time until its first page shows and the process's peak memory.
//
//   bench_print [rows] [rounds] [preview rows]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "RandomInvoiceList.h"
#include "browse/InvoiceListDocument.h"
#include "common/Commonu.h"
#include "platform/widgets/PrintOutput.h"
#include "platform/widgets/PrintPage.h"
#include "platform/widgets/PrintPreviewDialog.h"

namespace {

// The kernel's peak resident size of this process, in MB; reset sets it
// to the present size (Linux: clear_refs 5).
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double PeakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double RssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

ListPrintFacts Facts()
{
    ListPrintFacts f;
    f.company = QStringLiteral("江苏某某制造有限公司");
    f.window = QStringLiteral("发票维护");
    f.status = QStringLiteral("认证成功");
    f.from = QDate(2024, 1, 1);
    f.to = QDate(2024, 12, 31);
    f.printedBy = QStringLiteral("admin");
    f.printedAt = QDateTime::currentDateTime();
    return f;
}

// The same cell texts, one line per row, each cell at its column's left,
// rowsPerPage lines a page, in the same font and page layout.
void FloorPdf(const ListViewData& list, const QVector<ListPrintColumn>& columns, int rowsPerPage, const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(600);
    writer.setPageLayout(DocumentPageLayout(QPageLayout::Landscape));
    const double width = writer.pageLayout().paintRect(QPageLayout::Point).width();
    QVector<double> weights;
    for (const ListPrintColumn& c : columns)
        weights << c.width;
    const QVector<double> widths = FitWidths(weights, width);
    QPainter painter(&writer);
    painter.scale(writer.logicalDpiX() / 72.0, writer.logicalDpiX() / 72.0);
    painter.setFont(PrintFont(7));
    for (int r = 0; r < list.rows.size(); ++r) {
        if (r > 0 && r % rowsPerPage == 0) {
            writer.newPage();
        }
        const double y = 80 + (r % rowsPerPage) * 11;
        double x = 0;
        for (int c = 0; c < columns.size(); ++c) {
            painter.drawText(QPointF(x + 2, y), list.rows.at(r).cells.value(columns.at(c).column));
            x += widths.at(c);
        }
    }
}

int CountPdfPages(const QString& path)
{
    // Each page object carries "/Type /Page" not followed by "s".
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    int pages = 0;
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0; at = bytes.indexOf("/Type /Page", at + 1))
        if (bytes.mid(at + 11, 1) != "s")
            ++pages;
    return pages;
}

// The print preview of a long list: from the call to the first page on
// the screen, and the process's peak resident size meanwhile (the list
// itself included), against the goals of 2 s and 150 MB.
bool PreviewLine(int rows, int rounds)
{
    const ListViewData list = RandomInvoiceList(rows, {InvoiceStatusText(isCertified)});
    const QVector<ListPrintColumn> columns = DefaultListPrintColumns();
    std::vector<double> times, peaks, above;
    int pages = 0;
    for (int r = 0; r < rounds; ++r) {
        const double base = RssMb();
        ResetPeak();
        QElapsedTimer t;
        t.start();
        {
            InvoiceListDocument doc(list, ListPrintRows(list, false), columns, Facts());
            PrintPreviewDialog preview(doc, nullptr);
            preview.resize(1000, 700);
            preview.show();
            while (preview.pagesPainted() == 0 && t.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            times.push_back(t.nsecsElapsed() / 1e6);
            pages = preview.pageCount();
            // Paging through the first hundred pages holds no more.
            for (int p = 0; p < std::min(pages, 100); ++p) {
                preview.showPage(p);
                QCoreApplication::processEvents();
            }
        }
        peaks.push_back(PeakMb());
        above.push_back(PeakMb() - base);
    }
    std::printf("\nprint preview of %d listed rows, %d pages (%d rounds)\n", rows, pages, rounds);
    PrintSpread("preview: call to first page shown", times, "ms");
    PrintSpread("preview: peak resident size of the process", peaks, "MB");
    PrintSpread("preview: peak above the size before (the list held)", above, "MB");
    const Spread t = SpreadOf(times), m = SpreadOf(peaks);
    std::printf("preview goals: median %.0f ms <= 2000 ms %s; peak %.0f MB < 150 MB %s\n", t.median,
                t.median <= 2000 ? "met" : "NOT met", m.max, m.max < 150 ? "met" : "NOT met");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int previewRows = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200000;
    BenchApp bench(argc, argv, 10000, 5);
    const ListViewData list = RandomInvoiceList(bench.count, {InvoiceStatusText(isCertified)});
    const QVector<ListPrintColumn> columns = DefaultListPrintColumns();
    QTemporaryDir dir;
    const QString workPath = dir.filePath(QStringLiteral("list.pdf"));
    const QString floorPath = dir.filePath(QStringLiteral("floor.pdf"));

    int rowsPerPage = 0;
    std::vector<double> workPeaks, floorPeaks;
    double base = 0;
    const RoundFigures r = PairedRounds(
        bench.rounds,
        [&] {
            QFile::remove(workPath);
            base = RssMb();
            ResetPeak();
        },
        [&] {
            InvoiceListDocument doc(list, ListPrintRows(list, false), columns, Facts());
            QString error;
            if (WritePdfFile(doc, workPath, nullptr, &error) != PrintResult::Done) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                std::exit(1);
            }
            rowsPerPage = doc.rowsPerPage();
            workPeaks.push_back(PeakMb() - base);
        },
        [&] {
            QFile::remove(floorPath);
            base = RssMb();
            ResetPeak();
        },
        [&] {
            FloorPdf(list, columns, std::max(1, rowsPerPage ? rowsPerPage : 41), floorPath);
            floorPeaks.push_back(PeakMb() - base);
        });

    std::printf("PDF of %d listed rows (%d rounds; a shared machine: the ratios, not the times, are the figures)\n",
                bench.count, bench.rounds);
    PrintRounds("list print vs QPdfWriter cell texts", r, 1.5);
    std::printf("pages: list print %d, floor %d; file size: %.1f MB, floor %.1f MB\n", CountPdfPages(workPath),
                CountPdfPages(floorPath), QFileInfo(workPath).size() / 1048576.0,
                QFileInfo(floorPath).size() / 1048576.0);
    // The first run of each also loads the fonts: min and max over the rounds.
    const Spread work = SpreadOf(workPeaks), floor = SpreadOf(floorPeaks);
    std::printf(
        "peak memory above the resident size before the run (min / max over rounds): list print %.1f / %.1f MB, "
        "floor %.1f / %.1f MB\n",
        work.min, work.max, floor.min, floor.max);
    return PreviewLine(previewRows, bench.rounds) ? 0 : 1;
}
