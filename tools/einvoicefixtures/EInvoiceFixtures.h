#pragma once

// Made-up e-invoice files, written to the published structures of each
// format from an EInvoice, for tests, benchmarks and the demo folder. No
// real company or invoice: names and tax ids are invented.
//
// The PDF maker draws with fonts: it needs a QGuiApplication (the offscreen
// platform does).

#include "platform/einvoice/EInvoice.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// The n-th made-up invoice (n >= 0 gives distinct numbers): one to three
// goods lines that add up, a 13% rate; old-style ones carry a code, a check
// code and a cipher area, fully digital ones a 20-digit number and none.
EInvoice SampleEInvoice(int n, bool special, bool fullyDigital);

// The fully digital invoice's XML (root EInvoice). The format has no code
// and no check code: give it a fully digital invoice (an old-style one is
// read back as fully digital, without them).
QByteArray MakeEInvoiceXml(const EInvoice& invoice);
// The old-style electronic invoice's data (root eInvoice, fp: names), as an
// old-style OFD carries it.
QByteArray MakeOldStyleInvoiceXml(const EInvoice& invoice);

struct OfdFixtureOptions {
    bool fullyDigital = true;  // CustomTag.xml and page texts; else original_invoice.xml
    // Values printed as several text objects: "¥" apart from the figure,
    // the seller's name wrapped in two.
    bool splitValues = true;
    // Leave these out of CustomTag.xml (they are then only in
    // OFD.xml's CustomDatas).
    bool numberOnlyInCustomDatas = false;
    bool noTags = false;  // neither tags nor attachment: a plain document
};

// An OFD of either kind; the invoice should be of the same kind.
QByteArray MakeEInvoiceOfd(const EInvoice& invoice, bool fullyDigital);
QByteArray MakeEInvoiceOfd(const EInvoice& invoice, const OfdFixtureOptions& options);

struct PdfFixtureOptions {
    bool drawQr = true;
    bool drawText = true;
    // The QR code away from its usual top left corner (bottom right).
    bool qrBottomRight = false;
    // The QR code's amount, when it should differ from what the invoice's
    // kind carries there ("" for the right one).
    QString qrAmount;
};

// A one-page PDF laid out as the invoice's kind prints (old-style or fully
// digital), about 30 KB with its font subset.
QByteArray MakeEInvoicePdf(const EInvoice& invoice);
QByteArray MakeEInvoicePdf(const EInvoice& invoice, const PdfFixtureOptions& options);

// The QR payload the invoice carries: the amount before tax for old-style
// invoices, the total with tax for fully digital ones.
QString EInvoiceQrPayload(const EInvoice& invoice);

// A zip of the given (path, content) entries, stored as named, "../" and
// all (the tests make hostile archives with it).
QByteArray MakeZip(const QVector<QPair<QString, QByteArray>>& entries);
