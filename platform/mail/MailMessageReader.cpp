/*
 * Turns one raw message, read from a file or from bytes, into a MailReading. GMime parses it with
 * loose header rules and a UTF-8 then GB18030 fallback for raw header bytes. VisitObject then
 * walks the MIME tree depth-first and hands each leaf to VisitPart, all sharing one Walk that
 * carries the limits, the reading being filled, the text gathered so far and a running file
 * number. Invoice files become attachments or entries in refused, and unnamed plain or HTML parts
 * feed the link search. Both public entry points initialise GMime before any parse.
 */
#include "platform/mail/MailMessageReader.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gmime/gmime.h>

#include <fcntl.h>
#include <mutex>

namespace {

// g_mime_init runs at most once per process, even when several threads read mail at once;
// std::call_once makes the others wait until it has returned.
void InitGMimeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// GLib's objects released when the reading ends, whichever way.
struct Unref {
    gpointer object;
    // Locals are destroyed in reverse order, so in ReadFromStream the message is released before
    // the parser, and the caller's stream outlives both.
    ~Unref()
    {
        if (object)
            g_object_unref(object);
    }
};

QString FromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Holds references into ReadFromStream's locals, so a Walk must not outlive that call; textBytes
// counts characters of decoded text, not bytes.
struct Walk {
    const MailLimits& limits;
    MailReading& reading;
    QStringList texts;
    qint64 textBytes = 0;
    int index = 0;
    bool sawTextMention = false;
};

// Gives "type/subtype" in lower case, so "Application/PDF" becomes "application/pdf"; empty when
// the part has no content type.
QString MimeTypeOf(GMimeObject* object)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (!type)
        return QString();
    char* text = g_mime_content_type_get_mime_type(type);
    const QString result = FromUtf8(text).toLower();
    g_free(text);
    return result;
}

// The decoded content of a part, or false when it is larger than allowed.
bool DecodedContent(GMimePart* part, qint64 limit, QByteArray* out)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return true;
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(wrapper);
    const gint64 encodedLength = encoded ? g_mime_stream_length(encoded) : -1;
    // Decoding never makes base64 or quoted-printable longer; what cannot
    // fit is refused before anything is decoded.
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
    // For base64 of 4000 encoded bytes the bound is 4000/4*3+3 = 3003; any other encoding is
    // bounded by its encoded length. An unknown length (-1) passes here, and only the check after
    // decoding applies.
    qint64 bound = encodedLength;
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 && encodedLength > 0)
        bound = encodedLength / 4 * 3 + 3;
    if (encoding == GMIME_CONTENT_ENCODING_UUENCODE && encodedLength > 0)
        bound = encodedLength;
    if (bound > limit)
        return false;
    GMimeStream* memory = g_mime_stream_mem_new();
    Unref memoryRef{memory};
    // A failed write returns true with out untouched, so VisitPart sees no bytes and refuses the
    // part as empty.
    if (g_mime_data_wrapper_write_to_stream(wrapper, memory) < 0)
        return true;
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    if (qint64(array->len) > limit)
        return false;
    *out = QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
    return true;
}

void CollectText(GMimePart* part, Walk& walk)
{
    // Enough of the text to find a link; the rest of a long letter is not needed.
    constexpr qint64 kTextLimit = 2 * 1024 * 1024;
    // The total is checked before a part is added, so it can pass 2 MiB by up to one part: 1.9 MiB
    // gathered plus a 2 MiB part makes about 3.9 MiB.
    if (walk.textBytes > kTextLimit || !GMIME_IS_TEXT_PART(part))
        return;
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    GMimeStream* encoded = wrapper ? g_mime_data_wrapper_get_stream(wrapper) : nullptr;
    if (!encoded || g_mime_stream_length(encoded) > kTextLimit)
        return;
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
    const QString decoded = FromUtf8(text);
    g_free(text);
    walk.textBytes += decoded.size();
    walk.texts.append(decoded);
}

