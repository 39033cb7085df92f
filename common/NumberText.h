#pragma once

// Numbers as the lists hold them: texts from the database, which always
// write "." as the decimal point, and texts typed on a machine whose locale
// may use another separator.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

// True for blanks, an optional sign and at least one digit, nothing else.
bool IsWholeNumberText(QStringView text);
bool IsWholeNumberText(QByteArrayView utf8);

// Orders two whole-number texts (IsWholeNumberText) exactly, whatever their
// length: sign, then the number of digits without leading zeros, then the
// digits. "-0" equals "0". Negative, zero or positive like a <=> b.
int CompareWholeNumbers(QStringView a, QStringView b);

// Reads a number text, white space around it ignored, with "." as the
// decimal point, or else in the form of the machine's locale (no group
// separators). False for anything else, "inf" and "nan" included.
bool ParseNumberText(QStringView text, double* value);
bool ParseNumberText(QByteArrayView utf8, double* value);

// ParseNumberText for a value that has to be a number (an amount to sum,
// send or export): throws ConversionError "“…”不是有效的数值" otherwise.
double NumberFromText(QStringView text);
double NumberFromText(QByteArrayView utf8);

// An amount in whole cents, rounded half away from zero: exact for decimal
// texts, through ParseNumberText for the rest. False for a text that is not
// a number or beyond any amount (10^14 and more).
bool ParseAmountCents(QStringView text, qint64* cents);

// "#,##0.00" of an amount in cents.
QString FormatCents(qint64 cents);
