#pragma once

// PDF e-invoices, read with poppler (the page's text with positions, and a
// rendering of the page) and zxing-cpp (the QR code on that rendering).

#include "platform/einvoice/EInvoice.h"
#include "platform/einvoice/PdfFields.h"
#include "platform/einvoice/QrPayload.h"

#include <QByteArray>

#include <optional>

EInvoiceReading ReadEInvoicePdf(const QByteArray& bytes);

// The reading from what the page's text and its QR code say. The QR code
// decides the kind and fills what the text lacks; where both give a number
// or a date they must agree. The QR's amount is the amount before tax on
// old-style invoices and the total with tax on the fully digital ones seen
// so far: one matching neither refuses the file with the figures named.
EInvoiceReading PdfReadingFrom(const PdfFields& fields, const std::optional<InvoiceQr>& qr, bool anyText);
