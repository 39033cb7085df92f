// The daily backup and the start-up's check of the invoice database.
//
// Builds an SQLite invoice database with N new invoices (with goods lines
// and item lists) in a temporary folder, then in paired rounds (the order
// alternating):
//   - the program's backup (online copy in one read transaction, its
//     integrity_check, sync, rename, rotation) against the sqlite3 shell's
//     `.backup` of the same file into a new file;
//   - the copy alone, without its check, against the same floor (the
//     difference of the two is what the check costs);
//   - the list window's query and fill (new invoices of this month, every
//     row of the database) while the daily backup runs on its thread,
//     against the same query with no backup running: what the clerk feels
//     of a backup;
//   - the start-up's PRAGMA quick_check against the rest of the start-up's
//     work on the database (opening it as the data module does: WAL mode,
//     the settings file, the shared queries and the login's look-up), printed
//     as a time and as its share of the two together.
// Usage: bench_backup [invoices] [rounds]   (default 200000 5)

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <vector>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "app/DatabaseBackup.h"
#include "app/Settings.h"
#include "browse/InvoiceListModel.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 200000, 5);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 command-line tool is needed for the floor\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("invoice.db"));
    const QString folder = dir.filePath(QStringLiteral("backup"));
    const QString floorCopy = dir.filePath(QStringLiteral("floor.db"));
    SetProgramFolder(dir.path());
    {
        CreateSqliteDatabase(database);
        DbConnection build;
        build.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + database);
        QString error;
        const QDateTime now = QDateTime::currentDateTime();
        if (!build.open() || !DemoDb::createSchema(build, &error)
            || !DemoDb::generateInvoices(build, bench.count, isNew, MonthFirstDay(now), now, 30, &error)
            || !DemoDb::insertUser(build, QStringLiteral("admin"), QStringLiteral("admin"), {}, {}, &error)) {
            std::fprintf(stderr, "cannot build the database: %s %s\n", qPrintable(build.lastError()),
                         qPrintable(error));
            return 1;
        }
        build.close();  // the log checkpointed into the file
    }
    std::printf("%d invoices, %.1f MB; %d rounds on a shared machine\n", bench.count, QFile(database).size() / 1e6,
                bench.rounds);

    const auto floor = [&] {
        QProcess p;
        p.start(sqlite3, {QStringLiteral("-batch"), database, QStringLiteral(".backup '%1'").arg(floorCopy)});
        p.waitForFinished(-1);
        if (p.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 .backup failed: %s\n", p.readAllStandardError().constData());
            std::exit(1);
        }
    };
    int round = 0;
    const RoundFigures backup = PairedRounds(
        bench.rounds, [&] { QDir(folder).removeRecursively(); },
        [&] {
            const DatabaseBackup::Outcome o =
                DatabaseBackup::MakeBackup(database, folder, 1, QDateTime::currentDateTime().addSecs(round++));
            if (!o.ok()) {
                std::fprintf(stderr, "the backup failed: %s\n", qPrintable(o.error));
                std::exit(1);
            }
        },
        [&] { QFile::remove(floorCopy); }, floor);

    const RoundFigures copyAlone = PairedRounds(
        bench.rounds, [&] { QFile::remove(floorCopy + QStringLiteral(".copy")); },
        [&] {
            if (!SqliteBackup::Copy(database, floorCopy + QStringLiteral(".copy"), 5000, false).ok()) {
                std::fprintf(stderr, "the copy failed\n");
                std::exit(1);
            }
        },
        [&] { QFile::remove(floorCopy); }, floor);

    // The list beside the daily backup: each measured query starts right
    // after the backup has begun its copy, and the backup is waited for
    // (untimed) before the query without it.
    RoundFigures listBeside;
    int overlapped = 0;
    {
        DbConnection conn;
        conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + database);
        if (!conn.open()) {
            std::fprintf(stderr, "cannot open: %s\n", qPrintable(conn.lastError()));
            return 1;
        }
        CommDBConn = &conn;
        InitSharedQueries();
        {
            TInvoiceCheckfrm window(nullptr);  // defaults: new invoices of this month
            InvoiceListModel* model = window.listModel();
            window.BitBtn4Click();
            if (model->rowCount() != bench.count) {
                std::fprintf(stderr, "the list shows %d rows, not %d\n", model->rowCount(), bench.count);
                return 1;
            }
            DatabaseBackup::DailyBackup daily;
            int day = 0;
            listBeside = PairedRounds(
                bench.rounds,
                [&] {
                    daily.wait();
                    model->clearRows();
                    QDir(folder).removeRecursively();
                    if (!daily.start(database, folder, 1, QDateTime::currentDateTime().addDays(++day))) {
                        std::fprintf(stderr, "the daily backup did not start\n");
                        std::exit(1);
                    }
                    QThread::msleep(20);
                },
                [&] {
                    window.BitBtn4Click();
                    if (daily.running())
                        ++overlapped;
                },
                [&] {
                    daily.wait();
                    model->clearRows();
                },
                [&] { window.BitBtn4Click(); });
            daily.wait();
            if (model->rowCount() != bench.count) {
                std::fprintf(stderr, "the list shows %d rows, not %d\n", model->rowCount(), bench.count);
                return 1;
            }
        }
        FreeSharedQueries();
        CommDBConn = nullptr;
    }

    std::vector<double> quick, start;
    for (int i = 0; i < bench.rounds; ++i) {
        // The start-up's own work on the database, without the check.
        start.push_back(TimedMs([&] {
            DbConnection conn;
            conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + database);
            if (!conn.open()) {
                std::fprintf(stderr, "cannot open: %s\n", qPrintable(conn.lastError()));
                std::exit(1);
            }
            CommDBConn = &conn;
            LoadSettingsFile();
            InitSharedQueries();
            OpenSQL(QStringLiteral("select UserName, UserPassword from UserInfo where UserId = :id"), qrySelect, false,
                    {{QStringLiteral(":id"), QStringLiteral("admin")}});
            FreeSharedQueries();
            CommDBConn = nullptr;
        }));
        quick.push_back(TimedMs([&] {
            if (!SqliteBackup::Check(database, false, DatabaseBackup::StartCheckLimitMs).ok()) {
                std::fprintf(stderr, "quick_check did not pass\n");
                std::exit(1);
            }
        }));
    }
    std::vector<double> shares;
    for (size_t i = 0; i < quick.size(); ++i)
        shares.push_back(100.0 * quick[i] / (quick[i] + start[i]));

    PrintRounds("backup vs sqlite3 .backup", backup, 0);
    PrintRounds("  its copy alone (no check) vs sqlite3 .backup", copyAlone, 1.0);
    PrintRounds("list query during the daily backup vs without", listBeside, 1.2);
    std::printf("  the backup still ran at the query's end in %d of %d rounds\n", overlapped, bench.rounds);
    PrintSpread("start-up: quick_check", quick, "ms");
    PrintSpread("start-up: open, settings, queries, login look-up", start, "ms");
    PrintSpread("quick_check's share of the two", shares, "%");
    return 0;
}
