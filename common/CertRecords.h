#pragma once

// What the certification program's database holds of our invoices, as
// both the certification window's fetch and the statistics read it: the
// connection settings of that database and the look-up of its records by
// invoice code and number. The certification window keeps its own session
// (certify/CertDbSession.h); the statistics open a connection of their own.

#include <QHash>
#include <QList>
#include <QString>

#include "platform/firebird/FbClient.h"

// The password of SYSDBA on the certification database: [BuyerInfo]
// CertDbPassword of SysConfig.ini, kept there as EncodePsd digit text,
// "qmbr_vlex7316" when the file has none. Held in memory only; never shown.
extern const char* const DefaultCertDbPassword;
extern const char* const CertDbPasswordKey;  // its key in [BuyerInfo]
QString CertDbPassword();
void SetCertDbPassword(const QString& password);
// Reads the setting from the settings file (the default when missing).
void LoadCertDbPassword(const QString& iniFile);

// How long a statement on the certification database waits for a lock the
// certification program holds: as long as the invoice database's wait, 5 s.
// Tests shorten it; a connection made afterwards uses the new value.
int CertDbLockTimeout();
void SetCertDbLockTimeout(int seconds);

// The attachment's settings for the certification database at path
// (user SYSDBA, CertDbPassword(), GB_2312, dialect 3, CertDbLockTimeout()).
FbConnectParams CertDbConnectParams(const QString& path);

// An invoice as the certification database names it.
struct CertInvoiceKey {
    QString code, number;
    QString key() const { return code + number; }  // FIndexId
};

// What the certification database holds of one invoice: its first record
// by code and number, as the result query would give it.
struct CertRecordSeen {
    QString result;    // RZJG
    QString certTime;  // RZSJ to the second, "" when it has none
    QString entered;   // LRSJ to the second, "" when it has none
    QString seenAt;    // the local time the look-up began, to the second
};

// Looks the invoices up through query, a few in each statement, in the
// transaction of query (begun by the first statement when none is open;
// the caller ends it). Keyed by FIndexId; an invoice without a record has
// no entry; seenAt is written into every entry. The caller leaves out codes
// and numbers the database's character set cannot hold (FitsGb2312).
// Throws FbError.
QHash<QString, CertRecordSeen> ReadCertRecords(FbQuery& query, const QList<CertInvoiceKey>& invoices,
                                               const QString& seenAt);
