/*
 * Locates a PostgreSQL test cluster through the FPRZ_PG_DIR and FPRZ_PG_PORT environment variables
 * and builds connection strings for it. It creates and drops uniquely named databases over a
 * short-lived admin connection to the cluster's postgres database. configured reports only whether
 * FPRZ_PG_DIR is set.
 */
#include "PgTestCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

#include "platform/sql/Database.h"

namespace PgTestCluster {

namespace {

// Runs one administrative statement on the cluster's "postgres" database.
bool adminExec(const QString& sql, QString* error)
{
    DbConnection admin;
    admin.setConnectionString(initString(QStringLiteral("postgres")));
    if (!admin.open()) {
        if (error)
            *error = QStringLiteral("the PostgreSQL test cluster at %1 is not reachable: %2")
                         .arg(socketDir(), admin.lastError());
        return false;
    }
    bool ok = true;
    {
        QSqlQuery q(admin.database());
        if (!q.exec(sql)) {
            ok = false;
            if (error)
                *error = QStringLiteral("%1: %2").arg(sql, q.lastError().text());
        }
    }
    admin.close();
    return ok;
}

}  // namespace

bool configured()
{
    return !qEnvironmentVariableIsEmpty("FPRZ_PG_DIR");
}

QString socketDir()
{
    const QString dir = qEnvironmentVariable("FPRZ_PG_DIR");
    QFile pointer(QDir(dir).filePath(QStringLiteral("socketdir")));
    // A socketdir file in that folder may name the socket directory; if the file is missing,
    // unreadable or blank, the folder's socket subdirectory is used.
    if (pointer.open(QIODevice::ReadOnly)) {
        const QString s = QString::fromUtf8(pointer.readAll()).trimmed();
        if (!s.isEmpty())
            return s;
    }
    return QDir(dir).filePath(QStringLiteral("socket"));
}

int port()
{
    bool ok = false;
    const int p = qEnvironmentVariableIntValue("FPRZ_PG_PORT", &ok);
    // An unset or non-numeric FPRZ_PG_PORT falls back to 5499.
    return ok ? p : 5499;
}

QString initString(const QString& name)
{
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1;Port=%2;Initial Catalog=%3;User ID=postgres")
        .arg(socketDir())
        .arg(port())
        .arg(name);
}

QString createDatabase(QString* error)
{
    static std::atomic<int> serial{0};
    // database names are identifiers: built from digits only, never from input
    const QString name = QStringLiteral("fprz_t_%1_%2_%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++serial)
                             .arg(QRandomGenerator::global()->bounded(1000000));
    // Returns an empty name when creation fails, with the reason in error.
    if (!adminExec(QStringLiteral("CREATE DATABASE %1").arg(name), error))
        return QString();
    return name;
}

bool dropDatabase(const QString& name, QString* error)
{
    // IF EXISTS makes dropping a missing database succeed, and FORCE ends sessions still connected
    // to it.
    return adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name), error);
}

}  // namespace PgTestCluster
