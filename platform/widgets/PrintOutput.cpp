/*
 * Drives printing and PDF output for a PrintDocument. PaintDocument asks the document to paginate
 * on the device's printable area in points, then paints each page through a painter scaled from
 * points to device units, reporting progress and allowing a cancel after any page. WritePdfFile
 * sets up a QPdfWriter on a QSaveFile, runs PaintDocument and commits the file only on success.
 * HasPrinter asks the system for printer names.
 */
#include "platform/widgets/PrintOutput.h"

#include <QDir>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

#include <algorithm>

const char* const NoPrinterText = "没有安装打印机，不能打印。可以预览，或用“导出PDF…”保存为PDF文件。";
const char* const ExportPdfCaption = "导出PDF…";
const char* const PdfFileFilter = "PDF 文件 (*.pdf)";

namespace {

// Fine enough for hairlines and small print; a higher one only makes the
// numbers in the file longer.
constexpr int kPdfResolution = 600;

}  // namespace

QPageLayout DocumentPageLayout(QPageLayout::Orientation orientation)
{
    return QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

PrintResult PaintDocument(PrintDocument& doc, QPagedPaintDevice& device, PrintProgress* progress, QString* error)
{
    // The printable area in points, so the document lays out in the same units it paints in.
    const QSizeF page = device.pageLayout().paintRect(QPageLayout::Point).size();
    // A document reporting zero pages still gets one, painted as page 0.
    const int pages = std::max(1, doc.paginate(page));
    if (progress)
        progress->started(pages);
    QPainter painter;
    if (!painter.begin(&device)) {
        *error = QStringLiteral("不能开始打印：打印设备没有准备好。");
        return PrintResult::Failed;
    }
    // Null for a PDF writer; only a printer has a job to abort on cancel.
    auto* printer = dynamic_cast<QPrinter*>(&device);
    // A device at 600 dpi gives 600/72 ≈ 8.33 device units per point.
    const double scale = device.logicalDpiX() / 72.0;
    for (int i = 0; i < pages; ++i) {
        // The first page is already open once begin() succeeds; each later page needs newPage().
        if (i > 0 && !device.newPage()) {
            painter.end();
            *error = QStringLiteral("不能开始第 %1 页。").arg(i + 1);
            return PrintResult::Failed;
        }
        // save and restore keep the scale from compounding from page to page.
        painter.save();
        painter.scale(scale, scale);
        doc.paintPage(painter, i);
        painter.restore();
        // pagePainted gets the count done, so after page 0 it receives 1. A cancel ends the
        // painter and returns without an error text.
        if (progress && !progress->pagePainted(i + 1)) {
            if (printer)
                printer->abort();
            painter.end();
            return PrintResult::Cancelled;
        }
    }
    // end() can still fail after every page has painted, and that counts as a failure.
    if (!painter.end()) {
        *error = QStringLiteral("打印没有完成。");
        return PrintResult::Failed;
    }
    return PrintResult::Done;
}

PrintResult WritePdfFile(PrintDocument& doc, const QString& path, PrintProgress* progress, QString* error)
{
    const QString shown = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("不能写入PDF文件 %1：%2").arg(shown, file.errorString());
        return PrintResult::Failed;
    }
    PrintResult result;
    {
        QPdfWriter writer(&file);
        writer.setTitle(doc.title());
        writer.setCreator(QStringLiteral("发票认证接口软件"));
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(DocumentPageLayout(doc.orientation()));
        result = PaintDocument(doc, writer, progress, error);
    }
    if (result != PrintResult::Done) {
        file.cancelWriting();
        // Only a failure gets the path prefixed; a cancel leaves *error untouched.
        if (result == PrintResult::Failed)
            *error = QStringLiteral("不能写入PDF文件 %1：%2").arg(shown, *error);
        return result;
    }
    if (!file.commit()) {
        *error = QStringLiteral("不能写入PDF文件 %1：%2").arg(shown, file.errorString());
        return PrintResult::Failed;
    }
    return PrintResult::Done;
}

bool HasPrinter()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}
