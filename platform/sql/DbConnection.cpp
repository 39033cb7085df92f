#include "platform/sql/DbConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <sys/stat.h>

#include "platform/AppError.h"
#include "platform/FailureCause.h"
#include "platform/sql/DbFailure.h"
#include "platform/sql/DbQuery.h"

namespace {
std::atomic<int> g_connectionSerial{0};
// How long a statement waits for a lock another session holds before it
// fails, on every engine: the companion program's writes are short, and a
// window must never hang on a lock that is not released.
constexpr int kLockWaitMs = 5000;
}  // namespace

DbConnection::DbConnection() = default;

DbConnection::~DbConnection()
{
    close();
    for (DbQuery* q : std::as_const(m_queries))
        q->m_connection = nullptr;
}

bool DbConnection::fail(const QString& message)
{
    m_lastError = ExplainedFailure(message);
    return false;
}

namespace {

// A driver's settings for one link: what is opened (for the message, never
// a password) and why it cannot be, when it cannot.
struct DriverSetup {
    QString target;
    QString error;
};

using namespace DataLinkFile;

DriverSetup configureSqlite(QSqlDatabase& db, const DataLink& link, const QString& baseDir)
{
    DriverSetup setup;
    QString file = link.firstValue(dbFileKeys());
    if (file.isEmpty()) {
        setup.error = QStringLiteral("the connection string names no database file (Data Source)");
    } else if (file != u":memory:") {
        if (QDir::isRelativePath(file))
            file = QDir(baseDir).absoluteFilePath(file);
        file = QDir::cleanPath(file);
        // Never create an empty database in place of a missing one. A file
        // of 0 bytes is no database either: SQLite would quietly make it an
        // empty one, and the program would then stumble over missing tables.
        const QFileInfo info(file);
        if (!info.isFile())
            setup.error = QStringLiteral("the database file %1 does not exist").arg(QDir::toNativeSeparators(file));
        else if (info.size() == 0)
            setup.error = QStringLiteral("the database file %1 is empty (0 bytes)").arg(QDir::toNativeSeparators(file));
    }
    setup.target = QDir::toNativeSeparators(file);
    if (setup.error.isEmpty()) {
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kLockWaitMs));
    }
    return setup;
}

DriverSetup configurePostgres(QSqlDatabase& db, const DataLink& link)
{
    DriverSetup setup;
    db.setHostName(link.firstValue(hostKeys()));
    const QString port = link.firstValue(portKeys());
    if (!port.isEmpty()) {
        bool portOk = false;
        const int p = port.toInt(&portOk);
        if (!portOk)
            setup.error = QStringLiteral("the port \"%1\" is not a number").arg(port);
        db.setPort(p);
    }
    db.setDatabaseName(link.firstValue(databaseKeys()));
    db.setUserName(link.firstValue(userKeys()));
    setup.target = QStringLiteral("%1 on %2").arg(db.databaseName(), db.hostName());
    db.setPassword(link.firstValue(passwordKeys()));
    db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    // numeric text stays exact instead of going through double
    db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    return setup;
}

DriverSetup configureOdbc(QSqlDatabase& db, const DataLink& link, const QString& baseDir)
{
    DriverSetup setup;
    QString odbc = link.value(QStringLiteral("Extended Properties"));
    setup.target = QStringLiteral("ODBC data source");
    if (odbc.isEmpty()) {
        const QString p = providerKey(link.provider);
        const QString source = link.firstValue({QStringLiteral("DSN"), QStringLiteral("Data Source")});
        if (p.startsWith(u"microsoft.") && !source.isEmpty()) {
            QString file = source;
            if (QDir::isRelativePath(file))
                file = QDir(baseDir).absoluteFilePath(file);
            odbc = QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=%1")
                       .arg(QDir::toNativeSeparators(file));
            setup.target = QDir::toNativeSeparators(file);
        } else {
            odbc = source;
            setup.target = source;
        }
    }
    if (odbc.isEmpty())
        setup.error = QStringLiteral("the connection string names no ODBC data source");
    db.setDatabaseName(odbc);
    db.setUserName(link.firstValue(userKeys()));
    db.setPassword(link.firstValue(passwordKeys()));
    return setup;
}

DriverSetup configureServer(QSqlDatabase& db, const DataLink& link)
{
    db.setHostName(link.firstValue(hostKeys()));
    db.setDatabaseName(link.firstValue(databaseKeys()));
    db.setUserName(link.firstValue(userKeys()));
    db.setPassword(link.firstValue(passwordKeys()));
    return {};
}

