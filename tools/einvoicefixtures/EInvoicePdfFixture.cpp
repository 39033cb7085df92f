#include "tools/einvoicefixtures/EInvoiceFixtures.h"

QByteArray MakeEInvoicePdf(const EInvoice& invoice)
{
    return MakeEInvoicePdf(invoice, PdfFixtureOptions());
}

QByteArray MakeEInvoicePdf(const EInvoice& invoice, const PdfFixtureOptions& options)
{
    Q_UNUSED(invoice);
    Q_UNUSED(options);
    return {};
}
