// Query and fill of a large invoice list, and sorting it by a column.
//
// Builds an SQLite invoice database with 50,000 new invoices received this
// month (plus other statuses as noise) in a temporary folder, then:
//   - runs the certification window's query (BitBtn4Click) with the window
//     not shown, and again shown (offscreen) including the repaint of the
//     list, and compares it with the sqlite3 command-line tool reading the
//     same rows with the same statement;
//   - reports the process's peak memory;
//   - sorts the filled list by a text column and by a numeric column (the
//     window's column-click handler). The query keeps the column's arrow,
//     so successive sorts alternate between ascending and descending; each
//     direction is reported on its own.
// Usage: bench_list [invoices]   (default 50000)

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "browse/InvoiceListModel.h"
#include "browse/InvoiceListLogic.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "platform/DialogService.h"
#include "platform/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

long PeakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Best of `runs` wall-clock times in milliseconds.
double BestMs(int runs, const std::function<void()>& fn)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// The list statement with its values written in, for the command-line tool.
QString LiteralStatement(const InvoiceQueryConditions& c)
{
    InvoiceQueryStatement st = BuildInvoiceQuery(c);
    QString sql = st.sql;
    for (const auto& p : st.params) {
        const QString value = p.second.typeId() == QMetaType::Int
                                  ? p.second.toString()
                                  : QLatin1Char('\'') + p.second.toString().replace('\'', "''") + QLatin1Char('\'');
        sql.replace(p.first, value);
    }
    return sql;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 50000;

    ScriptedDialogService dialogs;  // any box would be a failure; record instead of blocking
    DialogService::setInstance(&dialogs);

    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.db"));
    CreateSqliteDatabase(dbPath);  // the connection opens existing databases only
    DbConnection conn;
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + dbPath);
    QString error;
    if (!conn.open() || !DemoDb::createSchema(conn, &error)) {
        std::fprintf(stderr, "cannot create the database: %s %s\n", qPrintable(conn.lastError()), qPrintable(error));
        return 1;
    }
    CommDBConn = &conn;
    InitSharedQueries();

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime from = MonthFirstDay(now);
    const QDateTime to = MonthLastDay(now).addSecs(23 * 3600 + 59 * 60);
    QElapsedTimer gen;
    gen.start();
    if (!DemoDb::generateInvoices(conn, count, isNew, from, to, 7, &error) ||
        !DemoDb::generateInvoices(conn, count / 5, isMatched, from, to, 8, &error) ||
        !DemoDb::generateInvoices(conn, count / 5, isNew, from.addMonths(-1), from.addSecs(-1), 9, &error)) {
        std::fprintf(stderr, "cannot generate invoices: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("database: %d matching invoices (+%d others), generated in %.1f s\n", count, 2 * (count / 5),
                gen.elapsed() / 1000.0);
    const long rssBefore = PeakRssKb();

    TInvoiceCheckfrm window(nullptr);  // defaults: new invoices of this month
    InvoiceListModel* model = window.listModel();
    const int runs = 3;

    auto listedAll = [&](const char* what) {
        if (model->rowCount() == count && dialogs.shown().isEmpty())
            return true;
        std::fprintf(stderr, "%s listed %d rows (expected %d); boxes: %s\n", what, model->rowCount(), count,
                     qPrintable(dialogs.texts().join(" | ")));
        return false;
    };

    // Not shown: the query and the model alone.
    const double fillMs = BestMs(runs, [&] { window.BitBtn4Click(); });
    if (!listedAll("query (window not shown)"))
        return 1;
    const long rssAfter = PeakRssKb();

    // Shown (offscreen): the view's handling of the new rows and the repaint too.
    window.show();
    QCoreApplication::processEvents();
    const double fillShownMs = BestMs(runs, [&] {
        window.BitBtn4Click();
        window.repaint();
        QCoreApplication::processEvents();
    });
    if (!listedAll("query (window shown)"))
        return 1;
    const long rssShown = PeakRssKb();

    // The command-line tool, same statement, rows written to a null device.
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    double cliMs = -1;
    int cliRows = -1;
    if (!sqlite3.isEmpty()) {
        const QString sql = LiteralStatement(window.Conditions());
        QProcess check;
        check.start(sqlite3, {QStringLiteral("-batch"), dbPath, QStringLiteral("select count(*) from (") + sql + ")"});
        check.waitForFinished(-1);
        cliRows = check.readAllStandardOutput().trimmed().toInt();
        cliMs = BestMs(runs, [&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(sqlite3, {QStringLiteral("-batch"), dbPath, sql});
            p.waitForFinished(-1);
        });
    }

    // Sorting: by seller name (text) and by amount (numeric), each time
    // from the query's order; only the column click is timed. The query
    // leaves the arrow of the previous sort in the caption, so the runs
    // alternate; the arrow after each click tells its direction.
    struct SortTimes {
        double up = 1e18, down = 1e18;
    };
    auto sortMs = [&](int column) {
        SortTimes t;
        for (int i = 0; i < 2 * runs; ++i) {
            window.BitBtn4Click();
            const double ms = BestMs(1, [&] {
                window.lv_FpColumnClick(column);
                window.repaint();
                QCoreApplication::processEvents();
            });
            const QString caption = model->headerData(column, Qt::Horizontal).toString();
            double& best = caption.startsWith(QStringLiteral("↓")) ? t.down : t.up;
            best = std::min(best, ms);
        }
        return t;
    };
    const SortTimes sortText = sortMs(colSaleName);
    const SortTimes sortNum = sortMs(colAmount);
    if (!dialogs.shown().isEmpty()) {
        std::fprintf(stderr, "boxes while sorting: %s\n", qPrintable(dialogs.texts().join(" | ")));
        return 1;
    }

    auto printSort = [](const char* what, double ms) {
        if (ms < 1e17)
            std::printf("%-52s %9.1f ms\n", what, ms);
        else
            std::printf("%-52s %12s\n", what, "not run");
    };
    std::printf("\n%-52s %12s\n", "measure (best of 3)", "value");
    std::printf("%-52s %9.1f ms\n", "query + fill, window not shown (BitBtn4Click)", fillMs);
    std::printf("%-52s %9.1f ms\n", "query + fill + repaint, window shown offscreen", fillShownMs);
    if (cliMs >= 0) {
        std::printf("%-52s %9.1f ms  (%d rows)\n", "sqlite3 -batch, same statement", cliMs, cliRows);
        std::printf("%-52s %9.2f x   (goal: within 3x)\n", "ratio list (not shown) / sqlite3", fillMs / cliMs);
        std::printf("%-52s %9.2f x\n", "ratio list (shown) / sqlite3", fillShownMs / cliMs);
    } else {
        std::printf("%-52s %12s\n", "sqlite3 -batch, same statement", "not found");
    }
    std::printf("%-52s %9.1f MB\n", "peak memory before the query (ru_maxrss)", rssBefore / 1024.0);
    std::printf("%-52s %9.1f MB\n", "peak memory after the query, not shown (ru_maxrss)", rssAfter / 1024.0);
    std::printf("%-52s %9.1f MB\n", "peak memory after the query, shown (ru_maxrss)", rssShown / 1024.0);
    std::printf("(sorts: window shown offscreen, click + repaint timed, best of 3 per direction)\n");
    printSort("sort by seller name ascending (text, GBK bytes)", sortText.up);
    printSort("sort by seller name descending (text, GBK bytes)", sortText.down);
    printSort("sort by amount ascending (numeric)", sortNum.up);
    printSort("sort by amount descending (numeric)", sortNum.down);

    DialogService::setInstance(nullptr);
    FreeSharedQueries();
    CommDBConn = nullptr;
    return 0;
}
