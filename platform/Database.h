#pragma once

// The invoice database: the data link grammar (DataLinkFile), the
// connection and its transactions (DbConnection, DbTransaction) and the
// query (DbQuery).

#include "platform/DataLinkFile.h"
#include "platform/DbConnection.h"
#include "platform/DbQuery.h"
