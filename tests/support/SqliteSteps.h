#pragma once

// The virtual machine steps SQLite runs on a connection while a piece of
// work runs: the engine's own measure of how many rows its statements
// visit, the same on a fast machine and a slow one.

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <cstring>
#include <functional>

#include <sqlite3.h>

#include "platform/sql/Database.h"

inline qint64 SqliteStepsOf(DbConnection& conn, const std::function<void()>& work)
{
    const QVariant handle = conn.database().driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    sqlite3* db = *static_cast<sqlite3* const*>(handle.constData());
    constexpr int kEvery = 16;
    qint64 calls = 0;
    sqlite3_progress_handler(
        db, kEvery,
        [](void* counter) {
            ++*static_cast<qint64*>(counter);
            return 0;
        },
        &calls);
    work();
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return calls * kEvery;
}
