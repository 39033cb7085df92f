#include "platform/sql/DbFailure.h"

#include "platform/FailureCause.h"

#include <QSqlError>
#include <algorithm>
#include <iterator>

bool IsLastingDbFailure(const QString& driverName, const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    if (driverName == QLatin1String("QSQLITE")) {
        // Qt's SQLite driver calls every failed step a connection error, and
        // its commit keeps only the engine's message (SQLite's own fixed
        // texts), not the code.
        bool ok = false;
        const int primary = code.toInt(&ok) & 0xff;  // an extended code carries the primary one below
        if (ok) {
            // busy, locked, no memory, read-only, I/O error, corrupt, full, cannot open, not a database
            static const int lasting[] = {5, 6, 7, 8, 10, 11, 13, 14, 26};
            return std::find(std::begin(lasting), std::end(lasting), primary) != std::end(lasting);
        }
        const QString text = error.databaseText();
        for (const char* message :
             {"database is locked", "database table is locked", "out of memory", "attempt to write a readonly database",
              "disk I/O error", "database disk image is malformed", "database or disk is full",
              "unable to open database file", "file is not a database"})
            if (text.contains(QLatin1String(message)))
                return true;
        return false;
    }
    if (error.type() == QSqlError::ConnectionError)
        return true;
    // SQLSTATE (PostgreSQL, ODBC): connection exceptions, insufficient
    // resources (disk full, out of memory), operator intervention, system
    // I/O errors, a lock not available, a deadlock, an ODBC timeout.
    for (const char* prefix : {"08", "53", "57", "58", "55P03", "40P01", "HYT"})
        if (code.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

void ThrowDbFailure(const QString& message, const QString& driverName, const QSqlError& error)
{
    if (IsLastingDbFailure(driverName, error))
        throw LastingDbError(ExplainedFailure(message));
    throw DbError(ExplainedFailure(message));
}
