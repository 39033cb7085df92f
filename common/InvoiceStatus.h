#pragma once

#include <QString>

// Status codes of InvoiceMaster.FStatus.
enum TInvoiceStatus {
    isNew = 0,
    isMatched = 1,
    isCertifying = 2,
    isCertified = 3,
    isFailed = 4,
    isHeld = 7,
};

// The text the invoice lists show for a status.
QString InvoiceStatusText(TInvoiceStatus status);

// The text of a stored code as the database gives it ("0", "1", ...);
// "" for a code that is not exactly one of the statuses.
QString StatusToText(const QString& code);
