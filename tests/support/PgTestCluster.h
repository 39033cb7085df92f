#pragma once

#include <QString>

// Client side of the throwaway PostgreSQL cluster that
// tests/support/pg_cluster.sh runs for the test run (env FPRZ_PG_DIR):
// unix socket in $FPRZ_PG_DIR/socket, port 5499, user postgres, trust auth.
namespace PgTestCluster {

// True when FPRZ_PG_DIR is set; tests without it skip their PostgreSQL cases.
bool configured();
QString socketDir();
int port();

// OLE DB init string of database `name` in the cluster.
QString initString(const QString& name);

// Creates an empty database with a unique name; "" with *error when the
// cluster cannot be reached.
QString createDatabase(QString* error);
// Drops a database made by createDatabase (connections are ended first).
bool dropDatabase(const QString& name, QString* error = nullptr);

}  // namespace PgTestCluster
