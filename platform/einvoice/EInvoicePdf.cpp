#include "platform/einvoice/EInvoicePdf.h"

#include "platform/einvoice/EInvoiceFields.h"

EInvoiceReading ReadEInvoicePdf(const QByteArray& bytes)
{
    Q_UNUSED(bytes);
    return EInvoiceFields::Refusal(QStringLiteral("PDF发票尚不能读取"));
}