void VisitPart(GMimePart* part, Walk& walk)
{
    const QString mimeType = MimeTypeOf(GMIME_OBJECT(part));
    const QString written = FromUtf8(g_mime_part_get_filename(part));
    QString extension;
    // A text part that carries a file name is counted among otherParts, not read for links.
    if (!IsInvoiceFile(written, mimeType, &extension)) {
        if (written.isEmpty() && (mimeType == QLatin1String("text/plain") || mimeType == QLatin1String("text/html")))
            CollectText(part, walk);
        else
            ++walk.reading.otherParts;
        return;
    }
    // Numbered before the limit checks, so a refused file still uses up its number and an unnamed
    // third invoice file is called "附件3" with its extension.
    ++walk.index;
    const QString name = SafeAttachmentName(written, walk.index, extension);
    // Once the attachment limit is reached, every later invoice file is refused as well.
    if (walk.reading.attachments.size() >= walk.limits.maxAttachments) {
        walk.reading.refused.append(
            QStringLiteral("%1：一封邮件的附件超过 %2 个").arg(name).arg(walk.limits.maxAttachments));
        return;
    }
    QByteArray bytes;
    if (!DecodedContent(part, walk.limits.maxAttachmentBytes, &bytes)) {
        walk.reading.refused.append(
            QStringLiteral("%1：附件超过 %2 MB").arg(name).arg(walk.limits.maxAttachmentBytes / (1024 * 1024)));
        return;
    }
    if (bytes.isEmpty()) {
        walk.reading.refused.append(QStringLiteral("%1：附件是空的").arg(name));
        return;
    }
    walk.reading.attachments.append({name, bytes});
}

void VisitObject(GMimeObject* object, Walk& walk, int depth)
{
    if (!object)
        return;
    // The root is at depth 0; with maxDepth 32, a part at depth 33 is counted as other and its
    // children are never visited, which keeps the recursion bounded.
    if (depth > walk.limits.maxDepth) {
        ++walk.reading.otherParts;
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        // Children are visited in their order, so attachments keep the message's order.
        for (int i = 0; i < count; ++i)
            VisitObject(g_mime_multipart_get_part(multipart, i), walk, depth + 1);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        // A forwarded message's body is walked as though it were part of this one.
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner)
            VisitObject(g_mime_message_get_mime_part(inner), walk, depth + 1);
    } else if (GMIME_IS_PART(object)) {
        VisitPart(GMIME_PART(object), walk);
    }
}

QStringList FindLinks(const QStringList& texts, int maxLinks)
{
    // A match stops at whitespace, quotes, angle brackets, CJK punctuation and full-width forms,
    // so a link written inside Chinese text ends before the punctuation after it.
    static const QRegularExpression link(QStringLiteral(R"(https?://[^\s"'<>\x{3000}-\x{303F}\x{FF01}-\x{FF5E}]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    QSet<QString> seen;
    for (const QString& text : texts) {
        auto it = link.globalMatch(text);
        // maxLinks caps the total across all texts; once it is reached, later texts add nothing.
        while (it.hasNext() && links.size() < maxLinks) {
            QString url = it.next().captured(0);
            // HTML text keeps "&" escaped in href values.
            url.replace(QLatin1String("&amp;"), QLatin1String("&"));
            while (!url.isEmpty() && QStringLiteral(".,;:)]}!?").contains(url.back()))
                url.chop(1);
            if (url.size() > 2000 || seen.contains(url))
                continue;
            seen.insert(url);
            links.append(url);
        }
    }
    return links;
}

MailReading ReadFromStream(GMimeStream* stream, const MailLimits& limits)
{
    MailReading reading;
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    // Raw bytes in headers: UTF-8 when they are, otherwise the Chinese
    // mailers' GBK (GB18030 holds it).
    const char* charsets[] = {"UTF-8", "GB18030", nullptr};
    g_mime_parser_options_set_fallback_charsets(options, charsets);

    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    Unref parserRef{parser};
    // With the stream persisted, parts refer to ranges of it rather than copies, so the stream
    // must stay open until the reading is done.
    g_mime_parser_set_persist_stream(parser, TRUE);
    GMimeMessage* message = g_mime_parser_construct_message(parser, options);
    g_mime_parser_options_free(options);
    if (!message) {
        reading.reason = QStringLiteral("邮件的格式无法识别");
        return reading;
    }
    Unref messageRef{message};
    // A message that parses counts as read even when it holds no invoice file and no link.
    reading.ok = true;
    reading.subject = FromUtf8(g_mime_message_get_subject(message)).trimmed();
    if (InternetAddressList* from = g_mime_message_get_from(message)) {
        char* text = internet_address_list_to_string(from, nullptr, FALSE);
        reading.from = FromUtf8(text).trimmed();
        g_free(text);
    }
    Walk walk{limits, reading, {}, 0, 0, false};
    VisitObject(g_mime_message_get_mime_part(message), walk, 0);
    // Links are looked for only when no invoice file was either kept or refused.
    if (reading.attachments.isEmpty() && reading.refused.isEmpty()) {
        // Only a letter about an invoice is worth its links: a newsletter's
        // are not listed.
        const QString invoice = QStringLiteral("发票");
        bool aboutInvoice = reading.subject.contains(invoice);
        for (const QString& text : walk.texts)
            aboutInvoice = aboutInvoice || text.contains(invoice);
        if (aboutInvoice)
            reading.links = FindLinks(walk.texts, limits.maxLinks);
    }
    return reading;
}

}  // namespace

// A known suffix wins whatever the MIME type says. A name with any other suffix is rejected even
// as application/pdf ("scan.bin" gives false), and only a name without a suffix, or no name at
// all, falls back to the type ("invoice" as application/pdf gives "pdf"). On false, *extension is
// left untouched.
bool IsInvoiceFile(const QString& fileName, const QString& mimeType, QString* extension)
{
    static const char* const kExtensions[] = {"pdf", "ofd", "xml", "zip"};
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const char* e : kExtensions) {
        if (suffix == QLatin1String(e)) {
            *extension = suffix;
            return true;
        }
    }
    if (!fileName.isEmpty() && !suffix.isEmpty())
        return false;
    // clang-format off
    static const struct { const char* type; const char* extension; } kTypes[] = {
        {"application/pdf", "pdf"},   {"application/ofd", "ofd"},          {"application/x-ofd", "ofd"},
        {"application/xml", "xml"},   {"text/xml", "xml"},                 {"application/zip", "zip"},
        {"application/x-zip-compressed", "zip"},
    };
    // clang-format on
    for (const auto& t : kTypes) {
        if (mimeType == QLatin1String(t.type)) {
            *extension = QString::fromLatin1(t.extension);
            return true;
        }
    }
    return false;
}

