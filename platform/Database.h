#pragma once

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>

class DbQuery;

// The invoice database connection: opened from an ADO-style connection
// string, either "FILE NAME=<path of a data link (.udl) file>" or the
// OLE DB init string itself ("Provider=...;Data Source=...;...").
//
// Providers map to Qt SQL drivers:
//   SQLite      QSQLITE; "Data Source" is the database file, relative paths
//               are taken from the folder of the data link file. WAL mode
//               and a busy timeout, since the companion receiving program
//               writes the same file at the same time.
//   PostgreSQL  QPSQL; "Data Source"/"Host", "Port", "Initial Catalog"/
//               "Database", "User ID", "Password".
//   MSDASQL     QODBC; "Data Source"/"DSN" or "Extended Properties" as the
//               ODBC connection string.
struct DataLink {
    QString provider;                    // as written, e.g. "SQLite"
    QHash<QString, QString> properties;  // keys lower-cased, values as written
    QStringList keys;                    // keys as written, in their order (provider excluded)
    QString value(const QString& key) const { return properties.value(key.toLower()); }
};

namespace DataLinkFile {
// Parses an OLE DB init string "k=v;k=v" (values may be quoted with " or ').
// Returns false with *error for text that holds no provider.
bool parseInitString(const QString& initString, DataLink* link, QString* error);
// Reads a .udl file: UTF-16LE with BOM as Windows writes it, or UTF-8 /
// ANSI (GBK); "[oledb]" line, a "; comment" line, then the init string.
bool read(const QString& path, QString* initString, QString* error);
// Writes the file as Windows does (UTF-16LE with BOM, CRLF).
bool write(const QString& path, const QString& initString, QString* error);
// Builds an init string from a link (inverse of parseInitString).
QString toInitString(const DataLink& link);
}

class DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    void setConnectionString(const QString& s) { m_connectionString = s; }
    const QString& connectionString() const { return m_connectionString; }

    // Opens with the current connection string. Returns false with a clear
    // message in lastError() for a missing/garbage data link file, an
    // unknown provider, a driver that is not installed or a refused login.
    bool open();
    void close();
    bool isOpen() const;
    QString lastError() const { return m_lastError; }

    // Transactions on the connection; each returns false (lastError set) on failure.
    bool beginTrans();
    bool commitTrans();
    bool rollbackTrans();
    bool inTransaction() const { return m_inTransaction; }

    QSqlDatabase database() const;   // invalid when not open
    QString driverName() const;      // "QSQLITE", "QPSQL", "QODBC" once opened

    // The data link the connection was last opened from (valid after open()).
    const DataLink& dataLink() const { return m_link; }

private:
    friend class DbQuery;
    bool fail(const QString& message);
    void attach(DbQuery* query) { m_queries.insert(query); }
    void detach(DbQuery* query) { m_queries.remove(query); }

    QString m_connectionString;
    QString m_connectionName;
    QString m_lastError;
    QString m_driverName;
    DataLink m_link;
    QSet<DbQuery*> m_queries;   // queries to release before the connection goes
    bool m_inTransaction = false;
};

// Rolls back unless commit() was called (the deletion of one invoice and
// any other all-or-nothing change use it).
class DbTransaction {
public:
    explicit DbTransaction(DbConnection& conn);  // throws DbError when it cannot begin
    ~DbTransaction();
    void commit();                                // throws DbError
    void rollback();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

private:
    DbConnection& m_conn;
    bool m_open = true;
};

// An ADO-style query over DbConnection: set the SQL text, bind values by
// name (":name"), open (rows) or execSql (count of affected rows), then
// walk first/eof/next reading fields by name as text. Opening on a closed
// connection opens the connection first, as ADO does. Reads are
// forward-only so tens of thousands of rows cost little memory.
class DbQuery {
public:
    explicit DbQuery(DbConnection* connection = nullptr);
    ~DbQuery();

    void setConnection(DbConnection* connection);
    DbConnection* connection() const { return m_connection; }

    void close();                           // ends the result set; keeps SQL and bindings
    void setSql(const QString& sql);        // also clears the bindings
    const QString& sql() const { return m_sql; }
    void bindValue(const QString& name, const QVariant& value);  // name with or without ':'

    void open();                            // throws DbError; positions on the first row
    int execSql();                          // throws DbError; rows affected, -1 unknown
    void first();                           // throws DbError on a closed data set
    void next();
    bool eof() const;
    bool isActive() const { return m_active; }

    int fieldCount() const;
    QString fieldName(int index) const;
    bool hasField(const QString& name) const;
    QVariant fieldValue(const QString& name) const;   // throws DbError for an unknown field
    // The field's text form: null gives "", numbers in plain decimal text
    // without grouping, date-times as "yyyy-MM-dd hh:mm:ss".
    QString fieldAsString(const QString& name) const;
    QString fieldAsString(int index) const;
    int fieldIndex(const QString& name) const;        // -1 when unknown; case-insensitive

private:
    friend class DbConnection;
    void exec(bool forward);
    void ensureActive() const;
    void releaseQuery();
    DbConnection* m_connection = nullptr;
    QSqlRecord m_record;
    QString m_sql;
    QList<QPair<QString, QVariant>> m_bindings;
    std::unique_ptr<QSqlQuery> m_query;
    mutable QHash<QString, int> m_fieldIndex;
    bool m_active = false;
    bool m_eof = true;
    int m_pos = -1;
};

// Text form of a value read from the database, as fieldAsString gives it.
QString DbValueToText(const QVariant& value);
