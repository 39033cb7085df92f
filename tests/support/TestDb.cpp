#include "TestDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>

#include "PgTestCluster.h"
#include "platform/AppError.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

struct TestDb::Impl {
    QTemporaryDir dir;
    DbConnection conn;
    QString initString;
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
    d->conn.setConnectionString(QStringLiteral("FILE NAME=") + udl);
    if (!d->conn.open()) {
        m_error = d->conn.lastError();
        return;
    }
    if (!DemoDb::createSchema(d->conn, &error)) {
        m_error = error;
        return;
    }
    CommDBConn = &d->conn;
    SetProgramFolder(folder);
    AppPath = folder + u'/';
    InitSharedQueries();
}

TestDb::~TestDb()
{
    if (CommDBConn == &d->conn) {
        FreeSharedQueries();
        CommDBConn = nullptr;
        SetProgramFolder(QString());
    }
    d->conn.close();
    if (!d->pgDatabase.isEmpty())
        PgTestCluster::dropDatabase(d->pgDatabase);
}

DbConnection& TestDb::conn()
{
    return d->conn;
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
    DbQuery q(&d->conn);
    q.setSql(sql);
    for (const auto& p : params)
        q.bindValue(p.first, p.second);
    q.open();
    if (q.eof() || q.fieldCount() == 0)
        return QVariant();
    return q.fieldValue(q.fieldName(0));
}

int TestDb::exec(const QString& sql, const SqlParams& params)
{
    DbQuery q(&d->conn);
    q.setSql(sql);
    for (const auto& p : params)
        q.bindValue(p.first, p.second);
    return q.execSql();
}

bool TestDb::postgresAvailable()
{
    return PgTestCluster::configured();
}
