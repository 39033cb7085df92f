#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/widgets/PrintOutput.h"

class QTableWidget;
class QWidget;

// The detail window's invoice as plain data, in the window's own pixels:
// every caption and value where the window shows it, in its font and
// colour, the form's lines, and the goods lines with their columns. The
// window's layout (its .ui file) stays the one place where the form is
// laid out; a print copies it from there.
struct InvoiceForm {
    struct Text {
        QString name;  // the control's object name
        QRectF rect;
        QString text;
        QFont font;  // pixel sized, in the form's pixels
        QColor color;
        Qt::Alignment alignment;
        bool wrap = false;
    };
    QSizeF size;
    QVector<Text> texts;
    QVector<QRectF> rules;   // the thin lines
    QVector<QRectF> frames;  // outlined areas
    QRectF goodsRect;
    QStringList goodsCaptions;
    QVector<double> goodsWidths;
    QVector<QStringList> goodsLines;
    QFont goodsFont;
    double goodsRowHeight = 18;
    double goodsCaptionHeight = 20;
};

// Copies the form from the controls on panel (buttons and hidden controls
// left out) and the goods lines from goods.
InvoiceForm CopyInvoiceForm(QWidget* panel, QTableWidget* goods);

// The invoice on A4 landscape, the form scaled to the page. When the goods
// lines do not fit the form's goods area, the invoice continues on further
// pages, each with the whole form again (the header repeated); the totals
// are printed on the last page, the others say "（续下页）".
class InvoiceFormDocument : public PrintDocument {
public:
    InvoiceFormDocument(InvoiceForm form, QString title);

    QString title() const override { return m_title; }
    int paginate(const QSizeF& page) override;
    void paintPage(QPainter& painter, int page) override;

    int linesPerPage() const;

private:
    InvoiceForm m_form;
    QString m_title;
    QSizeF m_page;
    int m_pages = 1;
};

// The texts that hold the invoice's totals: printed on its last page only.
bool IsInvoiceTotalText(const QString& objectName);
extern const char* const ContinuedText;  // "（续下页）"
