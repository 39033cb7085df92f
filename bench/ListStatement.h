#pragma once

// The statement of the list windows or of the search with its values
// written in, for the command-line tools (sqlite3, psql) that are the
// benchmarks' floors.

#include <QString>

#include <algorithm>

#include "browse/InvoiceListLogic.h"

inline QString LiteralStatement(const InvoiceQueryStatement& statement)
{
    QString sql = statement.sql;
    SqlParams params = statement.params;
    // The longer names first: a name that begins another (":w1t1" of
    // ":w1t10") is written in after it.
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& p : params) {
        const int type = p.second.typeId();
        const bool number = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double;
        const QString value = number ? p.second.toString()
                                     : QLatin1Char('\'') + p.second.toString().replace('\'', "''") + QLatin1Char('\'');
        sql.replace(p.first, value);
    }
    return sql;
}

inline QString LiteralStatement(const InvoiceQueryConditions& c)
{
    return LiteralStatement(BuildInvoiceQuery(c));
}
