/*
 * Gives each test its own invoice database in a temporary folder and makes it the program's
 * current database. The constructor chains the steps (database, DataConnect.udl, open, schema) and
 * stops at the first failure with m_error set, so ok() turns false. The globals change only after
 * every step succeeds, and the destructor restores only those that still point at this instance.
 */
#include "TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>

#include "PgTestCluster.h"
#include "common/InvoiceDatabase.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

struct TestDb::Impl {
    QTemporaryDir dir;
    std::unique_ptr<InvoiceDatabase> database = std::make_unique<InvoiceDatabase>();
    QString initString;
    // Empty for SQLite, so the destructor drops nothing then.
    QString pgDatabase;  // database to drop at the end (PostgreSQL)
};

TestDb::TestDb(TestBackend backend) : d(std::make_unique<Impl>()), m_backend(backend)
{
    if (!d->dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: ") + d->dir.errorString();
        return;
    }
    const QString folder = d->dir.path();
    QString error;
    if (backend == TestBackend::SQLite) {
        if (!CreateSqliteDatabase(QDir(folder).filePath(QStringLiteral("invoice.db")), &error)) {
            m_error = error;
            return;
        }
        // The file is named relative to the folder it was created in, which is also where
        // DataConnect.udl is written.
        d->initString = QStringLiteral("Provider=SQLite;Data Source=invoice.db");
    } else {
        if (!postgresAvailable()) {
            m_error = QStringLiteral("the PostgreSQL test cluster is not configured (FPRZ_PG_DIR)");
            return;
        }
        d->pgDatabase = PgTestCluster::createDatabase(&error);
        if (d->pgDatabase.isEmpty()) {
            m_error = error;
            return;
        }
        d->initString = PgTestCluster::initString(d->pgDatabase);
    }
    const QString udl = QDir(folder).filePath(QStringLiteral("DataConnect.udl"));
    if (!DataLinkFile::write(udl, d->initString, &error)) {
        m_error = error;
        return;
    }
    // The connection reaches the database through the .udl file rather than through the init
    // string directly.
    d->database->connection().setConnectionString(QStringLiteral("FILE NAME=") + udl);
    if (!d->database->connection().open()) {
        m_error = d->database->connection().lastError();
        return;
    }
    if (!DemoDb::createSchema(d->database->connection(), &error)) {
        m_error = error;
        return;
    }
    // Reached only when every step above succeeded, so a failed TestDb leaves the program folder
    // and the current database untouched.
    SetProgramFolder(folder);
    AppPath = folder + u'/';
    SetCurrentDatabase(d->database.get());
}

TestDb::~TestDb()
{
    // A data module a test made may have opened it as its own meanwhile.
    if (CurrentDatabase() == d->database.get())
        SetCurrentDatabase(nullptr);
    if (ChosenProgramFolder().folder == d->dir.path())
        SetProgramFolder(QString());
    // Closed before the drop, which also ends any connections still open.
    d->database->connection().close();
    if (!d->pgDatabase.isEmpty())
        PgTestCluster::dropDatabase(d->pgDatabase);
}

DbConnection& TestDb::conn()
{
    return d->database->connection();
}

InvoiceDatabase& TestDb::database()
{
    return *d->database;
}

void TestDb::reopen()
{
    // Remembered so that the fresh object becomes current only if the old one was.
    const bool current = CurrentDatabase() == d->database.get();
    auto fresh = std::make_unique<InvoiceDatabase>();
    fresh->connection().setConnectionString(d->database->connection().connectionString());
    // Cleared before the old object is destroyed, so the current database never points at a freed
    // object. The old object and its connection are gone before the fresh one opens.
    if (current)
        SetCurrentDatabase(nullptr);
    d->database.reset();
    // A failed open is only recorded in m_error; the fresh object is installed anyway.
    if (!fresh->connection().open())
        m_error = fresh->connection().lastError();
    d->database = std::move(fresh);
    if (current)
        SetCurrentDatabase(d->database.get());
}

QString TestDb::folder() const
{
    return d->dir.path() + u'/';
}

QString TestDb::initString() const
{
    return d->initString;
}

QVariant TestDb::scalar(const QString& sql, const SqlParams& params)
{
    DbQuery q(&d->database->connection());
    q.setSql(sql);
    for (const auto& p : params)
        q.bindValue(p.first, p.second);
    q.open();
    // No row or no column gives a null QVariant; otherwise the result is the first column of the
    // first row, fetched by its name.
    if (q.eof() || q.fieldCount() == 0)
        return QVariant();
    return q.fieldValue(q.fieldName(0));
}

int TestDb::exec(const QString& sql, const SqlParams& params)
{
    DbQuery q(&d->database->connection());
    q.setSql(sql);
    for (const auto& p : params)
        q.bindValue(p.first, p.second);
    return q.execSql();
}

bool TestDb::postgresAvailable()
{
    return PgTestCluster::configured();
}
