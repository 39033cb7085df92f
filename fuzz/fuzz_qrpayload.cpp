// The invoice QR payload parser. An accepted payload has a known type, the
// code, number and check code forms of its kind, a stored-form amount and
// a real date; written back as a payload it parses to the same fields.

#include "FuzzSupport.h"
#include "platform/einvoice/QrPayload.h"

#include <QDate>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<InvoiceQr> qr = ParseInvoiceQr(text);
    if (!qr)
        return 0;
    const QString shown = fuzz::escaped(text);
    static const QStringList types = {QStringLiteral("01"), QStringLiteral("04"), QStringLiteral("08"),
                                      QStringLiteral("10"), QStringLiteral("11"), QStringLiteral("14"),
                                      QStringLiteral("31"), QStringLiteral("32")};
    FUZZ_CHECK(types.contains(qr->type), shown);
    if (qr->fullyDigital())
        FUZZ_CHECK(qr->code.isEmpty() && qr->number.size() == 20 && qr->checkCode.isEmpty(), shown);
    else
        FUZZ_CHECK((qr->code.size() == 10 || qr->code.size() == 12) && qr->number.size() == 8, shown);
    FUZZ_CHECK(QDate::fromString(qr->date, QStringLiteral("yyyyMMdd")).isValid(), shown);
    FUZZ_CHECK(qr->amount.contains(u'.') && qr->amount.section(u'.', 1).size() == 2, shown);
    const QString again = QStringLiteral("01,%1,%2,%3,%4,%5,%6,ABCD")
                              .arg(qr->type, qr->code, qr->number, qr->amount, qr->date, qr->checkCode);
    const std::optional<InvoiceQr> back = ParseInvoiceQr(again);
    FUZZ_CHECK(back && back->type == qr->type && back->code == qr->code && back->number == qr->number
                   && back->amount == qr->amount && back->date == qr->date && back->checkCode == qr->checkCode,
               shown + u'|' + again);
    return 0;
}
