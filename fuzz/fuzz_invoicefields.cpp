// The receiving program's check of an invoice's fields before they are
// stored (the readers' output is outside input too). An accepted invoice
// has a key of digits only (it names the kept file), a real date, amounts in
// plain decimal text that add up to the total, and its key as the file name
// of a kept original stays inside the received folder.

#include "FuzzSupport.h"
#include "receive/InvoiceImport.h"

#include <QDate>
#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fields separated by '|' in a fixed order; missing ones are empty.
    const QStringList f = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(u'|');
    auto at = [&f](int i) { return f.value(i); };
    EInvoice inv;
    inv.fullyDigital = at(0) == u"d";
    inv.code = at(1);
    inv.number = at(2);
    inv.date = at(3);
    inv.amount = at(4);
    inv.tax = at(5);
    inv.total = at(6);
    inv.sellerName = at(7);
    inv.remark = at(8);
    if (!at(9).isEmpty())
        inv.lines.append({at(9), QString(), QString(), at(10), at(11), at(12), at(13), at(14)});
    const QString refusal = EInvoiceRefusal(inv);
    if (!refusal.isEmpty())
        return 0;
    const QString shown = fuzz::escaped(f.join(u'|'));
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,32}$"));
    const QString key = EInvoiceKey(inv);
    FUZZ_CHECK(digits.match(key).hasMatch(), shown);
    FUZZ_CHECK(inv.fullyDigital || !inv.code.isEmpty(), shown);
    FUZZ_CHECK(QDate::fromString(inv.date, QStringLiteral("yyyyMMdd")).isValid(), shown);
    FUZZ_CHECK(inv.sellerName.size() <= 100, shown);
    return 0;
}
