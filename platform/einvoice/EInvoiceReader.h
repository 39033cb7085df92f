#pragma once

// The one door to the e-invoice readers: a file's format is told by its
// content (XML, an OFD zip, PDF), never by its name, and the reading is
// checked before it counts.

#include "platform/einvoice/EInvoice.h"

#include <QByteArray>
#include <QString>
#include <QVector>

enum class EInvoiceContent { Xml, Ofd, Pdf, Zip, Unknown };

// What the bytes are, by their first bytes (and, for a zip, its OFD.xml).
EInvoiceContent RecogniseEInvoiceContent(const QByteArray& bytes);

// One file, one invoice. A file that is none of the formats is refused
// with "不是电子发票"; a zip that is no OFD with its own reason (a zip of
// invoices goes through ReadEInvoiceFiles). The name never decides the
// format: a mail's attachments are often misnamed.
EInvoiceReading ReadEInvoice(const QString& fileName, const QByteArray& bytes);

struct EInvoiceFileReading {
    QString name;  // the file's name, or "archive.zip/inner/path.pdf" for a zip's entry
    EInvoiceReading reading;
};

// A file that may be a zip of invoices (a mail attachment often is): each
// entry of such a zip read as a file of its own (one level deep, folders
// left out); any other file read by ReadEInvoice. A damaged zip, a zip
// bomb or one whose paths climb out is one refusal for the whole file.
QVector<EInvoiceFileReading> ReadEInvoiceFiles(const QString& fileName, const QByteArray& bytes);
