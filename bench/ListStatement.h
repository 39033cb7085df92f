#pragma once

// The list window's statement with its values written in, for the
// command-line tools (sqlite3, psql) that are the list benchmarks' floors.

#include <QString>

#include "browse/InvoiceListLogic.h"

inline QString LiteralStatement(const InvoiceQueryConditions& c)
{
    InvoiceQueryStatement st = BuildInvoiceQuery(c);
    QString sql = st.sql;
    for (const auto& p : st.params) {
        const QString value = p.second.typeId() == QMetaType::Int
                                  ? p.second.toString()
                                  : QLatin1Char('\'') + p.second.toString().replace('\'', "''") + QLatin1Char('\'');
        sql.replace(p.first, value);
    }
    return sql;
}
