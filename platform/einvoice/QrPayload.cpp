/*
 * Checks a comma-separated invoice QR payload field by field with anchored patterns, returning
 * nullopt at the first failure. The amount and date are normalised through EInvoiceFields before
 * the result is built.
 */
#include "platform/einvoice/QrPayload.h"

#include "platform/einvoice/EInvoiceFields.h"

#include <QRegularExpression>

std::optional<InvoiceQr> ParseInvoiceQr(const QString& payload)
{
    QString text = payload.trimmed();
    // Only one trailing comma is dropped. A payload of exactly eight fields with "01" first is
    // required.
    if (text.endsWith(u','))
        text.chop(1);
    const QStringList parts = text.split(u',');
    if (parts.size() != 8 || parts[0] != u"01")
        return std::nullopt;
    static const QRegularExpression type(QStringLiteral("^(01|04|08|10|11|14|31|32)$"));
    static const QRegularExpression code(QStringLiteral("^(\\d{10}|\\d{12})$"));
    static const QRegularExpression number(QStringLiteral("^\\d{8}$"));
    static const QRegularExpression digitalNumber(QStringLiteral("^\\d{20}$"));
    static const QRegularExpression check(QStringLiteral("^\\d{0,20}$"));
    static const QRegularExpression amount(QStringLiteral("^-?\\d{1,15}(\\.\\d{1,2})?$"));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{4}$"));
    InvoiceQr qr;
    qr.type = parts[1];
    if (!type.match(qr.type).hasMatch())
        return std::nullopt;
    qr.code = parts[2];
    qr.number = parts[3];
    // Types 31 and 32 need an empty code, a 20-digit number and an empty check code. Other types
    // need a 10- or 12-digit code and an 8-digit number.
    if (qr.fullyDigital()) {
        if (!qr.code.isEmpty() || !digitalNumber.match(qr.number).hasMatch() || !parts[6].isEmpty())
            return std::nullopt;
    } else if (!code.match(qr.code).hasMatch() || !number.match(qr.number).hasMatch()) {
        return std::nullopt;
    }
    // Up to 15 integer digits and an optional minus are allowed; the decimals are optional but
    // never more than two.
    if (!amount.match(parts[4]).hasMatch())
        return std::nullopt;
    qr.amount = EInvoiceFields::NormalizeAmount(parts[4]);
    qr.date = EInvoiceFields::NormalizeDate(parts[5]);
    // The raw date must be exactly eight characters and must also normalise to something
    // non-empty.
    if (parts[5].size() != 8 || qr.date.isEmpty())
        return std::nullopt;
    qr.checkCode = parts[6];
    // Any type may have an empty check code of up to 20 digits. The last field must be exactly
    // four hex digits.
    if (!check.match(qr.checkCode).hasMatch() || !hex.match(parts[7]).hasMatch())
        return std::nullopt;
    return qr;
}