// The receiving program writes the same SQLite file: readers and the
// writer must not block each other. "" when the database is ready.
QString afterOpenSqlite(QSqlDatabase& db)
{
    QString error;
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next())
        error = pragma.lastError().text();
    else if (pragma.value(0).toString().compare(u"wal", Qt::CaseInsensitive) != 0 && db.databaseName() != u":memory:")
        error =
            QStringLiteral("the database cannot switch to WAL mode (journal mode %1)").arg(pragma.value(0).toString());
    // In WAL mode NORMAL never corrupts the file; a power failure can lose
    // only the last commits, which every flow of the program redoes (a
    // status change by hand, a fetch from results that stay in the
    // certification database). A disk sync per commit would make every
    // one-row change wait for the disk.
    if (error.isEmpty() && !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        error = pragma.lastError().text();
    pragma.finish();
    return error;
}

QString afterOpenPostgres(QSqlDatabase& db)
{
    QSqlQuery set(db);
    if (!set.exec(QStringLiteral("SET lock_timeout = %1").arg(kLockWaitMs)))
        return set.lastError().text();
    return QString();
}

}  // namespace

bool DbConnection::open()
{
    close();
    m_lastError.clear();

    // The connection string is either "FILE NAME=<udl>" or an init string;
    // an init string may itself name the file among other properties.
    QString initString = m_connectionString.trimmed();
    QString baseDir = QDir::currentPath();
    if (initString.isEmpty())
        return fail(QStringLiteral("No connection string is set"));
    const QString udlPath = DataLinkFile::fileNameOf(initString);
    if (!udlPath.isEmpty()) {
        QString err;
        QString fromFile;
        if (!DataLinkFile::read(udlPath, &fromFile, &err))
            return fail(QStringLiteral("Cannot open the database: %1").arg(err));
        initString = fromFile;
        baseDir = QFileInfo(udlPath).absolutePath();
    }

    DataLink link;
    QString parseError;
    if (!DataLinkFile::parseInitString(initString, &link, &parseError))
        return fail(QStringLiteral("Cannot open the database: %1").arg(parseError));
    m_link = link;

    const QString driver = DataLinkFile::driverForProvider(link.provider);
    if (driver.isEmpty())
        return fail(QStringLiteral("Cannot open the database: unknown provider \"%1\"").arg(link.provider));
    if (!QSqlDatabase::isDriverAvailable(driver))
        return fail(QStringLiteral("Cannot open the database: the driver %1 for provider \"%2\" is not installed")
                        .arg(driver, link.provider));

    const QString name = QStringLiteral("fprz_db_%1").arg(++g_connectionSerial);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        DriverSetup setup;
        if (driver == u"QSQLITE")
            setup = configureSqlite(db, link, baseDir);
        else if (driver == u"QPSQL")
            setup = configurePostgres(db, link);
        else if (driver == u"QODBC")
            setup = configureOdbc(db, link, baseDir);
        else
            setup = configureServer(db, link);
        error = setup.error;

        if (error.isEmpty()) {
            if (!db.open()) {
                error = setup.target.isEmpty() ? db.lastError().text()
                                               : setup.target + QStringLiteral(": ") + db.lastError().text();
            } else if (driver == u"QSQLITE") {
                error = afterOpenSqlite(db);
            } else if (driver == u"QPSQL") {
                error = afterOpenPostgres(db);
            }
            if (!error.isEmpty())
                db.close();
        }
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        return fail(QStringLiteral("Cannot open the database: %1").arg(error));
    }
    m_connectionName = name;
    m_driverName = driver;
    m_fileIdentity = {};
    if (driver == u"QSQLITE") {
        const QString file = database().databaseName();
        if (file != u":memory:") {
            m_filePath = file;
            m_fileIdentity = identityOf(file);
        }
    }
    return true;
}

DbConnection::FileIdentity DbConnection::identityOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

bool DbConnection::ensureSameFile()
{
    if (!m_fileIdentity.known || m_connectionName.isEmpty())
        return true;
    const FileIdentity now = identityOf(m_filePath);
    if (now.known && now.device == m_fileIdentity.device && now.inode == m_fileIdentity.inode)
        return true;
    // The file open here is no longer the one the path names (deleted, or
    // replaced by a copy): whatever is written now would be lost, or its
    // stale log applied to the new file. Inside a transaction the work done
    // so far belongs to the old file and cannot move.
    const bool wasInTransaction = m_inTransaction;
    const QString file = QDir::toNativeSeparators(m_filePath);
    for (DbQuery* q : std::as_const(m_queries))
        q->releaseQuery();
    {
        QSqlDatabase db = database();
        if (m_inTransaction)
            db.rollback();
        m_inTransaction = false;
        // SQLite does not checkpoint a moved file when it closes, and its
        // log, still under the path, would be applied to the new file
        // there: empty the log into the old file first.
        QSqlQuery checkpoint(db);
        checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        checkpoint.finish();
    }
    close();
    if (wasInTransaction)
        return fail(QStringLiteral("The database file %1 was deleted or replaced while in use").arg(file));
    return open();
}

