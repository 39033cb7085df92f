#include "platform/text/Gbk.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One conversion descriptor per direction and thread: iconv_open is far
// dearer than a conversion, and sorting a long list converts every row.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of [*in, *in + *inLeft) as it can into out, which
    // grows as needed. Stops at the first invalid or incomplete sequence
    // and returns errno for it (0 when everything was converted).
    int convert(const char** in, size_t* inLeft, QByteArray& out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
        while (*inLeft > 0) {
            const qsizetype used = out.size();
            const size_t room = *inLeft * 4 + 16;
            out.resize(used + qsizetype(room));
            char* dst = out.data() + used;
            size_t dstLeft = room;
            char* src = const_cast<char*>(*in);
            const size_t rc = iconv(m_cd, &src, inLeft, &dst, &dstLeft);
            const int err = errno;
            *in = src;
            out.resize(used + qsizetype(room - dstLeft));
            if (rc != size_t(-1))
                return 0;
            if (err != E2BIG)
                return err;
        }
        return 0;
    }

private:
    iconv_t m_cd;
};

bool isAscii(const char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

// Length of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

namespace Gbk {

QByteArray fromUnicode(const QString& text)
{
    // QString::toUtf8 turns lone surrogates into '?' itself, so iconv only
    // ever sees well-formed UTF-8 and fails only on characters GBK lacks.
    const QByteArray utf8 = text.toUtf8();
    if (isAscii(utf8.constData(), utf8.size()))
        return utf8;

    thread_local Converter conv("GBK", "UTF-8");
    if (!conv.valid())
        return text.toLatin1();

    QByteArray out;
    out.reserve(utf8.size());
    const char* in = utf8.constData();
    size_t left = size_t(utf8.size());
    while (left > 0) {
        if (conv.convert(&in, &left, out) == 0)
            break;
        const size_t skip = std::min(left, utf8Length(static_cast<unsigned char>(*in)));
        out.append('?');
        in += skip;
        left -= skip;
    }
    return out;
}

QString toUnicode(const QByteArray& bytes)
{
    if (isAscii(bytes.constData(), bytes.size()))
        return QString::fromLatin1(bytes);

    thread_local Converter conv("UTF-8", "GBK");
    if (!conv.valid())
        return QString::fromLatin1(bytes);

    QByteArray utf8;
    utf8.reserve(bytes.size() * 3 / 2);
    const char* in = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        if (conv.convert(&in, &left, utf8) == 0)
            break;
        // Skip only the offending byte: a lead byte followed by an ASCII
        // byte must not swallow that ASCII character.
        utf8.append("\xEF\xBF\xBD");  // U+FFFD
        ++in;
        --left;
    }
    return QString::fromUtf8(utf8);
}

qsizetype firstUnencodable(const QString& text)
{
    if (toUnicode(fromUnicode(text)) == text)
        return -1;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString one = text.mid(i, length);
        if (toUnicode(fromUnicode(one)) != one)
            return i;
        i += length;
    }
    return -1;
}

}  // namespace Gbk
