/*
 * Opens the modal print preview and adds two actions to its tool bar: printing through the
 * system's print dialog, and a PDF export that first asks for a file name. Both paint the document
 * through PrintOutput's functions with a DialogProgress, which turns each painted page into one
 * step of a window-modal progress dialog and answers whether to go on. After either action the
 * preview lays the document out again on its own page. A failure reaches the user as one error box
 * through DialogService, and any result other than Done makes the function return false.
 */
#include "platform/widgets/PrintPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QToolBar>

#include <memory>

#include "platform/desktop/DialogService.h"
#include "platform/widgets/PrintOutput.h"
#include "platform/widgets/PrintPreviewDialog.h"

namespace {

// A long document shows its pages counted, with a button that stops it;
// the events are handled between pages, so the windows keep drawing.
class DialogProgress : public PrintProgress {
public:
    DialogProgress(QWidget* owner, const QString& label) : m_owner(owner), m_label(label) {}

    // Called once the page count is known. The dialog is created only here, so a DialogProgress
    // that never starts shows nothing. Its range 0 to pages makes the bar count pages.
    void started(int pages) override
    {
        m_dialog = std::make_unique<QProgressDialog>(m_label, QStringLiteral("取消"), 0, pages, m_owner);
        m_dialog->setObjectName(QStringLiteral("printProgress"));
        m_dialog->setAccessibleName(QStringLiteral("打印进度"));
        m_dialog->setWindowTitle(QStringLiteral("打印"));
        m_dialog->setWindowModality(Qt::WindowModal);
        // Qt shows the dialog only once the work looks like it will take longer than 400 ms, so a
        // short document opens no window.
        m_dialog->setMinimumDuration(400);
        // With both turned off, reaching the last page neither hides nor resets the dialog, so the
        // label and cancel state set after that still hold.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setValue(0);
    }

    bool pagePainted(int pagesDone) override
    {
        // If started was never called there is no dialog, and painting simply goes on.
        if (!m_dialog)
            return true;
        m_dialog->setValue(pagesDone);
        // With label L at page 3 of 10 the text reads "L（第 3 页，共 10 页）". The total comes from the
        // maximum set in started.
        m_dialog->setLabelText(
            QStringLiteral("%1（第 %2 页，共 %3 页）").arg(m_label).arg(pagesDone).arg(m_dialog->maximum()));
        // A click on the cancel button is only seen because events are processed here, just before
        // wasCanceled is read. Returning false stops the painting.
        QCoreApplication::processEvents();
        return !m_dialog->wasCanceled();
    }

private:
    QWidget* m_owner;
    QString m_label;
    // Owned here, so the dialog closes when the print or export function that holds the
    // DialogProgress returns.
    std::unique_ptr<QProgressDialog> m_dialog;
};

void ShowError(QWidget* owner, const QString& text)
{
    DialogService::instance().standardBox(owner, text, DialogService::Standard::Error);
}

// The preview's own print button, routed through the system's print
// dialog with progress; without a printer it says so.
bool PrintOnPrinter(QWidget* owner, QPrinter& printer, PrintDocument& doc)
{
    if (!HasPrinter()) {
        DialogService::instance().standardBox(owner, QString::fromUtf8(NoPrinterText),
                                              DialogService::Standard::Information);
        return false;
    }
    // The dialog writes the user's choices into printer before anything is painted. Rejecting it
    // returns false with no message.
    QPrintDialog dialog(&printer, owner);
    dialog.setObjectName(QStringLiteral("printDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    DialogProgress progress(owner, QStringLiteral("正在打印"));
    QString error;
    const PrintResult result = PaintDocument(doc, printer, &progress, &error);
    if (result == PrintResult::Failed)
        ShowError(owner, error);
    // True only for Done. A missing printer, a rejected dialog, a failure or any other result
    // gives false.
    return result == PrintResult::Done;
}

}  // namespace

// The lambdas capture preview and doc by reference. This holds because preview.exec() runs inside
// this function and the actions, owned by the bar, die with the preview.
void PreviewDocument(QWidget* owner, PrintDocument& doc, const QString& pdfName)
{
    PrintPreviewDialog preview(doc, owner);
    preview.setWindowTitle(QStringLiteral("打印预览 - %1").arg(doc.title()));
    preview.resize(1000, 700);
    QToolBar* bar = preview.toolBar();
    QAction* print = new QAction(QStringLiteral("打印…"), bar);
    print->setObjectName(QStringLiteral("actPrint"));
    print->setShortcut(QKeySequence::Print);
    print->setShortcutContext(Qt::WindowShortcut);
    // value(0) gives nullptr on an empty bar, and insertAction then appends. Either way print
    // becomes the first button.
    bar->insertAction(bar->actions().value(0), print);
    // After the insert, value(1) is the former first action, so the separator lands just after
    // print. When print is alone it is nullptr and the separator is appended.
    bar->insertSeparator(bar->actions().value(1));
    QObject::connect(print, &QAction::triggered, &preview, [&preview, &doc] {
        // A fresh high-resolution printer each time, set to the document's page layout for its
        // orientation, so the print dialog opens on the paper the preview shows.
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(DocumentPageLayout(doc.orientation()));
        printer.setDocName(doc.title());
        // Once printed, the preview closes with accept, which also ends preview.exec() below.
        if (PrintOnPrinter(&preview, printer, doc)) {
            preview.accept();
            return;
        }
        // The printer's paper may have laid the document out otherwise.
        preview.relayout();
    });
    // Appended at the end of the bar, after the zoom buttons and page label the preview put there.
    QAction* pdf = bar->addAction(QString::fromUtf8(ExportPdfCaption));
    pdf->setObjectName(QStringLiteral("actExportPdf"));
    // pdfName is captured by value. The references stay valid because the connection's context is
    // the preview, which dies before doc or this frame.
    QObject::connect(pdf, &QAction::triggered, &preview, [&preview, &doc, pdfName] {
        ExportDocumentPdf(&preview, doc, pdfName);
        preview.relayout();
    });
    preview.exec();
}

bool ExportDocumentPdf(QWidget* owner, PrintDocument& doc, const QString& pdfName)
{
    // The caption is the export caption without its last character. pdfName is passed as the
    // starting name.
    QString path = DialogService::instance().getSaveFileName(owner, QString::fromUtf8(ExportPdfCaption).chopped(1),
                                                             pdfName, QString::fromUtf8(PdfFileFilter));
    if (path.isEmpty())
        return false;
    // A name without a suffix gets one. For example "report" becomes "report.pdf", while
    // "report.txt" keeps its own suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    // An existing file, including one whose name only gained ".pdf" after the dialog, is replaced
    // only on Yes. Any other answer returns false without writing.
    if (QFileInfo::exists(path)
        && DialogService::instance().standardBox(owner, QStringLiteral("文件 %1 已存在，是否替换？").arg(path),
                                                 DialogService::Standard::YesNo)
               != DialogService::Yes)
        return false;
    return WriteDocumentPdf(owner, doc, path);
}

bool WriteDocumentPdf(QWidget* owner, PrintDocument& doc, const QString& path)
{
    DialogProgress progress(owner, QStringLiteral("正在导出PDF"));
    QString error;
    const PrintResult result = WritePdfFile(doc, path, &progress, &error);
    if (result == PrintResult::Failed)
        ShowError(owner, error);
    // True only for Done. A cancel from the progress dialog returns false silently.
    return result == PrintResult::Done;
}
