#pragma once

// The invoice database: the data link grammar (DataLinkFile), the
// connection and its transactions (DbConnection, DbTransaction) and the
// query (DbQuery).

#include "platform/sql/DataLinkFile.h"
#include "platform/sql/DbConnection.h"
#include "platform/sql/DbQuery.h"
