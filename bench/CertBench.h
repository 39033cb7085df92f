#pragma once

// Shared pieces of the certification exchange benchmarks: a temporary
// program folder with an SQLite invoice database, fresh certification
// databases, and min/median/max of paired rounds.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "PairedRounds.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "platform/firebird/FbClient.h"
#include "platform/sql/Database.h"
#include "tools/certdb/CertDemoDb.h"
#include "tools/demodb/DemoDb.h"

namespace certbench {

// The program folder: SQLite invoice database opened as CommDBConn,
// AppPath pointed at it, and the Firebird configuration of the run
// (the program's own unless FIREBIRD/FIREBIRD_LOCK are set).
class Folder {
public:
    Folder()
    {
        SetProgramFolder(m_dir.path());
        AppPath = m_dir.path() + u'/';
        const QString dbPath = m_dir.filePath(QStringLiteral("invoice.db"));
        CreateSqliteDatabase(dbPath);  // the connection opens existing databases only
        m_conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + dbPath);
        QString error;
        if (!m_conn.open() || !DemoDb::createSchema(m_conn, &error)) {
            std::fprintf(stderr, "cannot create the invoice database: %s %s\n", qPrintable(m_conn.lastError()),
                         qPrintable(error));
            std::exit(1);
        }
        SetCurrentDatabase(&m_database);
        FbEngine::prepare();
    }
    ~Folder()
    {
        SetCurrentDatabase(nullptr);
        SetProgramFolder(QString());
    }
    DbConnection& conn() { return m_conn; }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A fresh certification database with the demo company as enterprise.
    QString freshCertDb(const QString& name)
    {
        const QString p = path(name);
        QFile::remove(p);
        QString error;
        if (!CertDemoDb::create(p, {QStringLiteral("3100000001"), DemoDb::demoBuyerTaxId()}, QString(), &error)) {
            std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(p), qPrintable(error));
            std::exit(1);
        }
        return p;
    }

private:
    QTemporaryDir m_dir;
    InvoiceDatabase m_database;  // the benchmark's database, current while it runs
    DbConnection& m_conn = m_database.connection();
};

}  // namespace certbench
