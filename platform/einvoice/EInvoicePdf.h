#pragma once

// PDF e-invoices, read with poppler (the page's text with positions, and a
// rendering of the page) and zxing-cpp (the QR code).

#include "platform/einvoice/EInvoice.h"

#include <QByteArray>

EInvoiceReading ReadEInvoicePdf(const QByteArray& bytes);
