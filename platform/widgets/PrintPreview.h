#pragma once

// The windows' side of printing: the print preview (PrintPreviewDialog)
// with "打印…" through the system's printers and "导出PDF…" in its tool bar, the PDF export with its file
// dialog, and a progress dialog with a cancel button for long documents.

#include <QString>

class PrintDocument;
class QWidget;

// Shows the print preview of doc, modal. Its print button prints through
// the system's print dialog (without a printer it says so, NoPrinterText);
// its "导出PDF…" writes a PDF as ExportDocumentPdf does, proposing pdfName.
void PreviewDocument(QWidget* owner, PrintDocument& doc, const QString& pdfName);

// Asks for the PDF's name (pdfName proposed; ".pdf" added to a name
// without a suffix; an existing file replaced only when the user says
// yes), then writes it. True when written.
bool ExportDocumentPdf(QWidget* owner, PrintDocument& doc, const QString& pdfName);

// Writes doc to path, a progress dialog with "取消" showing while it takes
// long; a failure shows one error box. True when written.
bool WriteDocumentPdf(QWidget* owner, PrintDocument& doc, const QString& path);
