// StrToDateTimeStd against a reading written out by hand: optional ASCII
// blanks, "y-m-d" with 1-4, 1-2 and 1-2 ASCII digits, optionally blanks and
// "h:n" or "h:n:s" (1-2 digits each), optional blanks; the date and time
// must exist. Anything else is a ConversionError, never a wrong date.

#include "FuzzSupport.h"
#include "common/Commonu.h"
#include "platform/AppError.h"

#include <QDate>
#include <QTime>

#include <optional>

namespace {

// Only the space and the ASCII controls 9 to 13 (tab to carriage return) count as blanks; other
// Unicode spaces are left for the rest of the reading to refuse.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= 9 && u <= 13);
}

// Reads s from pos onward. Each method moves pos only past what it accepts, so a failed literal
// leaves pos where it was. s is held by reference, so the text must outlive the reader.
struct Reader {
    const QString& s;
    qsizetype pos = 0;

    bool digit() const { return pos < s.size() && s[pos] >= u'0' && s[pos] <= u'9'; }
    // minDigits..maxDigits ASCII digits as a number.
    std::optional<int> number(int maxDigits)
    {
        int value = 0;
        int count = 0;
        // Stops at maxDigits, so "20245-1-1" reads the year as 2024 and then fails on '5' where
        // '-' is wanted.
        while (count < maxDigits && digit()) {
            value = value * 10 + (s[pos].unicode() - u'0');
            ++pos;
            ++count;
        }
        // At least one digit is required; an empty field is a refusal.
        if (count == 0)
            return std::nullopt;
        return value;
    }
    bool literal(char16_t c)
    {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    qsizetype blanks()
    {
        const qsizetype start = pos;
        while (pos < s.size() && isBlank(s[pos]))
            ++pos;
        return pos - start;
    }
};

std::optional<QDateTime> reference(const QString& text)
{
    Reader r{text};
    r.blanks();
    const auto y = r.number(4);
    if (!y || !r.literal(u'-'))
        return std::nullopt;
    const auto m = r.number(2);
    if (!m || !r.literal(u'-'))
        return std::nullopt;
    const auto d = r.number(2);
    if (!d)
        return std::nullopt;
    QTime time(0, 0, 0);
    // If blanks follow the date but no digit does, pos goes back here and the trailing blanks are
    // skipped again below.
    const qsizetype afterDate = r.pos;
    // A time must be set off by at least one blank, so "2024-1-2T3:4" leaves 'T' unread and is
    // refused.
    if (r.blanks() > 0 && r.digit()) {
        const auto h = r.number(2);
        if (!r.literal(u':'))
            return std::nullopt;
        const auto n = r.number(2);
        if (!n)
            return std::nullopt;
        int sec = 0;
        if (r.literal(u':')) {
            const auto sv = r.number(2);
            if (!sv)
                return std::nullopt;
            sec = *sv;
        }
        // Out-of-range parts such as hour 25 give an invalid QTime, which is refused below.
        time = QTime(*h, *n, sec);
    } else {
        r.pos = afterDate;
    }
    r.blanks();
    if (r.pos != text.size())
        return std::nullopt;
    // QDate refuses days that do not exist, e.g. 2023-2-29.
    const QDate date(*y, *m, *d);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QDateTime> want = reference(text);
    std::optional<QDateTime> got;
    try {
        got = StrToDateTimeStd(text);
    } catch (const ConversionError&) {
    }
    auto show = [](const std::optional<QDateTime>& v) {
        return v ? v->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QStringLiteral("ConversionError");
    };
    // Results are compared by date and time of day only.
    FUZZ_CHECK(
        got.has_value() == want.has_value() && (!got || (got->date() == want->date() && got->time() == want->time())),
        QStringLiteral("StrToDateTimeStd(%1)\n got  %2\n want %3").arg(fuzz::escaped(text), show(got), show(want)));
    return 0;
}
