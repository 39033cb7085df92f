#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include "platform/sql/DataLinkFile.h"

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
//               "Database", "User ID", "Password". A lock timeout as long
//               as SQLite's busy timeout.
//   MSDASQL     QODBC; "Data Source"/"DSN" or "Extended Properties" as the
//               ODBC connection string.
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

    // Before a statement: true when the SQLite file open here is still the
    // file its path names. A file deleted or replaced meanwhile is closed
    // and the path opened again outside a transaction; inside one, or when
    // the reopening fails, false with lastError() set and the connection
    // closed, so nothing is written into a file that is gone.
    bool ensureSameFile();

    // Before a read that must see what other programs have committed. On
    // SQLite and PostgreSQL a statement outside a transaction reads the
    // latest commit by itself, once the results still open here (whose
    // read snapshot SQLite keeps) are ended: the connection stays, and its
    // schema is not read again. It is opened anew where a reconnect is what
    // gives the fresh view: a SQLite file replaced under it, a PostgreSQL
    // connection that was lost, inside a transaction, and on ODBC. False,
    // with lastError() set and the connection closed, when that fails; the
    // next statement then tries to open it and reports why it cannot.
    bool refresh();

    QSqlDatabase database() const;  // invalid when not open
    QString driverName() const;     // "QSQLITE", "QPSQL", "QODBC" once opened

    // The data link the connection was last opened from (valid after open()).
    const DataLink& dataLink() const { return m_link; }

private:
    friend class DbQuery;
    bool fail(const QString& message);
    struct FileIdentity {
        bool known = false;
        quint64 device = 0;
        quint64 inode = 0;
    };
    static FileIdentity identityOf(const QString& path);
    void attach(DbQuery* query) { m_queries.insert(query); }
    void detach(DbQuery* query) { m_queries.remove(query); }

    QString m_connectionString;
    QString m_connectionName;
    QString m_lastError;
    QString m_driverName;
    DataLink m_link;
    QSet<DbQuery*> m_queries;  // queries to release before the connection goes
    bool m_inTransaction = false;
    QString m_filePath;           // the SQLite file as opened
    FileIdentity m_fileIdentity;  // what the path named when it was opened
};

// Creates path as a new, empty SQLite database in WAL mode (the connection
// opens existing databases only, and refuses a file of 0 bytes). False
// with *error when the file exists already or cannot be made.
bool CreateSqliteDatabase(const QString& path, QString* error = nullptr);

// Rolls back unless commit() was called (the deletion of one invoice and
// any other all-or-nothing change use it).
class DbTransaction {
public:
    explicit DbTransaction(DbConnection& conn);  // throws DbError when it cannot begin
    ~DbTransaction();
    void commit();  // throws DbError
    void rollback();
    DbTransaction(const DbTransaction&) = delete;
    DbTransaction& operator=(const DbTransaction&) = delete;

private:
    DbConnection& m_conn;
    bool m_open = true;
};
