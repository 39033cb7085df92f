// The e-invoice XML reader (fully digital EInvoice, old-style eInvoice):
// any bytes are read or refused with a reason, never crash or hang; an
// accepted reading satisfies the checks (fuzz/EInvoiceFuzz.h). The whole
// door, ReadEInvoice, must give the same verdict for XML it recognises.

#include "EInvoiceFuzz.h"
#include "platform/einvoice/EInvoiceReader.h"
#include "platform/einvoice/EInvoiceXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const EInvoiceReading r = ReadEInvoiceXml(bytes);
    fuzz::checkReading(r);
    if (RecogniseEInvoiceContent(bytes) == EInvoiceContent::Xml) {
        const EInvoiceReading viaDoor = ReadEInvoice(QStringLiteral("f.xml"), bytes);
        FUZZ_CHECK(viaDoor.ok == r.ok && viaDoor.reason == r.reason && viaDoor.invoice.number == r.invoice.number,
                   viaDoor.reason + u'|' + r.reason);
    }
    return 0;
}
