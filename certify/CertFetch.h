#pragma once

// Fetching the certification results: every invoice in "正认证" is looked
// up in the certification program's database and moved to "认证成功" or
// "认证失败" by its result code. Works on the database, not on a list.

#include <QString>
#include <QStringList>

class QWidget;
class CertDbSession;
class DbQuery;

struct FetchOutcome {
    bool connected = false;
    int read = 0;       // invoices in status 2 read
    int certified = 0;  // updates to 3
    int failed = 0;     // updates to 4
    int skipped = 0;    // code or number the certification database cannot hold
};

// Sets the status of the invoices keys to their result (3 or 4) inside the
// caller's transaction, with their history rows written on history
// (certTimes: each one's RZSJ, in the order of keys), in one statement
// each on the invoice database.
void SetFetchedResults(DbQuery& history, DbQuery& update, const QStringList& keys, int status,
                       const QStringList& certTimes);

// Connects (the error box owned by owner on failure), then runs one pass:
// the invoices in status 2, their results looked up in batches in one read
// transaction of the certification database (so the pass sees the
// certification program's commits whole or not at all), then the updates,
// committed 500 at a time. An invoice whose code or number the
// certification database's character set cannot hold is skipped. Errors of
// either database end the pass with an exception; batches committed before
// stay, and the next pass redoes the rest.
FetchOutcome FetchCertificationResults(QWidget* owner, CertDbSession& session, const QString& certDbPath);
