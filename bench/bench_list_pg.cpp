// The invoice list on PostgreSQL: the list query and fill of the
// certification window against psql running the same statement and
// printing every row (unaligned, to /dev/null). The benchmark starts a
// throwaway cluster of its own (tests/support/pg_cluster.sh, port
// FPRZ_PG_PORT or the build's bench port) and removes it at the end.
//
// Usage: bench_list_pg [rounds] [invoices...]   (default 7 rounds; 10000 50000)

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchApp.h"
#include "BenchPgCluster.h"
#include "ListStatement.h"
#include "PairedRounds.h"
#include "browse/InvoiceListModel.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

// Creates the database from the server's postgres database, then fills it so that exactly count
// invoices are new and dated this month; for 10000 that adds 2000 matched ones this month and 2000
// new ones last month, the 2 * (count / 5) others printed below.
bool MakeDb(const BenchPgCluster& cluster, const QString& name, int count, QString* error)
{
    {
        // The admin connection lives only in this block, so it is closed before the new database
        // is opened.
        DbConnection admin;
        admin.setConnectionString(cluster.initString(QStringLiteral("postgres")));
        if (!admin.open()) {
            *error = admin.lastError();
            return false;
        }
        DbQuery create(&admin);
        create.setSql(QStringLiteral("CREATE DATABASE ") + name);
        create.execSql();
    }
    DbConnection conn;
    conn.setConnectionString(cluster.initString(name));
    if (!conn.open()) {
        *error = conn.lastError();
        return false;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime from = MonthFirstDay(now);
    // The month's last day at 00:00 plus 23:59 takes in the whole day; invoices up to that minute
    // fall in the window's default month.
    const QDateTime to = MonthLastDay(now).addSecs(23 * 3600 + 59 * 60);
    // Last month's range ends one second before this month's first day, so those rows stay outside
    // this month's filter.
    return DemoDb::createSchema(conn, error) && DemoDb::generateInvoices(conn, count, isNew, from, to, 7, error)
           && DemoDb::generateInvoices(conn, count / 5, isMatched, from, to, 8, error)
           && DemoDb::generateInvoices(conn, count / 5, isNew, from.addMonths(-1), from.addSecs(-1), 9, error);
}

}  // namespace

int main(int argc, char** argv)
{
    OffscreenUnlessSet platform;
    QApplication app(argc, argv);
    ScriptedDialogService dialogs;  // any box would be a failure; record instead of blocking
    DialogService::setInstance(&dialogs);
    const QStringList args = app.arguments();
    // Any text that is not a number converts to 0 and becomes 1 round; the invoice counts below
    // are also at least 1.
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;
    QList<int> sizes;
    for (int i = 2; i < args.size(); ++i)
        sizes << std::max(1, args[i].toInt());
    if (sizes.isEmpty())
        sizes = {10000, 50000};
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty()) {
        std::fprintf(stderr, "psql not found\n");
        return 1;
    }

    BenchPgCluster cluster;
    QString error;
    if (!cluster.start(&error)) {
        std::fprintf(stderr, "the cluster does not start: %s\n", qPrintable(error));
        return 1;
    }
    for (int count : sizes) {
        const QString name = QStringLiteral("bench%1").arg(count);
        if (!MakeDb(cluster, name, count, &error)) {
            std::fprintf(stderr, "cannot make the database: %s\n", qPrintable(error));
            return 1;
        }
        DbConnection conn;
        conn.setConnectionString(cluster.initString(name));
        if (!conn.open()) {
            std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(conn.lastError()));
            return 1;
        }
        // The shared queries use this global connection, so it must point at this database before
        // InitSharedQueries and be cleared after FreeSharedQueries, before conn goes out of scope.
        CommDBConn = &conn;
        InitSharedQueries();
        {
            // The window lives in its own block and is destroyed before the shared queries are
            // freed.
            TInvoiceCheckfrm window(nullptr);  // defaults: new invoices of this month
            InvoiceListModel* model = window.listModel();
            const QString sql = LiteralStatement(window.Conditions());
            const QStringList psqlArgs = cluster.psqlArgs(name, sql);
            QProcess check;
            QStringList countArgs = psqlArgs;
            // Assumes the statement is the last psql argument: it is wrapped in a count so psql
            // prints one number.
            countArgs.last() = QStringLiteral("select count(*) from (") + sql + QStringLiteral(") listed");
            check.start(psql, countArgs);
            check.waitForFinished(-1);
            // Both sides must list the same rows: if psql sees anything other than count rows, the
            // comparison is invalid and the run stops.
            if (check.readAllStandardOutput().trimmed().toInt() != count) {
                std::fprintf(stderr, "psql counts other rows\n");
                return 1;
            }
            // A first fill before timing checks the row count and that no message box appeared,
            // since the scripted dialog service records boxes instead of showing them.
            window.BitBtn4Click();
            if (model->rowCount() != count || !dialogs.shown().isEmpty()) {
                std::fprintf(stderr, "the window listed %d rows (expected %d); boxes: %s\n", model->rowCount(), count,
                             qPrintable(dialogs.texts().join(" | ")));
                return 1;
            }
            std::printf("\n%d invoices (+%d others) on PostgreSQL\n", count, 2 * (count / 5));
            std::printf("%-44s %12s %12s\n", "", "median", "floor");
            // Before each fill the window's side empties the model. The psql side needs no
            // preparation and sends every row to the null device, so only the query and printing
            // are timed.
            const RoundFigures fill = PairedRounds(
                rounds, [&] { model->clearRows(); }, [&] { window.BitBtn4Click(); }, [] {},
                [&] {
                    QProcess p;
                    p.setStandardOutputFile(QProcess::nullDevice());
                    p.start(psql, psqlArgs);
                    p.waitForFinished(-1);
                });
            // The last timed fill must still have listed every row, or the timings compared an
            // incomplete list.
            if (model->rowCount() != count) {
                std::fprintf(stderr, "the window listed %d rows (expected %d)\n", model->rowCount(), count);
                return 1;
            }
            PrintRounds("query + fill vs psql", fill, 1.5);
        }
        FreeSharedQueries();
        CommDBConn = nullptr;
    }
    // Unregisters the dialog service before the local one it points to is destroyed.
    DialogService::setInstance(nullptr);
    return 0;
}