bool DbConnection::refresh()
{
    if (!isOpen())
        return open();
    for (DbQuery* q : std::as_const(m_queries))
        q->close();
    const bool sqlite = m_driverName == u"QSQLITE";
    const bool postgres = m_driverName == u"QPSQL";
    if (m_inTransaction || (!sqlite && !postgres)) {
        close();
        return open();
    }
    if (sqlite)
        return ensureSameFile();
    // A server connection may have been lost (the server restarted, the
    // session ended by an administrator); the driver only finds out when a
    // statement fails.
    bool alive = false;
    {
        QSqlQuery ping(database());
        alive = ping.exec(QStringLiteral("SELECT 1"));
    }
    if (alive)
        return true;
    close();
    return open();
}

void DbConnection::close()
{
    for (DbQuery* q : std::as_const(m_queries))
        q->releaseQuery();
    if (m_connectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) {
            if (m_inTransaction)
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_inTransaction = false;
    m_fileIdentity = {};
}

bool DbConnection::isOpen() const
{
    return !m_connectionName.isEmpty() && QSqlDatabase::database(m_connectionName, false).isOpen();
}

QSqlDatabase DbConnection::database() const
{
    if (m_connectionName.isEmpty())
        return QSqlDatabase();
    return QSqlDatabase::database(m_connectionName, false);
}

QString DbConnection::driverName() const
{
    return m_connectionName.isEmpty() ? QString() : m_driverName;
}

bool DbConnection::beginTrans()
{
    if (!isOpen() && !open())
        return false;
    if (!m_inTransaction && !ensureSameFile())
        return false;
    if (m_inTransaction)
        return fail(QStringLiteral("A transaction is already in progress"));
    QSqlDatabase db = database();
    if (!db.transaction())
        return fail(QStringLiteral("Cannot begin a transaction: %1").arg(db.lastError().text()));
    m_inTransaction = true;
    return true;
}

bool DbConnection::commitTrans()
{
    if (!m_inTransaction || !isOpen())
        return fail(QStringLiteral("No transaction is in progress"));
    // The work went to the file open here: if the path names another file
    // now, committing would keep it in the file that is gone.
    if (!ensureSameFile())
        return false;
    QSqlDatabase db = database();
    if (!db.commit())
        return fail(QStringLiteral("Cannot commit the transaction: %1").arg(db.lastError().text()));
    m_inTransaction = false;
    return true;
}

bool DbConnection::rollbackTrans()
{
    if (!m_inTransaction || !isOpen())
        return fail(QStringLiteral("No transaction is in progress"));
    m_inTransaction = false;
    QSqlDatabase db = database();
    if (!db.rollback())
        return fail(QStringLiteral("Cannot roll back the transaction: %1").arg(db.lastError().text()));
    return true;
}

bool CreateSqliteDatabase(const QString& path, QString* error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("%1 exists already").arg(QDir::toNativeSeparators(path));
        return false;
    }
    const QString name = QStringLiteral("fprz_create_%1").arg(++g_connectionSerial);
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            why = db.lastError().text();
        } else {
            // Switching to WAL writes the file's first page: no longer 0 bytes.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                why = q.lastError().text();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (why.isEmpty() && QFileInfo(path).size() == 0)
        why = QStringLiteral("nothing was written");
    if (!why.isEmpty() && error)
        *error = QStringLiteral("cannot create %1: %2").arg(QDir::toNativeSeparators(path), why);
    return why.isEmpty();
}

// ---- transaction guard -----------------------------------------------------------

DbTransaction::DbTransaction(DbConnection& conn) : m_conn(conn)
{
    if (m_conn.beginTrans())
        return;
    // Without a connection (or with its file gone) nothing can be written.
    if (!m_conn.isOpen())
        throw LastingDbError(m_conn.lastError());
    ThrowDbFailure(m_conn.lastError(), m_conn.driverName(), m_conn.database().lastError());
}

DbTransaction::~DbTransaction()
{
    if (m_open)
        rollback();
}

void DbTransaction::commit()
{
    if (!m_open)
        throw DbError(QStringLiteral("The transaction has already ended"));
    m_open = false;
    if (!m_conn.commitTrans()) {
        const QString err = m_conn.lastError();
        // Read before the rollback replaces the driver's error.
        const bool lasting = !m_conn.isOpen() || IsLastingDbFailure(m_conn.driverName(), m_conn.database().lastError());
        if (m_conn.inTransaction())
            m_conn.rollbackTrans();
        if (lasting)
            throw LastingDbError(err);
        throw DbError(err);
    }
}

void DbTransaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_conn.inTransaction())
        m_conn.rollbackTrans();
}
