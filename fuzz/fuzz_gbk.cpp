// Gbk::toUnicode and Gbk::fromUnicode against iconv applied one character
// at a time: decoding takes the longest sequence (two bytes, then one) iconv
// accepts at each position and gives U+FFFD for a byte that starts none;
// encoding gives iconv's bytes for each character and '?' for a character
// GBK cannot hold (a lone surrogate included).

#include "FuzzSupport.h"
#include "platform/text/Gbk.h"

#include <iconv.h>

namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "iconv_open(%s, %s) failed\n", to, from);
            std::abort();
        }
    }
    // True when all of in converts, with the result in *out.
    bool whole(const QByteArray& in, QByteArray* out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = size_t(in.size());
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1) || srcLeft != 0)
            return false;
        *out = QByteArray(buffer, qsizetype(dst - buffer));
        return true;
    }

private:
    iconv_t m_cd;
};

QString referenceDecode(const QByteArray& bytes)
{
    static Iconv conv("UTF-8", "GBK");
    QString out;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += QChar(b);
            ++i;
            continue;
        }
        QByteArray utf8;
        if (i + 1 < bytes.size() && conv.whole(bytes.mid(i, 2), &utf8)) {
            out += QString::fromUtf8(utf8);
            i += 2;
        } else if (conv.whole(bytes.mid(i, 1), &utf8)) {
            out += QString::fromUtf8(utf8);
            i += 1;
        } else {
            out += QChar(0xFFFD);
            i += 1;
        }
    }
    return out;
}

QByteArray referenceEncode(const QString& text)
{
    static Iconv conv("GBK", "UTF-8");
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        QString one(c);
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            one += text[++i];
        else if (c.isSurrogate()) {
            out += '?';
            continue;
        }
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
            continue;
        }
        QByteArray gbk;
        out += conv.whole(one.toUtf8(), &gbk) ? gbk : QByteArray("?");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool()) {
        const std::string s = input.ConsumeRemainingBytesAsString();
        const QByteArray bytes(s.data(), qsizetype(s.size()));
        const QString got = Gbk::toUnicode(bytes);
        const QString want = referenceDecode(bytes);
        FUZZ_CHECK(got == want, QStringLiteral("toUnicode(%1)\n got  %2\n want %3")
                                    .arg(fuzz::escaped(bytes), fuzz::escaped(got), fuzz::escaped(want)));
    } else {
        const QString text = fuzz::utf16Text(input, 4096);
        const QByteArray got = Gbk::fromUnicode(text);
        const QByteArray want = referenceEncode(text);
        FUZZ_CHECK(got == want, QStringLiteral("fromUnicode(%1)\n got  %2\n want %3")
                                    .arg(fuzz::escaped(text), fuzz::escaped(got), fuzz::escaped(want)));
        // Encoded text comes back unchanged through the decoder.
        FUZZ_CHECK(Gbk::fromUnicode(Gbk::toUnicode(got)) == got,
                   QStringLiteral("re-encoding %1 changes it").arg(fuzz::escaped(got)));
    }
    return 0;
}
