#pragma once

// Small helpers shared by the fuzz targets: a check that stops the run with
// a readable message (libFuzzer then saves the input), and ways to turn the
// fuzzer's bytes into text.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const QString& detail, const char* file, int line)
{
    std::fprintf(stderr, "\n==== invariant broken at %s:%d: %s\n%s\n", file, line, what, detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

// Shows a text with every non-printable or non-ASCII character escaped, so
// reports can be copied into a test.
inline QString escaped(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

inline QString escaped(const QByteArray& bytes)
{
    QString out = QStringLiteral("\"");
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            out += QLatin1Char(ch);
        else
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

// Text from UTF-8 bytes (invalid sequences become U+FFFD, as Qt decodes).
inline QString utf8Text(FuzzedDataProvider& data, size_t maxBytes)
{
    const std::string s = data.ConsumeRandomLengthString(maxBytes);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Text from raw UTF-16 units, lone surrogates included.
inline QString utf16Text(FuzzedDataProvider& data, size_t maxUnits)
{
    const std::string s = data.ConsumeRandomLengthString(maxUnits * 2);
    QString out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out += QChar(char16_t(static_cast<unsigned char>(s[i]) | (static_cast<unsigned char>(s[i + 1]) << 8)));
    return out;
}

}  // namespace fuzz

#define FUZZ_CHECK(cond, detail)                                                                                       \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::fuzz::fail(#cond, (detail), __FILE__, __LINE__);                                                         \
    } while (0)
