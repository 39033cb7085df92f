#pragma once

// An e-invoice as read from its file becomes one row of InvoiceMaster with
// its goods lines (InvoiceDetail) and item list (InvoiceList). The columns
// come from the invoice store (common/InvoiceStore.h); what goes into each
// is decided here.

#include <QDateTime>
#include <QString>
#include <functional>

#include "platform/einvoice/EInvoice.h"

class DbConnection;

struct ImportOutcome {
    enum class Result {
        Stored,     // the invoice is in the store (once the caller's transaction commits)
        Duplicate,  // an invoice with its key was there already: nothing written
        Refused,    // the invoice's fields cannot be stored (reason): nothing written
        Failed,     // the database failed (reason): nothing of this invoice written
    };
    Result result = Result::Failed;
    QString key;     // FIndexId, when the invoice has one
    QString reason;  // in Chinese, for Refused and Failed
};

// The invoice's key: its code followed by its number (the code is empty for
// a fully digital invoice).
QString EInvoiceKey(const EInvoice& invoice);

// Why the invoice cannot be stored as it is: a key that is not digits, a
// date that is no date, amounts that are no amounts or do not add up, a
// text longer than the store keeps. "" when it can be.
QString EInvoiceRefusal(const EInvoice& invoice);

// Stores the invoice inside the transaction the caller holds on conn (a
// mailbox message stores its invoices and its own row in one). The
// invoice's rows are written under a savepoint: a duplicate, a refusal or a
// failed statement leaves the caller's transaction as it was before the
// call, so the caller may go on with the next invoice. receivedAt becomes
// FRecivetime. Failed when conn holds no transaction.
ImportOutcome StoreInvoice(DbConnection& conn, const EInvoice& invoice, const QDateTime& receivedAt);

// StoreInvoice in a transaction of its own, committed when the invoice was
// stored. beforeCommit, when given, runs after the rows are written and
// before the commit (the file is kept then): false from it, with *reason,
// rolls the invoice back as Failed with that reason.
ImportOutcome ImportInvoice(DbConnection& conn, const EInvoice& invoice, const QDateTime& receivedAt,
                            const std::function<bool(const QString& key, QString* reason)>& beforeCommit = {});
