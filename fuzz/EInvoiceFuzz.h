/*
 * Defines the checks that each e-invoice reading from the readers must pass. A refusal needs only
 * a reason. An accepted invoice is checked field by field: digit strings, sizes, a real date,
 * amounts in canonical form that add up, and text length limits. It is then run through
 * CompleteAndCheck again, which must accept it and leave its stored fields unchanged. Any failed
 * FUZZ_CHECK aborts with the escaped values.
 */
#pragma once

// What every accepted e-invoice reading must satisfy, whatever the file:
// the checks the readers promise to have made.

#include "FuzzSupport.h"
#include "platform/einvoice/EInvoice.h"
#include "platform/einvoice/EInvoiceFields.h"

#include <QDate>

namespace fuzz {

// An empty string passes, so callers that need a value test for emptiness on their own, as the
// number check does.
inline bool allDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

inline void checkReading(const EInvoiceReading& r)
{
    if (!r.ok) {
        FUZZ_CHECK(!r.reason.isEmpty(), QStringLiteral("a refusal without a reason"));
        return;
    }
    const EInvoice& inv = r.invoice;
    FUZZ_CHECK(!inv.number.isEmpty() && inv.number.size() <= 20 && allDigits(inv.number), escaped(inv.number));
    FUZZ_CHECK(inv.code.size() <= 12 && allDigits(inv.code), escaped(inv.code));
    // The date must be exactly eight digits and a real calendar day; month 13 or day 32 fails.
    FUZZ_CHECK(inv.date.size() == 8 && QDate::fromString(inv.date, QStringLiteral("yyyyMMdd")).isValid(),
               escaped(inv.date));
    const auto amount = EInvoiceFields::ParseCents(inv.amount);
    const auto tax = EInvoiceFields::ParseCents(inv.tax);
    const auto total = EInvoiceFields::ParseCents(inv.total);
    FUZZ_CHECK(amount && tax && total, escaped(inv.amount + u'|' + inv.tax + u'|' + inv.total));
    // Round-tripping demands the exact spelling FormatCents produces; another spelling of the same
    // value fails.
    FUZZ_CHECK(EInvoiceFields::FormatCents(*amount) == inv.amount, escaped(inv.amount));
    // One unit of rounding is allowed: for example, 10000 + 1300 against 11301 passes, while
    // against 11302 it fails.
    FUZZ_CHECK(qAbs(*amount + *tax - *total) <= 1, escaped(inv.amount + u'|' + inv.tax + u'|' + inv.total));
    FUZZ_CHECK(inv.sellerName.size() <= EInvoiceFields::kMaxNameLength, escaped(inv.sellerName));
    FUZZ_CHECK(inv.buyerName.size() <= EInvoiceFields::kMaxNameLength, escaped(inv.buyerName));
    FUZZ_CHECK(inv.remark.size() <= EInvoiceFields::kMaxRemarkLength, escaped(inv.remark));
    for (const EInvoiceLine& line : inv.lines) {
        FUZZ_CHECK(line.goodsName.size() <= EInvoiceFields::kMaxGoodsTextLength, escaped(line.goodsName));
        // A line's sum may be empty, but when present it must parse.
        FUZZ_CHECK(line.sum.isEmpty() || EInvoiceFields::ParseCents(line.sum), escaped(line.sum));
    }
    // A reading is already in its stored form: checking it again changes
    // nothing.
    EInvoice again = inv;
    QString reason;
    // On failure CompleteAndCheck's reason becomes the report; on success the comparison below
    // proves the check changes nothing.
    FUZZ_CHECK(EInvoiceFields::CompleteAndCheck(again, &reason), reason);
    FUZZ_CHECK(
        again.amount == inv.amount && again.tax == inv.tax && again.total == inv.total && again.date == inv.date
            && again.taxRate == inv.taxRate,
        escaped(again.amount + u'|' + again.tax + u'|' + again.total + u'|' + again.date + u'|' + again.taxRate));
}

}  // namespace fuzz
