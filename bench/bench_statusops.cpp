// Status change and deletion of many checked rows, against the sqlite3
// command-line tool running the same statements in one transaction.
//
// Builds an SQLite invoice database with N new invoices (with goods lines
// and item lists) in a temporary folder, lists them all checked, then in
// paired rounds (the order alternating):
//   - the match toggle over every row (ApplyStatusOperation) vs the tool
//     running one conditional update per row and, for a row it changed,
//     the history row with the same columns, in one transaction;
//   - the deletion of every row's invoice (DeleteCheckedInvoices) vs the
//     tool running the three deletes per invoice in one transaction;
//   - the match toggle with its history rows vs the same walk on a copy
//     whose database keeps no history (the table's name taken by a view),
//     and for reference the tool's own status change with its history rows
//     vs the same without them: what a second row per change costs SQLite.
// The program's side writes its history rows (the table is made in the
// database beforehand, as the first change of a day would make it).
// Each run starts from the same database file. Prints min/median/max of
// each side and of their ratio.
// Usage: bench_statusops [invoices] [rounds]   (default 10000 5)

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "browse/InvoiceListLogic.h"
#include "browse/StatusOps.h"
#include "common/Commonu.h"
#include "common/InvoiceDatabase.h"
#include "common/InvoiceStatus.h"
#include "common/StatusHistory.h"
#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

// The user the benchmark's history rows name.
const QString kBenchUser = QStringLiteral("bench");

bool CopyOver(const QString& from, const QString& to)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(to + suffix);
    return QFile::copy(from, to);
}

