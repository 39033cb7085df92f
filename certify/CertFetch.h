#pragma once

// Fetching the certification results: every invoice in "正认证" is looked
// up in the certification program's database and moved to "认证成功" or
// "认证失败" by its result code. Works on the database, not on a list.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "certify/CertDbSession.h"
#include "certify/CertReconcile.h"

class QWidget;

struct FetchOutcome {
    bool connected = false;
    int read = 0;       // invoices in status 2 read
    int certified = 0;  // updates to 3
    int failed = 0;     // updates to 4
    // Numbers of the invoices whose code or number the certification
    // database's character set cannot hold: they cannot be there, and stay.
    QStringList skipped;
    // Numbers of the decided invoices that left "正认证" elsewhere (by hand
    // on another seat, a deletion) between the look-up and the update:
    // what was done there is kept.
    QStringList kept;
    ReconcileOutcome reconciled;  // marked before the pass
};

// The certification time a fetched result files the invoice under: the
// record's RZSJ when the certification program wrote one of its own (it
// differs from the send's LRSJ stamp, to the second), else the moment the
// fetch saw the result.
QString CertificationTime(const CertRecordSeen& record);

// One pass's look-up: the invoices in status 2 and what the certification
// database holds of them, read in one read transaction. Throws FbError and
// DbError.
struct FetchLookup {
    QList<CertInvoiceKey> invoices;  // in status 2, looked up
    QStringList skipped;             // their numbers, not looked up
    QHash<QString, CertRecordSeen> records;
};
FetchLookup LookUpFetchedResults(CertDbSession& session);

// The pass's updates: each decided invoice set to its result only while it
// is still in "正认证", with its history row, committed 500 at a time.
// Fills the counts and the kept ones. Throws DbError; batches committed
// before stay, and the next pass redoes the rest.
void ApplyFetchedResults(const FetchLookup& lookup, FetchOutcome* outcome);

// Connects (the error box owned by owner on failure), marks what the
// certification database holds unmarked (ReconcileWithCertDb), then looks
// the results up and applies them. Errors of either database end it with
// an exception.
FetchOutcome FetchCertificationResults(QWidget* owner, CertDbSession& session, const QString& certDbPath);

// The closing box of a fetch: "" when there is nothing to say beyond the
// changed statuses the next query shows.
QString FetchReportText(const FetchOutcome& outcome);
