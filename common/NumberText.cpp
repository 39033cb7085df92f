/*
 * Reads, compares and formats the number texts of the lists. The whole-number check and comparison
 * work on digit strings of any length, never converting them. ParseNumberText first tries a fast
 * ASCII pass with std::from_chars and "." as the point, then falls back to the locale.
 * NumberFromText turns a failed parse into ConversionError. ParseAmountCents reads plain decimals
 * exactly into cents and uses the double parse only for other forms.
 */
#include "common/NumberText.h"

#include <QLocale>

#include <charconv>
#include <cmath>

#include "platform/AppError.h"

namespace {

// 10^16 cents is 10^14 whole units. ParseAmountCents stops reading digits at 10^14, so whole * 100
// stays far below the qint64 limit.
constexpr qint64 kCentsLimit = 1'000'000'000'000'000'000LL / 100;  // 10^16 cents

// The digits of a whole number without sign and leading zeros, and whether
// it is below zero ("-0" is not).
QStringView Magnitude(QStringView text, bool* negative)
{
    // Only spaces are skipped. "  -007" gives digits "7" with negative set, and "-000" gives empty
    // digits with negative reset, so "-0" compares equal to "0".
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    *negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        *negative = text[i++] == u'-';
    while (i < text.size() && text[i] == u'0')
        ++i;
    const QStringView digits = text.mid(i);
    if (digits.isEmpty())
        *negative = false;
    return digits;
}

// The text as ASCII bytes in buffer; false when it holds anything else or
// is too long to be a number worth reading this way.
bool ToAscii(QStringView text, char* buffer, qsizetype capacity, qsizetype* length)
{
    // ParseNumberText passes 64. A longer text, or any non-ASCII character such as a full-width
    // digit, goes to the QLocale path instead.
    if (text.size() > capacity)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80)
            return false;
        buffer[i] = static_cast<char>(c);
    }
    *length = text.size();
    return true;
}

// Shared by the QStringView and UTF-8 overloads. Blanks are allowed only before the number, so "12
// " fails. A lone sign or blanks alone also fail.
template <class View> bool IsWholeNumber(View text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i == n)
        return false;
    for (; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// A number with "." as the decimal point, from ASCII bytes without blanks around.
bool ParsePointForm(const char* begin, const char* end, double* value)
{
    if (begin == end)
        return false;
    // from_chars takes no plus sign; a second sign after it is still refused.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
    // ptr != end refuses trailing text such as "1.5x". from_chars accepts "inf" and "nan", so
    // isfinite is what refuses them.
    if (ec != std::errc() || ptr != end || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

}  // namespace

bool IsWholeNumberText(QStringView text)
{
    return IsWholeNumber(text);
}

bool IsWholeNumberText(QByteArrayView utf8)
{
    return IsWholeNumber(utf8);
}

int CompareWholeNumbers(QStringView a, QStringView b)
{
    bool negA = false, negB = false;
    const QStringView da = Magnitude(a, &negA);
    const QStringView db = Magnitude(b, &negB);
    if (negA != negB)
        return negA ? -1 : 1;
    int magnitude = 0;
    if (da.size() != db.size())
        magnitude = da.size() < db.size() ? -1 : 1;
    else
        magnitude = da.compare(db);  // digits only: code unit order is digit order
    // compare() may return any magnitude, so the result is reduced to -1, 0 or 1.
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    // Among negatives, the longer magnitude is the smaller number. "-100" against "-99" gives
    // magnitude 1, which flips to -1.
    return negA ? -magnitude : magnitude;
}

bool ParseNumberText(QStringView text, double* value)
{
    const QStringView t = text.trimmed();
    char buffer[64];
    qsizetype length = 0;
    // "1,5" stops from_chars at the ',' and so reaches QLocale, which reads 1.5 where ',' is the
    // decimal point.
    if (ToAscii(t, buffer, sizeof buffer, &length) && ParsePointForm(buffer, buffer + length, value))
        return true;
    QLocale locale;
    // Without this option, "1,234" could read as 1234 in a locale that groups with ','.
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool ParseNumberText(QByteArrayView utf8, double* value)
{
    // ASCII blanks are the only white space an ASCII text can have.
    const QByteArrayView t = utf8.trimmed();
    bool ascii = true;
    for (char c : t)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && ParsePointForm(t.data(), t.data() + t.size(), value))
        return true;
    return ParseNumberText(QString::fromUtf8(utf8), value);
}

namespace {
[[noreturn]] void ThrowNotANumber(const QString& text)
{
    throw ConversionError(QStringLiteral("“%1”不是有效的数值").arg(text));
}
}  // namespace

double NumberFromText(QStringView text)
{
    double value = 0;
    if (!ParseNumberText(text, &value))
        ThrowNotANumber(text.toString());
    return value;
}

double NumberFromText(QByteArrayView utf8)
{
    double value = 0;
    if (!ParseNumberText(utf8, &value))
        ThrowNotANumber(QString::fromUtf8(utf8));
    return value;
}

// Example: "12.345" gives whole 12, fraction 34, and the third digit 5 sets roundUp, so the result
// is 1235. Only the third fraction digit decides rounding. ".5" gives 50 and "5." gives 500. The
// sign is applied after rounding the magnitude, which makes the rounding half away from zero.
bool ParseAmountCents(QStringView text, qint64* cents)
{
    // Plain decimals (the database's form) exactly: [sign] digits [. digits].
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    qint64 whole = 0;
    int digits = 0;
    bool plain = true;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++digits) {
        whole = whole * 10 + (t[i].unicode() - u'0');
        // Values of 10^14 and more leave the exact path. The double check below then refuses them.
        if (whole >= kCentsLimit / 100) {
            plain = false;
            break;
        }
    }
    int fraction = 0, fractionDigits = 0;
    bool roundUp = false;
    if (plain && i < t.size() && t[i] == u'.') {
        for (++i; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i, ++fractionDigits) {
            if (fractionDigits < 2)
                fraction = fraction * 10 + (t[i].unicode() - u'0');
            else if (fractionDigits == 2)
                roundUp = t[i] >= u'5';
        }
    }
    // Nothing may follow the digits. Texts such as "1e3", a locale comma or a lone "." fall
    // through to ParseNumberText.
    if (plain && i == t.size() && digits + fractionDigits > 0) {
        for (int k = fractionDigits; k < 2; ++k)
            fraction *= 10;
        const qint64 magnitude = whole * 100 + fraction + (roundUp ? 1 : 0);
        *cents = negative ? -magnitude : magnitude;
        return true;
    }

    double v = 0;
    if (!ParseNumberText(text, &v) || std::abs(v) * 100 >= double(kCentsLimit))
        return false;
    *cents = std::llround(v * 100);
    return true;
}

QString FormatCents(qint64 cents)
{
    const bool negative = cents < 0;
    // The negation is done in unsigned arithmetic so the most negative qint64 does not overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    QString digits = QString::number(magnitude / 100);
    // Example: -123456789 cents gives digits "1234567". A comma goes in at 4, then at 1, giving
    // "1,234,567". The fraction 89 is added, and the result is "-1,234,567.89".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    const quint64 fraction = magnitude % 100;
    digits += QLatin1Char('.') + QString::number(fraction / 10) + QString::number(fraction % 10);
    return negative ? QLatin1Char('-') + digits : digits;
}
