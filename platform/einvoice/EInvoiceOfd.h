#pragma once

// OFD e-invoices: a zip whose OFD.xml is in the OFD namespace. An
// old-style invoice carries its data as the attachment original_invoice.xml;
// a fully digital one names its fields in Tags/CustomTag.xml by the ids of
// text objects on its pages; OFD.xml's DocInfo/CustomDatas is the last
// resort for what neither gives.

#include "platform/einvoice/EInvoice.h"
#include "platform/einvoice/ZipArchive.h"

#include <QByteArray>
#include <QVector>

EInvoiceReading ReadEInvoiceOfd(const QByteArray& bytes);
// The same for an archive already expanded.
EInvoiceReading ReadEInvoiceOfdEntries(const QVector<ZipEntry>& entries);

constexpr const char* kOfdNamespace = "http://www.ofdspec.org/2016";
