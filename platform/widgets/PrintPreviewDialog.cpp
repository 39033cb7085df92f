/*
 * Shows a document as a vertical strip of pages in a scroll area that paints only the pages
 * meeting the viewport, each straight from PrintDocument::paintPage. The dialog holds the layout
 * state: paper size, printable origin, page count, zoom, a fit-width flag and a paint counter. The
 * nested Pages view reads that state through its friend access. relayout paginates, updateRanges
 * turns zoom and page count into scroll ranges, and setZoom keeps the page in sight. Page i's top
 * sits at kGap + i·step, where step is the page height plus kGap. While fitting is on, each resize
 * recomputes the zoom; any zoom button turns it off.
 */
#include "platform/widgets/PrintPreviewDialog.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "platform/widgets/PrintOutput.h"

namespace {

constexpr int kGap = 12;  // pixels around and between the pages
// Each zoom in multiplies by this and each zoom out divides by it, so two zoom-ins from 100 % give
// 156 %.
constexpr double kZoomStep = 1.25;
// Zoom stays between 10 % and 800 %, whatever setZoom is asked for.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;

}  // namespace

// The pages one under the other, painted from the document as they come
// into sight; nothing of a page is kept once it is painted.
class PrintPreviewDialog::Pages : public QAbstractScrollArea {
public:
    explicit Pages(PrintPreviewDialog* owner) : QAbstractScrollArea(owner), m_owner(owner)
    {
        setObjectName(QStringLiteral("previewPages"));
        setAccessibleName(QStringLiteral("打印预览页面"));
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setBackgroundRole(QPalette::Dark);
        viewport()->setAutoFillBackground(true);
        // Scrolling moves the page label's count along with the view.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { m_owner->updatePageLabel(); });
    }

    // A point is 1/72 inch. At zoom 1 and 96 dpi a point is 1.333 pixels, so a 600-point width
    // becomes 800 pixels.
    double pixelsPerPoint() const { return m_owner->m_zoom * logicalDpiX() / 72.0; }
    QSize pagePixels() const
    {
        const double s = pixelsPerPoint();
        // Each side is at least one pixel, so a very small zoom never gives an empty sheet.
        return QSize(std::max(1, int(std::lround(m_owner->m_paper.width() * s))),
                     std::max(1, int(std::lround(m_owner->m_paper.height() * s))));
    }
    int step() const { return pagePixels().height() + kGap; }

    void updateRanges()
    {
        const QSize page = pagePixels();
        // One gap above each page plus one below the last. Three pages of 1000 pixels give 3 ×
        // 1012 + 12 = 3048. The sum is 64-bit so that thousands of pages at high zoom clamp to
        // INT_MAX instead of overflowing.
        const qint64 height = qint64(m_owner->m_pages) * step() + kGap;
        verticalScrollBar()->setRange(0, int(std::clamp<qint64>(height - viewport()->height(), 0, INT_MAX)));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(std::max(1, page.height() / 20));
        // The width needed is one page plus a gap each side. When that fits, the range is zero and
        // paintEvent centres the page.
        horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * kGap - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setSingleStep(std::max(1, page.width() / 20));
        viewport()->update();
    }

    int pageAtTop() const
    {
        // A page counts as at the top once the scroll is within half a step of it. With step 1012,
        // value 500 gives page 0 and value 510 gives page 1. The clamp keeps the result a valid
        // index, and m_pages is at least 1.
        return std::clamp(int((verticalScrollBar()->value() + step() / 2) / step()), 0, m_owner->m_pages - 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(viewport());
        const QSize page = pagePixels();
        const int top = verticalScrollBar()->value();
        // A page that fits with its gaps is centred and ignores the horizontal bar. A wider one
        // starts a gap from the left, shifted by the scroll.
        const int left = page.width() + 2 * kGap <= viewport()->width() ? (viewport()->width() - page.width()) / 2
                                                                        : kGap - horizontalScrollBar()->value();
        // first is the first page whose sheet reaches below the view's top. last may include a
        // page just below the view and is clamped to the page count, so at most one extra page is
        // painted.
        const int first = std::max(0, (top - kGap) / step());
        const int last = std::min(m_owner->m_pages - 1, (top + viewport()->height()) / step());
        const double s = pixelsPerPoint();
        for (int i = first; i <= last; ++i) {
            const QRect sheet(left, kGap + i * step() - top, page.width(), page.height());
            // A translucent shadow offset by 3 pixels, drawn before the white sheet covers most of
            // it.
            painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 60));
            painter.fillRect(sheet, Qt::white);
            painter.save();
            painter.setClipRect(sheet);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            // The order matters: move to the sheet's corner, scale points to pixels, then shift by
            // the printable area's origin, so paintPage draws in points from that origin as it
            // does on the printer.
            painter.translate(sheet.topLeft());
            painter.scale(s, s);
            painter.translate(m_owner->m_printTop);
            painter.setPen(Qt::black);
            m_owner->m_doc.paintPage(painter, i);
            painter.restore();
            // Counts every paint of a page, repaints after scrolling included.
            ++m_owner->m_painted;
        }
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // While fitting, a resize changes the zoom too; otherwise only the ranges follow the new
        // viewport.
        if (m_owner->m_fitting)
            m_owner->fitWidth();
        else
            updateRanges();
    }

