#pragma once

// The forms every reader brings its fields to, and the checks a reading
// passes before it counts: amounts as plain decimal text with two places,
// dates yyyymmdd, rates as printed, and fields of a sane length.

#include "platform/einvoice/EInvoice.h"

#include <QString>

#include <optional>

namespace EInvoiceFields {

// The longest texts a reading accepts. The invoice database's columns have
// no width on SQLite, but a 300-character company name is a broken file,
// not a company: it is refused rather than stored.
constexpr int kMaxNameLength = 100;       // buyer, seller
constexpr int kMaxPartyLineLength = 200;  // address and telephone, bank and account
constexpr int kMaxGoodsTextLength = 200;  // goods name, model, unit
constexpr int kMaxRemarkLength = 1000;
constexpr int kMaxPersonLength = 50;  // payee, checker, drawer
constexpr int kMaxLines = 2000;

// An amount as printed ("¥1,234.50", "￥ 12", "-3.1") in cents; nullopt when
// it is no amount. At most two decimal places.
std::optional<qint64> ParseCents(const QString& text);
QString FormatCents(qint64 cents);
// The printed amount in the stored form ("1234.50"), or "" when it is none.
QString NormalizeAmount(const QString& text);
// A quantity or unit price: separators and blanks dropped, any number of
// decimals kept; "" when it is no number.
QString NormalizeNumber(const QString& text);

// A date in any of the forms e-invoices print ("2019年07月20日",
// "2019 年07 月20 日", "2023-05-10 10:00:00", "20230510", "2023/5/10") as
// yyyymmdd; "" when it is no date.
QString NormalizeDate(const QString& text);

// A tax rate as the invoice prints it: "0.13" and "13" become "13%",
// "免税" and the like stay.
QString NormalizeTaxRate(const QString& text);

// Drops blanks of every width (the check code is printed in groups).
QString WithoutBlanks(const QString& text);

// Completes what follows from the rest (a missing total from amount and
// tax, the invoice's rate from its lines) and checks the reading: a number,
// a real date, amount + tax = total within a cent, the lines adding up to
// the totals, no over-long field. False with the reason in Chinese.
bool CompleteAndCheck(EInvoice& invoice, QString* reason);

// The reading of a filled invoice: CompleteAndCheck's verdict.
EInvoiceReading CheckedReading(EInvoice invoice);
// A refusal with its reason.
EInvoiceReading Refusal(const QString& reason);

}  // namespace EInvoiceFields
