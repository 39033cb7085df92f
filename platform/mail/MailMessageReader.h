#pragma once

// What a received message holds for the invoice database: its invoice
// files (PDF, OFD, XML, and zip files that may hold them), or failing
// those the download links it offers. The MIME structure is read by
// GMime: names encoded by RFC 2047 or RFC 2231 or sent as raw bytes
// (UTF-8, GBK/GB18030), bodies in base64 or quoted-printable, parts within
// parts and forwarded messages. Read from a file, a message's content is
// decoded part by part and never held whole.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

struct MailAttachment {
    QString fileName;  // a bare name, safe to join to a folder
    QByteArray bytes;  // decoded
};

struct MailLimits {
    qint64 maxMessageBytes = 100LL * 1024 * 1024;
    qint64 maxAttachmentBytes = 64LL * 1024 * 1024;
    int maxAttachments = 100;
    int maxLinks = 20;
    int maxDepth = 32;  // parts within parts
};

struct MailReading {
    bool ok = false;
    QString reason;  // in Chinese, when the message could not be read at all
    QString from;    // the sender as written, decoded
    QString subject;
    QVector<MailAttachment> attachments;  // the invoice files, in the message's order
    QStringList links;                    // only when there is no invoice file
    QStringList refused;                  // invoice files left out, each with its reason
    int otherParts = 0;                   // parts that are neither text nor invoice files
};

MailReading ReadMailFile(const QString& path, const MailLimits& limits = {});
MailReading ReadMailBytes(const QByteArray& message, const MailLimits& limits = {});

// The name an attachment is kept under: the last part of what the sender
// wrote, without folders, control characters or the characters file
// systems refuse; "附件<n>.<ext>" when nothing is left.
QString SafeAttachmentName(const QString& written, int index, const QString& extension);

// Whether a file of this name and MIME type is one the invoice readers take
// (PDF, OFD, XML, zip); *extension receives its kind's extension.
bool IsInvoiceFile(const QString& fileName, const QString& mimeType, QString* extension);
