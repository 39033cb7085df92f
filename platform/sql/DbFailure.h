#pragma once

#include <QString>

#include "platform/AppError.h"

class QSqlError;

// A failure that every further statement would meet as well: the
// connection is gone, the disk is full or failing, memory ran out, or a
// lock held by another program outlasted the wait. A walk over many rows
// stops at it instead of failing row after row. A statement's own failure
// (a constraint, a trigger's refusal, bad SQL) is a plain DbError.
class LastingDbError : public DbError {
public:
    using DbError::DbError;
};

// Whether a driver's error is of that lasting kind (driverName as
// DbConnection::driverName gives it).
bool IsLastingDbFailure(const QString& driverName, const QSqlError& error);

// The error to throw for a driver's failure: LastingDbError or DbError,
// its message told with its plain cause (ExplainedFailure).
[[noreturn]] void ThrowDbFailure(const QString& message, const QString& driverName, const QSqlError& error);
