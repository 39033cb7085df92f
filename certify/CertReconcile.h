#pragma once

// Invoices the certification database holds that the invoice database does
// not show as being certified: left by a send that was killed between an
// insert and its marking, by a power loss that undid the last markings, or
// changed by hand meanwhile. Every send and every fetch marks them.

#include <QString>
#include <QStringList>

class CertDbSession;

struct ReconcileOutcome {
    // Marked "正认证", by the status they had.
    int fromMatched = 0;   // 已对票
    int fromNew = 0;       // 新接收
    int fromHeld = 0;      // 调控中
    QStringList unmarked;  // numbers of those the invoice database refused to change
    QString error;         // the first refusal
    int marked() const { return fromMatched + fromNew + fromHeld; }
};

// Looks the invoices in 新接收, 已对票 and 调控中 up in the certification
// database (by code and number, as the fetch does) and marks those it holds
// "正认证", each only while it still has the status it was read with, with
// their history rows (as the send's marking). Written 500 to a transaction;
// an invoice the invoice database refuses is left alone and named. Throws
// FbError, and DbError for a failure every invoice would meet (a lock held
// too long, a full disk).
ReconcileOutcome ReconcileWithCertDb(CertDbSession& session);

// The lines a closing box says about it (none when nothing was marked or
// refused).
QStringList ReconcileLines(const ReconcileOutcome& outcome);
