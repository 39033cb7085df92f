/*
 * Encodes text as three digits per GBK byte, and decodes it back. Example: byte 196 encodes as
 * 196/32=6, (196%32)/8=0, 196%8=4, giving "604". Decoding computes 6*32+0*8+4=196.
 */
#include "common/PasswordDigits.h"

#include "platform/text/Gbk.h"

QString EncodePsd(const QString& text)
{
    const QByteArray bytes = Gbk::fromUnicode(text);
    QString digits;
    digits.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const int b = static_cast<unsigned char>(c);
        digits += QChar(u'0' + b / 32);
        digits += QChar(u'0' + (b % 32) / 8);
        digits += QChar(u'0' + b % 8);
    }
    return digits;
}

QString DecodePsd(const QString& digits)
{
    // Lengths count the bytes of the stored text, as the companion program
    // writes it.
    const QByteArray in = Gbk::fromUnicode(digits);
    if (in.size() % 3 != 0)
        return QString();
    auto digit = [](char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; };
    QByteArray out;
    out.reserve(in.size() / 3);
    for (qsizetype i = 0; i < in.size(); i += 3) {
        // Digits above 7 form triples beyond 255, such as "999" giving 369.
        const int value = digit(in[i]) * 32 + digit(in[i + 1]) * 8 + digit(in[i + 2]);
        // % 256 wraps such triples into one byte.
        out.append(static_cast<char>(value % 256));
    }
    return Gbk::toUnicode(out);
}
