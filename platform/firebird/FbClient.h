#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "platform/AppError.h"

// A thin client of our own over Firebird's C library (fbclient) for the
// certification program's database: one attachment (FbDatabase), one
// transaction on it (FbTransaction) and one statement at a time (FbQuery),
// the way the certification window works with them. Texts cross in the
// attachment's character set (GB_2312 by default) through the GBK codec.
//
// Firebird runs embedded in the process. Before the first call into the
// library the engine's configuration is settled (FbEngine below), so that
// the certification program can have the same file open meanwhile.

// An error the database client reported; message() is its text, kind() what
// it means for the caller, read from the engine's error codes.
class FbError : public AppError {
public:
    enum class Kind {
        Other,
        TextTooLong,  // a text longer than its column
        LockTimeout,  // another transaction held what the statement needed past the lock timeout
        CannotWrite,  // the file cannot be written: a full disk, a read-only file or file system
    };
    explicit FbError(QString message, long sqlCode = 0, Kind kind = Kind::Other)
        : AppError(std::move(message)), m_sqlCode(sqlCode), m_kind(kind)
    {
    }
    long sqlCode() const { return m_sqlCode; }
    Kind kind() const { return m_kind; }

private:
    long m_sqlCode;
    Kind m_kind;
};

namespace FbEngine {

// Settles the engine's configuration once per process, before the library
// reads it. When FIREBIRD or FIREBIRD_LOCK is set in the environment, it is
// used as given (an installation, or a test pointing this program, the
// certification program and isql-fb at one configuration). Otherwise the
// program's own configuration is written (ServerMode = SuperClassic) and
// both variables are set to it and to the shared lock folder, so that
// several processes share one database file and programs started from
// here inherit the same configuration. False with *error when the own
// configuration cannot be written; the engine then runs with its defaults.
bool prepare(QString* error = nullptr);

// Writes a SuperClassic configuration into folder (firebird.conf and the
// character-set module the engine looks for beside it). Tests and tools use
// it for a configuration of their own.
bool writeConfig(const QString& folder, QString* error = nullptr);

// Where the program keeps its own configuration and the lock folder that
// every process of the program run by this user shares: fprz/firebird-lock
// in $XDG_RUNTIME_DIR when that is a folder of this user's, else beside the
// configuration (~/.cache/fprz/firebird-lock).
QString ownConfigFolder();
QString sharedLockFolder();
// The lock folder the engine of this process uses: FIREBIRD_LOCK when set,
// else the shared one. Named in a box when a connection fails.
QString lockFolder();

}  // namespace FbEngine

// True when every character of text has a GB 2312 code (ASCII included):
// the character set of the certification database holds nothing else,
// while GBK and Unicode hold much more.
bool FitsGb2312(const QString& text);

struct FbConnectParams {
    QString database;  // file path, or host:path for a server
    QString user = QStringLiteral("SYSDBA");
    QString password;
    QString charset = QStringLiteral("GB_2312");
    int dialect = 3;
    // How long a statement waits for a lock another transaction holds (a
    // table reservation, an uncommitted change of the same record) before
    // it fails with FbError::Kind::LockTimeout; 0 fails at once.
    int lockTimeoutSeconds = 5;
};

class FbTransaction;
class FbQuery;

class FbDatabase {
public:
    FbDatabase();
    ~FbDatabase();
    FbDatabase(const FbDatabase&) = delete;
    FbDatabase& operator=(const FbDatabase&) = delete;

    // Attaches; false with lastError() when the client refuses. An open
    // attachment is closed first.
    bool open(const FbConnectParams& params);
    // Ends open transactions (committing them) and detaches.
    void close();
    bool isOpen() const;
    const QString& databaseName() const { return m_params.database; }
    const QString& lastError() const { return m_lastError; }

    // Creates a database file with the default character set charset and
    // leaves it attached. Tools and tests only.
    bool create(const FbConnectParams& params, QString* error = nullptr);

    // Runs a statement without parameters in its own transaction (DDL of
    // the tools); throws FbError.
    void executeImmediate(const QString& sql);

    const FbConnectParams& params() const { return m_params; }

private:
    friend class FbTransaction;
    friend class FbQuery;
    void* handlePtr();
    void registerTransaction(FbTransaction* t);
    void unregisterTransaction(FbTransaction* t);
    struct Impl;
    std::unique_ptr<Impl> d;
    FbConnectParams m_params;
    QString m_lastError;
};

// Read-write, snapshot, waiting for locks at most the attachment's
// lockTimeoutSeconds. Started by the first statement after creation or
// after the last commit.
class FbTransaction {
public:
    explicit FbTransaction(FbDatabase& database);
    ~FbTransaction();  // commits an open transaction
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    bool inTransaction() const;
    void start();     // throws FbError
    void commit();    // throws FbError; nothing when none is open
    void rollback();  // nothing when none is open; never throws

    FbDatabase& database() { return m_db; }

private:
    friend class FbDatabase;
    friend class FbQuery;
    void* handlePtr();
    void forget();  // the attachment went away
    FbDatabase& m_db;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One statement with named parameters (":name"), translated to the
// client's positional markers. The prepared statement is kept while the
// text stays the same, so a statement run once per invoice is prepared
// once. Values bind by their kind: QString as text, QDateTime as a time
// stamp, double (and integers) as floating-point, a null QVariant as NULL.
class FbQuery {
public:
    FbQuery(FbDatabase& database, FbTransaction& transaction);
    ~FbQuery();
    FbQuery(const FbQuery&) = delete;
    FbQuery& operator=(const FbQuery&) = delete;

    void close();                     // ends an open result set
    void setSql(const QString& sql);  // also clears the bindings
    const QString& sql() const { return m_sql; }
    void bindValue(const QString& name, const QVariant& value);  // name with or without ':'

    // Runs a select and moves to its first record; throws FbError.
    void open();
    // Runs a statement that returns no records; throws FbError.
    void execSql();
    bool eof() const;
    void next();  // throws FbError
    // The current record's column as text ("" for NULL, and for every
    // column when there is no record); a char(n) column's value without the
    // blanks that pad it to the column's width. Throws FbError for an
    // unknown column.
    QString fieldAsString(const QString& column) const;

    // The statement text with the markers the client gets, and the
    // parameter names in marker order (upper-cased).
    static QString translate(const QString& sql, QStringList* names);

private:
    void prepare();
    void bindAll();
    void fetch();
    FbDatabase& m_db;
    FbTransaction& m_tr;
    QString m_sql;
    QHash<QString, QVariant> m_bindings;  // by upper-cased name
    struct Impl;
    std::unique_ptr<Impl> d;
};
