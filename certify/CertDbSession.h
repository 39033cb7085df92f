#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

#include "common/CertRecords.h"
#include "common/Commonu.h"
#include "platform/firebird/FbClient.h"

class QWidget;

// The certification window's connection to the certification program's
// database: its own attachment, transaction and statement, kept open for
// the window's life once made.
class CertDbSession {
public:
    CertDbSession();

    // Connects to path (user SYSDBA, CertDbPassword(), GB_2312, dialect 3).
    // An open connection to the same file is reused; another path, or a file
    // that was removed or replaced since, gets a new one. On failure shows
    // the connection error box owned by owner, the engine's own message on
    // its second line, and returns false.
    bool Connect(QWidget* owner, const QString& path);
    bool IsConnected() const { return IBDatabase1.isOpen(); }

    // Runs a query and returns column of its first record as text ("" when
    // there is none). Starts the transaction when none is open. Throws FbError.
    QString RunQuery(const QString& sql, const SqlParams& params, const QString& column);
    // Runs a query and calls each with every record it returns. Starts the
    // transaction when none is open. Throws FbError.
    void ForEachRecord(const QString& sql, const SqlParams& params, const std::function<void(const FbQuery&)>& each);
    // Inserts one record and commits it. Throws FbError.
    void Insert(const QString& sql, const SqlParams& params);
    // Ends a transaction begun by queries alone, so that the next pass
    // reads what others have committed meanwhile.
    void EndReadTransaction();
    // Drops the open transaction with whatever it did not commit: the
    // statement that failed in it is undone.
    void Abandon();
    // True while the connected path still names the file that was opened.
    bool StillSameFile() const;

    FbDatabase IBDatabase1;
    FbTransaction IBTransaction1;
    FbQuery IBQuery1;

private:
    void load(const QString& sql, const SqlParams& params);
    // The insert has a statement of its own: a send alternates it with the
    // duplicate query, and one statement for both would prepare each anew
    // for every invoice.
    FbQuery m_insert;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// The four statements and the connection failure text.
extern const char* const CertConnectFailedText;
extern const char* const EnterpriseQuerySql;
extern const char* const DuplicateQuerySql;
extern const char* const InsertRecordSql;
extern const char* const ResultQuerySql;

// The connection failure box's text: CertConnectFailedText, the engine's
// words, and the engine's lock folder when the failure is about access to
// it (a folder another account made or that may not be written).
QString CertConnectFailureText(const QString& engineText, const QString& lockFolder);

// The status a result code leads to: isCertified for exactly "0", isFailed
// for codes between "0" and "90" in byte order, -1 (undecided) otherwise.
int CertResultStatus(const QString& rzjg);

// Looks the invoices up in batches of a few, all in one read transaction
// (so a pass sees the certification program's commits whole or not at
// all), which it ends. Keyed by FIndexId; an invoice without a record has
// no entry. The caller leaves out codes and numbers the database's
// character set cannot hold. Throws FbError (the transaction abandoned).
QHash<QString, CertRecordSeen> LookUpCertRecords(CertDbSession& session, const QList<CertInvoiceKey>& invoices);