QString SafeAttachmentName(const QString& written, int index, const QString& extension)
{
    QString name = written;
    // Both separators count, so "a\\b/c.pdf" keeps "c.pdf".
    const qsizetype cut = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    for (QChar c : name) {
        // Drops control characters, DEL, the characters Windows refuses and invisible format
        // characters such as direction marks.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("<>:\"|?*").contains(c)
            || c.category() == QChar::Other_Format)
            continue;
        clean += c;
    }
    // No hidden files, no "..", no name of only dots and spaces.
    while (!clean.isEmpty() && (clean.front() == u'.' || clean.front().isSpace()))
        clean.remove(0, 1);
    while (!clean.isEmpty() && (clean.back() == u'.' || clean.back().isSpace()))
        clean.chop(1);
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    // A name that is just the extension, such as "PDF" for pdf, is replaced by the numbered name.
    if (clean.isEmpty() || clean.compare(suffix.mid(1), Qt::CaseInsensitive) == 0)
        clean = QStringLiteral("附件%1").arg(index) + suffix;
    // "invoice" becomes "invoice.pdf", while "a.PDF" is kept as it is.
    if (!suffix.isEmpty() && !clean.endsWith(suffix, Qt::CaseInsensitive))
        clean += suffix;
    constexpr int kMaxName = 120;
    if (clean.size() > kMaxName) {
        // A 200-character name ending ".pdf" keeps 116 characters of stem, 120 in all.
        QString stem = clean.left(clean.size() - suffix.size()).left(kMaxName - suffix.size());
        // A cut between the two halves of a surrogate pair would leave half a character, so the
        // high half goes too.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
        clean = stem + suffix;
    }
    return clean;
}

MailReading ReadMailFile(const QString& path, const MailLimits& limits)
{
    InitGMimeOnce();
    MailReading reading;
    const QFileInfo info(path);
    // The size comes from the file's metadata; a missing file shows size 0 and fails at the open
    // below instead.
    if (info.size() > limits.maxMessageBytes) {
        reading.reason = QStringLiteral("邮件超过 %1 MB，没有读取").arg(limits.maxMessageBytes / (1024 * 1024));
        return reading;
    }
    // O_CLOEXEC keeps the descriptor from passing to any child process started while the message
    // is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reading.reason = QStringLiteral("读不了邮件的临时文件");
        return reading;
    }
    // The stream owns the descriptor; the parser reads parts' contents
    // from it only when they are decoded.
    GMimeStream* stream = g_mime_stream_fs_new(fd);
    Unref streamRef{stream};
    return ReadFromStream(stream, limits);
}

MailReading ReadMailBytes(const QByteArray& message, const MailLimits& limits)
{
    InitGMimeOnce();
    // The size limit holds for bytes as it does for files: 100 MiB by default, reported in whole
    // MB.
    if (message.size() > limits.maxMessageBytes) {
        MailReading reading;
        reading.reason = QStringLiteral("邮件超过 %1 MB，没有读取").arg(limits.maxMessageBytes / (1024 * 1024));
        return reading;
    }
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(message.constData(), size_t(message.size()));
    Unref streamRef{stream};
    return ReadFromStream(stream, limits);
}
