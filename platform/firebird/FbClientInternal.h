#pragma once

// What the Firebird client's units (FbClient.cpp, FbQuery.cpp) share and
// nothing else includes: the handles behind the classes and the status
// vectors.

#include <QList>
#include <QString>

#include <ibase.h>

#include "platform/firebird/FbClient.h"

struct FbDatabase::Impl {
    isc_db_handle handle = 0;
    QList<FbTransaction*> transactions;
    quint64 generation = 0;  // grows with every attachment
};

struct FbTransaction::Impl {
    isc_tr_handle handle = 0;
};

// The engine's messages for a status vector, one per line.
QString FbStatusText(const ISC_STATUS* status);
// What a failed call's status vector means for the caller.
FbError::Kind FbStatusKind(const ISC_STATUS* status);
// Throws the FbError of a failed call's status vector.
[[noreturn]] void RaiseFbStatus(const ISC_STATUS* status);
