#pragma once

#include <QDialog>
#include <QSizeF>

class PrintDocument;
class QAction;
class QLabel;
class QToolBar;

// The print preview: the document laid out once on A4 in its orientation,
// and only the pages in sight painted, each time they come into sight, so
// that a list of thousands of pages opens at once and holds no page in
// memory. The tool bar zooms (Ctrl+= / Ctrl+- / Ctrl+0, the last back to
// the page's width) and tells the page in sight; its owner adds printing
// and the PDF export to it.
class PrintPreviewDialog : public QDialog {
    Q_OBJECT
public:
    PrintPreviewDialog(PrintDocument& doc, QWidget* owner);
    ~PrintPreviewDialog() override;

    QToolBar* toolBar() const { return m_bar; }
    int pageCount() const { return m_pages; }
    // The page at the top of the view, from 0.
    int currentPage() const;
    // Scrolls page (from 0) to the top of the view.
    void showPage(int page);
    // Points of the paper to the screen's pixels at 100 %: 1.0 is the
    // paper's actual size.
    double zoom() const { return m_zoom; }
    void zoomIn();
    void zoomOut();
    // The page's width fills the view, as the preview opens.
    void fitWidth();
    // Pages painted since the preview opened: what a test or a benchmark
    // reads to see that only the pages in sight are.
    int pagesPainted() const { return m_painted; }
    // Lays the document out again on the preview's page (after a printer
    // of another paper laid it out on its own).
    void relayout();

private:
    class Pages;
    friend class Pages;

    void setZoom(double zoom, bool fitting);
    void updatePageLabel();

    PrintDocument& m_doc;
    QSizeF m_paper;      // the whole sheet, points
    QPointF m_printTop;  // where the printable area starts on it, points
    int m_pages = 1;
    double m_zoom = 1.0;
    bool m_fitting = true;
    int m_painted = 0;
    QToolBar* m_bar = nullptr;
    QLabel* m_pageLabel = nullptr;
    Pages* m_view = nullptr;
};
