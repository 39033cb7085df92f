#pragma once

// The invoice list's columns (lv_Fp of both list windows), declared once:
// position, caption, width, the InvoiceMaster fields that fill the column
// and whether the column sorts as numbers. Everything that reads a column
// of the list goes by these names, never by a number.

#include <QString>
#include <QStringList>

enum InvoiceListColumn {
    colSelect = 0,  // the check box
    colSerial,      // the running number
    colOrderId,
    colCustTaxId,
    colInvCode,
    colInvNumber,
    colSaleTaxId,
    colDate,
    colAmount,
    colTax,
    colCipher,
    colStatus,   // the status text of FStatus
    colIndexId,  // the key of the invoice
    colSaleName,
    colCustName,
    colItemsFlag,
    InvoiceListColumnCount
};

// The invoice search lists every status and every date, so after the
// list's own columns it shows when each invoice was received.
enum InvoiceSearchColumn { colReceived = InvoiceListColumnCount, InvoiceSearchColumnCount };

struct InvoiceColumnDef {
    const char16_t* caption;
    int width;           // pixels; 0 means "as wide as the caption"
    const char* fields;  // InvoiceMaster fields, joined in this order; "" for none
    bool numeric;        // sorted as numbers whatever the texts
};

// The declaration of a column; a column outside the list gives an empty one.
const InvoiceColumnDef& InvoiceColumn(int column);

// Captions of the columns, left to right.
const QStringList& InvoiceListCaptions();
// Widths in pixels; 0 means "as wide as the caption".
int InvoiceListColumnWidth(int column);
// The fields that fill a column ("FMM1".."FMM4" for the cipher).
QStringList InvoiceColumnFields(int column);
// Every field that fills a column, left to right, each once.
QStringList InvoiceListFields();
// True for a column that sorts as numbers whatever its texts.
bool InvoiceColumnIsNumeric(int column);
