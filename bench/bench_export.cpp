// The spreadsheet export of many invoices.
//
// Builds an SQLite invoice database with N invoices of 10 goods lines each
// (default 1,000 invoices, 10,000 lines) and a program folder with the
// workbook template, then runs paired rounds of:
//   - (once, before the rounds) the database reads of the export alone;
//   - the floor: the office's bare start, load of a copy of the template,
//     save and quit, through the automation object;
//   - the export of all N invoices (ExportCheckedToExcel's filling of the
//     copy), cell writes buffered per worksheet;
//   - the same export written cell by cell through the automation object.
// and prints min/median/max of each and of the ratios within a round, also
// of the ratio of the two exports' times above the floor.
// Usage: bench_export [invoices] [rounds]   (defaults 1000 and 3)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchApp.h"
#include "PairedRounds.h"
#include "browse/InvoiceListLogic.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "maintain/ExcelExport.h"
#include "platform/desktop/DialogService.h"
#include "platform/office/Spreadsheet.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

struct Quiet : ExportProgress {
    void started(int) override {}
    void advanced(int) override {}
    void idle() override { QCoreApplication::processEvents(); }
    void finished() override {}
};

double Seconds(const std::function<bool()>& fn, bool* ok)
{
    QElapsedTimer t;
    t.start();
    *ok = fn() && *ok;
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv, 1000, 3);
    const int count = bench.count;
    const int rounds = bench.rounds;
    ScriptedDialogService& dialogs = bench.dialogs;  // any box is a failure of the run
    const int linesPerInvoice = 10;

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    AppPath = folder;
    QDir().mkpath(folder + QStringLiteral("database"));
    const QString builtTemplate = QStringLiteral(FPRZ_BINARY_DIR "/database/发票数据.xls");
    if (!QFile::copy(builtTemplate, ExcelTemplateFileName())) {
        std::fprintf(stderr, "no template at %s (build the fprz target first)\n", qPrintable(builtTemplate));
        return 1;
    }

    const QString dbPath = folder + QStringLiteral("bench.db");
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

    ListViewData list;
    conn.beginTrans();
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        DemoDb::Invoice inv = DemoDb::makeInvoice(11, i + 1, now, isCertified);
        inv.invNumber = QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0'));
        inv.items.clear();
        inv.details.clear();
        for (int l = 0; l < linesPerInvoice; ++l) {
            DemoDb::Line line;
            line.goodsName = QStringLiteral("货物%1").arg(l + 1);
            line.model = QStringLiteral("型号-%1").arg(l);
            line.unit = QStringLiteral("件");
            line.count = QString::number(l + 1);
            line.price = QStringLiteral("12.5");
            line.sum = QString::number(12.5 * (l + 1));
            line.taxRate = QStringLiteral("0.13");
            line.tax = QString::number(1.625 * (l + 1));
            inv.details.append(line);
        }
        if (!DemoDb::insertInvoice(conn, inv, &error)) {
            std::fprintf(stderr, "cannot insert: %s\n", qPrintable(error));
            return 1;
        }
        ListRow row;
        row.cells = QStringList(InvoiceListColumnCount, QString());
        row.cells[colInvCode] = inv.invCode;
        row.cells[colInvNumber] = inv.invNumber;
        row.checked = true;
        list.rows.append(row);
    }
    conn.commitTrans();
    std::printf("%d invoices with %d lines; %d paired rounds\n", count, count * linesPerInvoice, rounds);

    auto freshCopy = [&](const QString& name) {
        const QString path = folder + name;
        QFile::remove(path);
        QFile::copy(ExcelTemplateFileName(), path);
        return path;
    };
    SpreadsheetOptions buffered = SpreadsheetApp::defaultOptions();
    SpreadsheetOptions cellByCell = buffered;
    cellByCell.bufferCellWrites = false;
    cellByCell.startTimeoutMs = buffered.startTimeoutMs;
    Quiet progress;

    // What the export reads, alone: each invoice and its lines, reconnecting
    // before each read as the export does.
    std::vector<double> readS;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        for (const ListRow& row : list.rows) {
            const QString code = row.cells[colInvCode], number = row.cells[colInvNumber];
            OpenSQL(QStringLiteral("select * from InvoiceMaster where FInvCode = :code and FInvNumber = :number"),
                    qryExec, true, {{QStringLiteral(":code"), code}, {QStringLiteral(":number"), number}});
            qryExec->fieldAsString(QStringLiteral("FItemsFlag"));
            OpenSQL(QStringLiteral("select * from InvoiceDetail where FIndexId = :id"), qrySelect, true,
                    {{QStringLiteral(":id"), code + number}});
            for (; !qrySelect->eof(); qrySelect->next())
                qrySelect->fieldAsString(QStringLiteral("FGoodsName"));
        }
        readS.push_back(t.nsecsElapsed() / 1e9);
    }

    std::vector<double> floorS, bufferedS, cellS, cellRatio, floorRatio, aboveFloorRatio;
    bool ok = true;
    for (int r = 0; r < rounds; ++r) {
        const double f = Seconds(
            [&] {
                try {
                    auto office = SpreadsheetApp::start(buffered);
                    office->open(freshCopy(QStringLiteral("floor.xls"))).save();
                    office->quit();
                    return true;
                } catch (const SpreadsheetError& e) {
                    std::fprintf(stderr, "floor: %s\n", qPrintable(e.message()));
                    return false;
                }
            },
            &ok);
        const double b = Seconds(
            [&] {
                return WriteInvoicesToWorkbook(nullptr, list, freshCopy(QStringLiteral("buffered.xls")), progress,
                                               buffered);
            },
            &ok);
        const double c = Seconds(
            [&] {
                return WriteInvoicesToWorkbook(nullptr, list, freshCopy(QStringLiteral("cells.xls")), progress,
                                               cellByCell);
            },
            &ok);
        std::printf("round %d: floor %.2f s, buffered %.2f s, cell by cell %.2f s\n", r + 1, f, b, c);
        std::fflush(stdout);
        floorS.push_back(f);
        bufferedS.push_back(b);
        cellS.push_back(c);
        cellRatio.push_back(c / b);
        floorRatio.push_back(b / f);
        // The office's start, load and save are in both: compare what lies above them.
        aboveFloorRatio.push_back((c - f) / std::max(b - f, 1e-3));
    }
    if (!ok || dialogs.texts().count(QString::fromUtf8(ExportDoneText)) != 2 * rounds) {
        std::fprintf(stderr, "an export failed: %s\n", qPrintable(dialogs.texts().join(QStringLiteral(" | "))));
        return 1;
    }
    PrintSpread("database reads of the export alone", readS, "s");
    PrintSpread("floor (start, load, save, quit)", floorS, "s");
    PrintSpread("export, buffered", bufferedS, "s");
    PrintSpread("export, cell by cell", cellS, "s");
    PrintSpread("cell by cell / buffered", cellRatio, "x");
    PrintSpread("buffered / floor", floorRatio, "x");
    PrintSpread("above the floor: cell by cell / buffered", aboveFloorRatio, "x");
    return 0;
}
