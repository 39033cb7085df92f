#pragma once

// Fetching the certification results: every invoice in "正认证" is looked
// up in the certification program's database and moved to "认证成功" or
// "认证失败" by its result code. Works on the database, not on a list.

class QWidget;
class CertDbSession;
class QString;

struct FetchOutcome {
    bool connected = false;
    int read = 0;       // invoices in status 2 read
    int certified = 0;  // updates to 3
    int failed = 0;     // updates to 4
};

// Connects (the error box owned by owner on failure), then runs one pass.
// The pass reads the certification database in one transaction, so it sees
// the certification program's commits whole or not at all; that read
// transaction ends with the pass. Errors of either database end the pass
// with an exception; updates made before stay.
FetchOutcome FetchCertificationResults(QWidget* owner, CertDbSession& session, const QString& certDbPath);