private:
    PrintPreviewDialog* m_owner;
};

PrintPreviewDialog::PrintPreviewDialog(PrintDocument& doc, QWidget* owner) : QDialog(owner), m_doc(doc)
{
    setObjectName(QStringLiteral("printPreview"));
    setAccessibleName(QStringLiteral("打印预览"));
    setSizeGripEnabled(true);

    m_bar = new QToolBar(this);
    m_bar->setObjectName(QStringLiteral("previewBar"));
    m_bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each zoom action gets its name and shortcuts, active anywhere in the dialog's window.
    auto addZoom = [this](const QString& text, const char* name, const QList<QKeySequence>& keys) {
        QAction* action = m_bar->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        return action;
    };
    connect(addZoom(QStringLiteral("放大"), "actZoomIn",
                    {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)}),
            &QAction::triggered, this, [this] { zoomIn(); });
    connect(addZoom(QStringLiteral("缩小"), "actZoomOut", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}),
            &QAction::triggered, this, [this] { zoomOut(); });
    connect(addZoom(QStringLiteral("适合宽度"), "actFitWidth", {QKeySequence(Qt::CTRL | Qt::Key_0)}),
            &QAction::triggered, this, [this] { fitWidth(); });
    m_bar->addSeparator();
    m_pageLabel = new QLabel(m_bar);
    m_pageLabel->setObjectName(QStringLiteral("lbPage"));
    m_pageLabel->setContentsMargins(8, 0, 8, 0);
    m_bar->addWidget(m_pageLabel);
    m_bar->addSeparator();

    m_view = new Pages(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_view, 1);

    // Called only after m_view exists, because relayout goes through fitWidth or updateRanges on
    // the view. m_fitting starts true, so the preview opens fitted to the width.
    relayout();
    m_view->setFocus();
}

PrintPreviewDialog::~PrintPreviewDialog() = default;

void PrintPreviewDialog::relayout()
{
    // Always laid out on the document's own page for its orientation, never on a printer's, so
    // printing or exporting can be undone by calling this again.
    const QPageLayout page = DocumentPageLayout(m_doc.orientation());
    m_paper = page.fullRect(QPageLayout::Point).size();
    m_printTop = page.paintRect(QPageLayout::Point).topLeft();
    // At least one page even if paginate returns zero, so every clamp to m_pages - 1 has a valid
    // range.
    m_pages = std::max(1, m_doc.paginate(page.paintRect(QPageLayout::Point).size()));
    if (m_fitting)
        fitWidth();
    else
        m_view->updateRanges();
    updatePageLabel();
}

int PrintPreviewDialog::currentPage() const
{
    return m_view->pageAtTop();
}

void PrintPreviewDialog::showPage(int page)
{
    // Page n scrolls to n × step, which puts its sheet a gap below the view's top. The scroll bar
    // clamps to its range, so the last pages may stop short of the top.
    m_view->verticalScrollBar()->setValue(std::clamp(page, 0, m_pages - 1) * m_view->step());
    updatePageLabel();
}

void PrintPreviewDialog::zoomIn()
{
    setZoom(m_zoom * kZoomStep, false);
}

void PrintPreviewDialog::zoomOut()
{
    setZoom(m_zoom / kZoomStep, false);
}

void PrintPreviewDialog::fitWidth()
{
    // The width is at least 50 pixels, so a view not yet shown still gets a positive zoom. With a
    // viewport of 818, 794 pixels over a 600-point paper at 96 dpi (800 pixels at zoom 1) gives
    // 0.9925.
    const double width = std::max(50, m_view->viewport()->width() - 2 * kGap);
    setZoom(width / (m_paper.width() * m_view->logicalDpiX() / 72.0), true);
}

void PrintPreviewDialog::setZoom(double zoom, bool fitting)
{
    // The page in sight stays in sight.
    const int page = m_view->pageAtTop();
    // The offset into the top page is scaled by the new step over the old one. For example, 20
    // pixels into a step of 100 becomes 25 into a step of 125.
    const int into = m_view->verticalScrollBar()->value() - page * m_view->step();
    const double before = m_view->step();
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    m_fitting = fitting;
    // Ranges are updated before the scroll value is set; otherwise the old range could clamp the
    // new position.
    m_view->updateRanges();
    m_view->verticalScrollBar()->setValue(page * m_view->step() + int(into * m_view->step() / before));
    updatePageLabel();
}

void PrintPreviewDialog::updatePageLabel()
{
    const QString text = QStringLiteral("第 %1 页，共 %2 页　%3%")
                             .arg(currentPage() + 1)
                             .arg(m_pages)
                             .arg(int(std::lround(m_zoom * 100)));
    m_pageLabel->setText(text);
    // The same text becomes the view's accessible description, so screen readers hear the page
    // count and zoom too.
    m_view->setAccessibleDescription(text);
}
