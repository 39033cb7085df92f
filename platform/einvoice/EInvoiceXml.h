#pragma once

// E-invoice XML: the fully digital invoice's file (root EInvoice) and the
// old-style electronic invoice's data (root eInvoice, the fp: names), the
// latter also found inside an old-style OFD.

#include "platform/einvoice/EInvoice.h"

#include <QByteArray>

class XmlTree;

// Reads either kind; a file of another root is refused with its name.
EInvoiceReading ReadEInvoiceXml(const QByteArray& bytes);

// The tree's root is an e-invoice of either kind: fills invoice (format
// left to the caller) without checking it. False when the root is another.
bool FillFullyDigitalInvoice(const XmlTree& tree, EInvoice* invoice);
bool FillOldStyleInvoice(const XmlTree& tree, EInvoice* invoice);
