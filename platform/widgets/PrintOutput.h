#pragma once

// Printing and PDF through Qt's print support: one document, painted page
// by page onto whatever device it goes to (a PDF file, a printer, the
// preview), so the pages look alike everywhere and only the page being
// painted is held in memory.

#include <QPageLayout>
#include <QSizeF>
#include <QString>

class QPagedPaintDevice;
class QPainter;
class QWidget;

// What prints. The painter works in points (1/72 inch) with its origin at
// the top left of the printable area.
class PrintDocument {
public:
    virtual ~PrintDocument() = default;
    // The PDF's title and the printer's job name.
    virtual QString title() const = 0;
    virtual QPageLayout::Orientation orientation() const { return QPageLayout::Landscape; }
    // Lays the document out on pages of this printable size (points) and
    // returns the number of pages, at least 1.
    virtual int paginate(const QSizeF& page) = 0;
    // Paints one page (from 0) of the last layout.
    virtual void paintPage(QPainter& painter, int page) = 0;
};

// Told of each page painted; false from pagePainted stops the work.
class PrintProgress {
public:
    virtual ~PrintProgress() = default;
    virtual void started(int pages) { (void)pages; }
    virtual bool pagePainted(int pagesDone) = 0;
};

enum class PrintResult { Done, Cancelled, Failed };

// A4 in the document's orientation, 10 mm margins.
QPageLayout DocumentPageLayout(QPageLayout::Orientation orientation);

// Paints every page of doc onto device (its page layout set already).
PrintResult PaintDocument(PrintDocument& doc, QPagedPaintDevice& device, PrintProgress* progress, QString* error);

// Writes doc as a PDF file at path: into a temporary file beside it, renamed
// to path only when every page is written, so that a failure (a folder that
// cannot be written, a full disk) or a cancel leaves nothing under the
// chosen name and an older file there as it was. The fonts are embedded.
PrintResult WritePdfFile(PrintDocument& doc, const QString& path, PrintProgress* progress, QString* error);

// True when the system has at least one printer.
bool HasPrinter();

extern const char* const NoPrinterText;     // "没有安装打印机，不能打印。…"
extern const char* const ExportPdfCaption;  // "导出PDF…"
extern const char* const PdfFileFilter;     // "PDF 文件 (*.pdf)"
