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
