#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "common/Commonu.h"

class DbConnection;
class InvoiceDatabase;

enum class TestBackend { SQLite, PostgreSQL };

// A throwaway invoice database for one test: a temporary program folder
// with DataConnect.udl and SysConfig.ini-free, a fresh database with the
// four tables (SQLite file in the folder, or a new database in the test
// PostgreSQL cluster), opened as CommDBConn with the shared queries
// attached and the program folder pointed at the folder.
class TestDb {
public:
    explicit TestDb(TestBackend backend = TestBackend::SQLite);
    ~TestDb();
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    DbConnection& conn();
    // The object the test's database is current as; it asks what the
    // database keeps when first asked.
    InvoiceDatabase& database();
    // A new object for the same database, as a reconnect makes it: what
    // the old one found out is gone (a test that rebuilt tables).
    void reopen();
    QString folder() const;      // program folder, ends with '/'
    QString initString() const;  // OLE DB init string of the database
    TestBackend backend() const { return m_backend; }

    // Assertion helpers that bypass the shared queries; they throw DbError.
    QVariant scalar(const QString& sql, const SqlParams& params = {});
    int exec(const QString& sql, const SqlParams& params = {});

    // True when the PostgreSQL test cluster is configured (FPRZ_PG_DIR).
    static bool postgresAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    TestBackend m_backend;
    QString m_error;
};
