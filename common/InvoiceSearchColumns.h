#pragma once

// The invoice search lists every status and every date, so after the
// list's own columns it shows when each invoice was received. Its
// declaration (InvoiceColumn) stands with theirs in InvoiceColumns.cpp.

#include "common/InvoiceColumns.h"

enum InvoiceSearchColumn { colReceived = InvoiceListColumnCount, InvoiceSearchColumnCount };