int Scalar(DbConnection& conn, const QString& sql)
{
    DbQuery q(&conn);
    q.setSql(sql);
    q.open();
    return q.fieldAsString(0).toInt();
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 10000, 5);
    const int count = bench.count;
    const int rounds = bench.rounds;
    ScriptedDialogService& dialogs = bench.dialogs;  // any box is a failure of the run
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 command-line tool is needed for the floor\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString pristine = dir.filePath(QStringLiteral("pristine.db"));
    const QString work = dir.filePath(QStringLiteral("work.db"));
    const QString pristineBare = dir.filePath(QStringLiteral("pristine-bare.db"));
    const QString workBare = dir.filePath(QStringLiteral("work-bare.db"));
    CreateSqliteDatabase(pristine);  // the connection opens existing databases only
    // Each database its own object, as the data module makes it.
    InvoiceDatabase database;
    DbConnection& conn = database.connection();
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + work);
    {
        DbConnection build;
        build.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + pristine);
        QString error;
        const QDateTime now = QDateTime::currentDateTime();
        if (!build.open() || !DemoDb::createSchema(build, &error)
            || !DemoDb::generateInvoices(build, count, isNew, MonthFirstDay(now), now, 21, &error)) {
            std::fprintf(stderr, "cannot build the database: %s %s\n", qPrintable(build.lastError()),
                         qPrintable(error));
            return 1;
        }
        build.close();  // the log checkpointed into the file
        QFile::copy(pristine, pristineBare);
        if (!build.open() || !StatusHistoryReady(build)) {
            std::fprintf(stderr, "cannot make the history table\n");
            return 1;
        }
        build.close();
        DbConnection bare;
        bare.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + pristineBare);
        if (!bare.open()) {
            std::fprintf(stderr, "cannot open the copy: %s\n", qPrintable(bare.lastError()));
            return 1;
        }
        DbQuery q(&bare);
        q.setSql(QStringLiteral("create view InvoiceStatusLog as select 1 as FLogId"));
        q.execSql();
        bare.close();
    }
    InvoiceDatabase databaseBare;
    DbConnection& connBare = databaseBare.connection();
    connBare.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + workBare);
    SetCurrentDatabase(&database);

    // Opens a fresh copy of the database and lists every invoice, checked.
    InvoiceQueryConditions all;
    all.status = isNew;
    all.start = QDate(1900, 1, 1);
    all.end = QDate(2999, 12, 31);
    ListViewData list;
    list.captions = InvoiceListCaptions();
    QStringList keys;
    auto freshCopy = [&] {
        conn.close();
        if (!CopyOver(pristine, work) || !conn.open()) {
            std::fprintf(stderr, "cannot copy the database: %s\n", qPrintable(conn.lastError()));
            std::exit(1);
        }
        InitSharedQueries();
    };
    freshCopy();
    list.rows = QueryInvoices(all);
    for (ListRow& r : list.rows) {
        r.checked = true;
        keys << r.cells.value(colIndexId);
    }
    if (list.rows.size() != count) {
        std::fprintf(stderr, "listed %d rows of %d\n", int(list.rows.size()), count);
        return 1;
    }

    // The tool's scripts: the same statements, values written in. The
    // status change writes the history row of each row it changed, as the
    // program does (changes() is the update's count just before).
    const QString historyTime = HistoryTimeText();
    QString updates = QStringLiteral("BEGIN;\n");
    QString bareUpdates = QStringLiteral("BEGIN;\n");
    QString deletes = QStringLiteral("BEGIN;\n");
    for (const QString& key : keys) {
        const QString update =
            QStringLiteral("update InvoiceMaster set FStatus = %1 where FIndexId = '%2' and FStatus = %3;\n")
                .arg(isMatched)
                .arg(key)
                .arg(isNew);
        updates += update;
        bareUpdates += update;
        updates += QStringLiteral("insert into InvoiceStatusLog (FIndexId, FInvCode, FInvNumber, FSaleName, "
                                  "FOldStatus, FNewStatus, FTime, FUserId, FAction, FNoTaxSum, FTax, FCertTime) "
                                  "select FIndexId, FInvCode, FInvNumber, FSaleName, %1, %2, '%3', '%4', '%5', "
                                  "FNoTaxSum, FTax, null from InvoiceMaster where FIndexId = '%6' and changes() > 0;\n")
                       .arg(isNew)
                       .arg(isMatched)
                       .arg(historyTime, kBenchUser, HistoryActionCode(HistoryAction::Match), key);
        for (const char* table : {"InvoiceList", "InvoiceDetail", "InvoiceMaster"})
            deletes += QStringLiteral("delete from %1 where FIndexId = '%2';\n").arg(QLatin1String(table), key);
    }
    updates += QStringLiteral("COMMIT;\n");
    bareUpdates += QStringLiteral("COMMIT;\n");
    deletes += QStringLiteral("COMMIT;\n");
    auto runTool = [&](const QString& script) {
        conn.close();  // the tool alone on the file, as the program is alone on it
        RunSqliteScript(sqlite3, work, script);
    };
    auto check = [&](const char* what, const QString& sql, int expected) {
        if (!conn.isOpen())
            conn.open();
        const int got = Scalar(conn, sql);
        if (got == expected && dialogs.shown().isEmpty())
            return;
        std::fprintf(stderr, "%s: %d instead of %d; boxes: %s\n", what, got, expected,
                     qPrintable(dialogs.texts().join(" | ")));
        std::exit(1);
    };
    const QString matched = QStringLiteral("select count(*) from InvoiceMaster where FStatus = %1").arg(isMatched);
    const QString historyRows = QStringLiteral("select count(*) from InvoiceStatusLog where FAction = 'match'");
    const QString left = QStringLiteral("select (select count(*) from InvoiceMaster) + (select count(*) from "
                                        "InvoiceDetail) + (select count(*) from InvoiceList)");

    std::vector<double> statusOurs, statusTool, statusRatio, deleteOurs, deleteTool, deleteRatio;
    for (int round = 0; round < rounds; ++round) {
        double ours = 0, tool = 0;
        auto runOurs = [&] {
            freshCopy();
            ListViewData walk = list;
            ours = TimedMs([&] { ApplyStatusOperation(StatusOperation::MatchToggle, walk, kBenchUser); });
            check("status change", matched, count);
            check("history rows", historyRows, count);
        };
        auto runToolStatus = [&] {
            freshCopy();
            tool = TimedMs([&] { runTool(updates); });
            check("sqlite3 status change", matched, count);
            check("sqlite3 history rows", historyRows, count);
        };
        if (round % 2) {
            runToolStatus();
            runOurs();
        } else {
            runOurs();
            runToolStatus();
        }
        statusOurs.push_back(ours);
        statusTool.push_back(tool);
        statusRatio.push_back(ours / tool);

        auto runOursDelete = [&] {
            freshCopy();
            ours = TimedMs([&] { DeleteCheckedInvoices(list, kBenchUser); });
            check("deletion", left, 0);
        };
        auto runToolDelete = [&] {
            freshCopy();
            tool = TimedMs([&] { runTool(deletes); });
            check("sqlite3 deletion", left, 0);
        };
        if (round % 2) {
            runToolDelete();
            runOursDelete();
        } else {
            runOursDelete();
            runToolDelete();
        }
        deleteOurs.push_back(ours);
        deleteTool.push_back(tool);
        deleteRatio.push_back(ours / tool);
    }
    // The history's cost: the same walk with and without its rows.
    auto walkOn = [&](InvoiceDatabase& d, const QString& from, const QString& to) {
        SetCurrentDatabase(nullptr);
        DbConnection& c = d.connection();
        c.close();
        if (!CopyOver(from, to) || !c.open()) {
            std::fprintf(stderr, "cannot copy the database: %s\n", qPrintable(c.lastError()));
            std::exit(1);
        }
        SetCurrentDatabase(&d);
    };
    ListViewData walkList;
    const RoundFigures history = PairedRounds(
        rounds, [&] { walkOn(database, pristine, work), walkList = list; },
        [&] { ApplyStatusOperation(StatusOperation::MatchToggle, walkList, kBenchUser); },
        [&] { walkOn(databaseBare, pristineBare, workBare), walkList = list; },
        [&] { ApplyStatusOperation(StatusOperation::MatchToggle, walkList, kBenchUser); });
    const bool withHistory = database.historyKnown().writable && !databaseBare.historyKnown().writable;
    SetCurrentDatabase(&database);
    if (!withHistory || Scalar(conn, QStringLiteral("select count(*) from InvoiceStatusLog")) != count) {
        std::fprintf(stderr, "the walk with history did not write its %d rows\n", count);
        return 1;
    }

    std::printf("%d checked rows, %d paired rounds\n", count, rounds);
    PrintSpread("status change, ApplyStatusOperation (ms)", statusOurs, "ms");
    PrintSpread("status change, sqlite3 with history rows (ms)", statusTool, "ms");
    PrintSpread("ratio status change / sqlite3 (goal: within 1.5x)", statusRatio, "x");
    PrintSpread("deletion, DeleteCheckedInvoices (ms)", deleteOurs, "ms");
    PrintSpread("deletion, sqlite3 in one transaction (ms)", deleteTool, "ms");
    PrintSpread("ratio deletion / sqlite3 (goal: within 1.5x)", deleteRatio, "x");
    PrintRounds("status change with history / without", history, 1.2);
    // What a history row costs SQLite itself: the shell's same status
    // change with its history rows against the change alone.
    const RoundFigures shellHistory = PairedRounds(
        rounds, freshCopy, [&] { runTool(updates); }, freshCopy, [&] { runTool(bareUpdates); });
    PrintRounds("  sqlite3 with history / without", shellHistory, 0);
    SetCurrentDatabase(nullptr);
    return 0;
}
