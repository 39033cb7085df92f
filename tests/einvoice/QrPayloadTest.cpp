/*
 * Tests ParseInvoiceQr on the comma-separated payload of an invoice QR code. The fields run
 * version, type, code, number, amount, date, check code, then a hex group, with at most one
 * trailing comma. One table lists payloads of each accepted kind with the fields and flags they
 * must yield. The other lists payloads that must come back empty.
 */
#include "platform/einvoice/QrPayload.h"

#include <gtest/gtest.h>

namespace {

TEST(QrPayload, ReadsEachKind)
{
    // Each case pairs a payload with its expected type, code, number, normalised amount and the
    // two flags from special() and fullyDigital().
    struct Case {
        const char* payload;
        const char* type;
        const char* code;
        const char* number;
        const char* amount;
        bool special;
        bool fullyDigital;
    };
    // clang-format off
    const Case cases[] = {
        {"01,10,031001900111,12345678,1300.5,20190720,12345678901111122222,A1B2,", "10", "031001900111", "12345678", "1300.50", false, false},
        {"01,01,3100191130,00000001,100.00,20200101,,0F0F", "01", "3100191130", "00000001", "100.00", true, false},
        {"01,04,031001900111,12345678,7,20190720,123456,abcd", "04", "031001900111", "12345678", "7.00", false, false},
        {"01,31,,24312000000000000042,106.00,20240305,,C3D4,", "31", "", "24312000000000000042", "106.00", true, true},
        {"01,32,,24312000000000000043,-5.10,20240305,,C3D4", "32", "", "24312000000000000043", "-5.10", false, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Amounts are expected normalised to two decimals: "1300.5" becomes "1300.50", "7" becomes
        // "7.00", and "-5.10" keeps its sign. Type 01 is special, 10 and 04 are not, 31 is both
        // special and fully digital, and 32 is fully digital only. Fully digital payloads have an
        // empty code, and an empty check code is taken for type 01.
        const std::optional<InvoiceQr> qr = ParseInvoiceQr(QString::fromLatin1(c.payload));
        ASSERT_TRUE(qr.has_value());
        EXPECT_EQ(qr->type, QLatin1String(c.type));
        EXPECT_EQ(qr->code, QLatin1String(c.code));
        EXPECT_EQ(qr->number, QLatin1String(c.number));
        EXPECT_EQ(qr->amount, QLatin1String(c.amount));
        EXPECT_EQ(qr->special(), c.special);
        EXPECT_EQ(qr->fullyDigital(), c.fullyDigital);
    }
}

// Each bad payload differs from an accepted one in a single field. A second trailing comma, a code
// or check code on a fully digital type, or a 19-digit number is enough to refuse it.
TEST(QrPayload, RefusesWhatIsNoInvoiceCode)
{
    // clang-format off
    const char* const bad[] = {
        "",
        "https://example.com/invoice",
        "02,10,031001900111,12345678,1300.50,20190720,1234,A1B2",     // not version 01
        "01,99,031001900111,12345678,1300.50,20190720,1234,A1B2",     // unknown type
        "01,10,03100190011,12345678,1300.50,20190720,1234,A1B2",      // 11-digit code
        "01,10,031001900111,1234567,1300.50,20190720,1234,A1B2",      // 7-digit number
        "01,10,031001900111,12345678,13OO.50,20190720,1234,A1B2",     // letters in the amount
        "01,10,031001900111,12345678,1300.505,20190720,1234,A1B2",    // three decimals
        "01,10,031001900111,12345678,1300.50,20190230,1234,A1B2",     // no such day
        "01,10,031001900111,12345678,1300.50,2019072,1234,A1B2",      // short date
        "01,10,031001900111,12345678,1300.50,20190720,1234,A1B",      // three hex digits
        "01,10,031001900111,12345678,1300.50,20190720,1234,A1B2,,",   // two trailing commas
        "01,31,1234567890,24312000000000000042,106.00,20240305,,C3D4", // fully digital with a code
        "01,32,,2431200000000000004,106.00,20240305,,C3D4",           // 19-digit number
        "01,31,,24312000000000000042,106.00,20240305,123,C3D4",       // fully digital with a check code
    };
    // clang-format on
    for (const char* payload : bad)
        EXPECT_FALSE(ParseInvoiceQr(QString::fromLatin1(payload)).has_value()) << payload;
}

}  // namespace
