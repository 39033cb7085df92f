#pragma once

// The fields of an e-invoice's page found from its text boxes alone, apart
// from any PDF library: text comes out labels first and values later, so
// a value is found by its position beside its label. Labels may be spaced
// out ("名       称"), 购买方/销售方 stand vertically one character a line
// and tell whose 名称 is whose, colons are ASCII or full-width, amounts
// carry "¥" or "￥" and thousands separators.

#include "platform/einvoice/EInvoice.h"

#include <QRectF>
#include <QString>
#include <QVector>

// One run of text on the page, in page units with y growing downwards.
struct PdfTextBox {
    QString text;
    QRectF rect;
};

struct PdfFields {
    EInvoice invoice;                // what was found; the rest left empty
    bool sawInvoice = false;         // labels of an invoice were found at all
    bool specialTitle = false;       // the title says 专用发票
    bool fullyDigitalTitle = false;  // the title is 电子发票（…）
};

PdfFields FindPdfFields(const QVector<PdfTextBox>& boxes);
