/*
 * Checks the Gbk conversions in both directions. A table of pairs must encode and decode exactly.
 * Characters with no GBK form each encode as one '?'. Bytes that form no character each decode as
 * one U+FFFD, and decoding goes on with the next byte. A random-bytes test and an exhaustive
 * double-byte sweep check these rules across the whole input range.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "platform/text/Gbk.h"

namespace {

// The character toUnicode is expected to put in for each byte, or each cut-off pair, it cannot
// decode.
const QChar kReplacement(0xFFFD);

struct RoundTrip {
    const char* name;
    QString text;
    QByteArray bytes;
};

TEST(Gbk, ConvertsBothWays)
{
    const RoundTrip cases[] = {
        {"empty", QString(), QByteArray()},
        {"ascii", QStringLiteral("UserId=admin 123"), QByteArray("UserId=admin 123")},
        {"chinese", QStringLiteral("发票接收"), QByteArray("\xB7\xA2\xC6\xB1\xBD\xD3\xCA\xD5")},
        {"mixed", QStringLiteral("A发1票z"),
         QByteArray("A\xB7\xA2"
                    "1\xC6\xB1z")},
        {"full-width punctuation", QStringLiteral("！，"), QByteArray("\xA3\xA1\xA3\xAC")},
        {"euro sign", QStringLiteral("€"), QByteArray("\x80")},
    };
    // Each pair is checked both ways, so every entry must decode back to exactly the text it was
    // encoded from.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gbk::fromUnicode(c.text), c.bytes);
        EXPECT_EQ(Gbk::toUnicode(c.bytes), c.text);
    }
}

TEST(Gbk, CharactersOutsideGbkBecomeQuestionMarks)
{
    const struct {
        const char* name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"emoji", QStringLiteral("a\U0001F600b"), QByteArray("a?b")},
        {"thai between chinese", QStringLiteral("发\u0E01票"), QByteArray("\xB7\xA2?\xC6\xB1")},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x发"), QByteArray("?x\xB7\xA2")},
        {"only unencodable", QStringLiteral("\u0E01\u0E02"), QByteArray("??")},
    };
    // The emoji is one code point stored as two UTF-16 units, yet it must give a single '?', as
    // the lone surrogate does; the encoder therefore counts code points, not units.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gbk::fromUnicode(c.text), c.bytes);
    }
}

TEST(Gbk, InvalidBytesBecomeReplacementAndDecodingGoesOn)
{
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"invalid lead byte",
         QByteArray("\xFF"
                    "abc"),
         QString(kReplacement) + "abc"},
        {"lead byte before a digit",
         QByteArray("\xB7"
                    "1\xC6\xB1"),
         QString(kReplacement) + QStringLiteral("1票")},
        {"invalid byte between characters", QByteArray("\xB7\xA2\xFF\xC6\xB1"),
         QStringLiteral("发") + kReplacement + QStringLiteral("票")},
        {"truncated at the end", QByteArray("ab\xB7"), QStringLiteral("ab") + kReplacement},
        {"several in a row", QByteArray("\xFF\xFF\xFFz"), QString(3, kReplacement) + "z"},
        {"embedded nul", QByteArray("a\0\xB7\xA2", 4), QString(QChar('a')) + QChar(0) + QStringLiteral("发")},
    };
    // A lead byte followed by a byte outside the trail range, as with the digit, gives one
    // replacement, and that next byte is then decoded on its own rather than swallowed. The NUL
    // case builds its array with an explicit length of 4 so the NUL is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gbk::toUnicode(c.bytes), c.text);
    }
}

TEST(Gbk, RandomBytesNeverLoseTheTextAfterThem)
{
    // A line feed can never be the second byte of a character, so whatever
    // garbage stands before it, the tail must come out whole.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 200; ++round) {
        // Between 1 and 63 random bytes, since the upper end of bounded is excluded.
        QByteArray garbage(int(rng.bounded(1, 64)), Qt::Uninitialized);
        for (char& b : garbage)
            b = char(rng.bounded(256));
        const QString decoded = Gbk::toUnicode(garbage + "\n\xCE\xB2\xB0\xCD");
        // The garbage is printed in hex so that a failing round can be rebuilt by hand.
        ASSERT_TRUE(decoded.endsWith(QStringLiteral("\n尾巴"))) << garbage.toHex().constData();
    }
}

TEST(Gbk, EveryDoubleByteCharacterRoundTrips)
{
    int valid = 0;
    // The sweep covers 126 lead bytes times 190 trail bytes (0x40 to 0xFE without 0x7F), 23940
    // pairs in all.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const QByteArray bytes = QByteArray(1, char(lead)) + char(trail);
            const QString text = Gbk::toUnicode(bytes);
            if (text.contains(kReplacement))
                continue;  // unassigned code
            ++valid;
            // One QChar per accepted pair: each assigned code must map to a single UTF-16 unit,
            // not a surrogate pair.
            ASSERT_EQ(text.size(), 1) << bytes.toHex().constData();
            ASSERT_EQ(Gbk::fromUnicode(text), bytes) << bytes.toHex().constData();
        }
    }
    // A floor on how many pairs decoded, so a decoder that rejected most of the table could not
    // pass by round-tripping only the few it kept.
    EXPECT_GT(valid, 21000);
}

}  // namespace
