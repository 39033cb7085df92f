/*
 * Tests whether a text is a plain decimal number, first by its shape and then by its count of
 * significant digits, and converts it only when both pass.
 */
#include <QRegularExpression>

#include "platform/office/Spreadsheet.h"

std::optional<double> PlainDecimalNumber(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    if (!plain.match(text).hasMatch())
        return std::nullopt;
    // Leading zeros are skipped but later zeros count: "-0.00120" has 3 significant digits (1, 2
    // and the trailing 0).
    int significant = 0;
    bool leading = true;
    for (const QChar c : text) {
        if (!c.isDigit() || (leading && c == u'0'))
            continue;
        leading = false;
        ++significant;
    }
    if (significant > 15)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}
