// The password digit text: EncodePsd gives three digits per GBK byte
// (b div 32, (b mod 32) div 8, b mod 8) and DecodePsd undoes it, so a
// password comes back as GBK holds it. DecodePsd of any text never fails;
// for well-formed digit triples it gives the GBK text of their bytes.

#include "FuzzSupport.h"
#include "common/Commonu.h"
#include "platform/text/Gbk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: {  // a password
        const QString text = fuzz::utf16Text(input, 256);
        const QString digits = EncodePsd(text);
        const QByteArray bytes = Gbk::fromUnicode(text);
        FUZZ_CHECK(digits.size() == bytes.size() * 3,
                   QStringLiteral("EncodePsd(%1) = %2").arg(fuzz::escaped(text), fuzz::escaped(digits)));
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const int b = static_cast<unsigned char>(bytes[i]);
            const QString triple = QString::number(b / 32) + QString::number(b % 32 / 8) + QString::number(b % 8);
            FUZZ_CHECK(digits.mid(i * 3, 3) == triple,
                       QStringLiteral("EncodePsd(%1) = %2, byte %3").arg(fuzz::escaped(text), digits).arg(i));
        }
        const QString back = DecodePsd(digits);
        FUZZ_CHECK(back == Gbk::toUnicode(bytes),
                   QStringLiteral("DecodePsd(EncodePsd(%1)) = %2").arg(fuzz::escaped(text), fuzz::escaped(back)));
        break;
    }
    case 1: {  // well-formed digits, built from bytes
        const std::string raw = input.ConsumeRandomLengthString(256);
        QString digits;
        for (char c : raw) {
            const int b = static_cast<unsigned char>(c);
            digits += QString::number(b / 32) + QString::number(b % 32 / 8) + QString::number(b % 8);
        }
        const QString got = DecodePsd(digits);
        const QString want = Gbk::toUnicode(QByteArray(raw.data(), qsizetype(raw.size())));
        FUZZ_CHECK(
            got == want,
            QStringLiteral("DecodePsd(%1)\n got  %2\n want %3").arg(digits, fuzz::escaped(got), fuzz::escaped(want)));
        break;
    }
    default: {  // anything a settings file may hold
        const QString text = fuzz::utf16Text(input, 256);
        const QString got = DecodePsd(text);
        if (Gbk::fromUnicode(text).size() % 3 != 0)
            FUZZ_CHECK(got.isEmpty(), QStringLiteral("DecodePsd(%1) = %2 for a length that is no multiple of 3")
                                          .arg(fuzz::escaped(text), fuzz::escaped(got)));
        break;
    }
    }
    return 0;
}
