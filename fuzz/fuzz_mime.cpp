// The mail reader on any bytes: it returns, and what it returns is safe to
// use. Every attachment name is a bare file name (no folder, no leading
// dot, no control character), keeps its kind's extension and stays within
// the length; every attachment is within the size limit and not empty;
// links are web addresses and only come without attachments.

#include "FuzzSupport.h"
#include "platform/mail/MailMessageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), qsizetype(size));
    MailLimits limits;
    limits.maxAttachmentBytes = 64 * 1024;
    limits.maxAttachments = 8;
    limits.maxDepth = 8;
    const MailReading r = ReadMailBytes(message, limits);
    FUZZ_CHECK(r.ok || !r.reason.isEmpty(), fuzz::escaped(message));
    FUZZ_CHECK(r.attachments.size() <= limits.maxAttachments, fuzz::escaped(message));
    for (const MailAttachment& a : r.attachments) {
        const QString& n = a.fileName;
        FUZZ_CHECK(!n.isEmpty() && n.size() <= 120, fuzz::escaped(n));
        FUZZ_CHECK(!n.contains(u'/') && !n.contains(u'\\') && !n.startsWith(u'.'), fuzz::escaped(n));
        for (QChar c : n)
            FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F, fuzz::escaped(n));
        QString extension;
        FUZZ_CHECK(IsInvoiceFile(n, QString(), &extension), fuzz::escaped(n));
        FUZZ_CHECK(!a.bytes.isEmpty() && a.bytes.size() <= limits.maxAttachmentBytes, fuzz::escaped(n));
    }
    FUZZ_CHECK(r.links.isEmpty() || r.attachments.isEmpty(), fuzz::escaped(message));
    for (const QString& link : r.links)
        FUZZ_CHECK(link.startsWith(QLatin1String("http"), Qt::CaseInsensitive), fuzz::escaped(link));
    return 0;
}
