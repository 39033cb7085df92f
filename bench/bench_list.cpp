// The invoice list at 10k / 50k / 200k invoices on SQLite: the list query
// and fill against the sqlite3 shell running the same statement, the
// memory the filled list takes, and a tick of one check box with every row
// checked against the same tick with none checked.
//
// Usage: bench_list [rounds] [invoices...]   (default 7 rounds; 10000 50000 200000)
//        bench_list --make db invoices   (only the database, kept: for a profiler
//        run of --measure db invoices rounds and of the shell on the same file)
// Each size is measured in a process of its own (bench_list --measure db n
// rounds), so the peak memory of one size is not that of another. The
// memory a row is the slope between two sizes: what a process holds
// whatever the size (SQLite's page cache, the window) drops out.

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

#include "ListStatement.h"
#include "PairedRounds.h"
#include "browse/InvoiceListLogic.h"
#include "browse/InvoiceListModel.h"
#include "certify/InvoiceCheckFrmU.h"
#include "common/Commonu.h"
#include "common/InvoiceStatus.h"
#include "platform/desktop/DialogService.h"
#include "platform/sql/Database.h"
#include "tools/demodb/DemoDb.h"

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Peak RSS from now on (the kernel's high-water mark set to the present RSS).
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

bool OpenDb(DbConnection& conn, const QString& path, QString* error)
{
    conn.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    if (!conn.open()) {
        *error = conn.lastError();
        return false;
    }
    return true;
}

int MakeDb(const QString& path, int count)
{
    CreateSqliteDatabase(path);  // the connection opens existing databases only
    DbConnection conn;
    QString error;
    if (!OpenDb(conn, path, &error) || !DemoDb::createSchema(conn, &error)) {
        std::fprintf(stderr, "cannot create the database: %s\n", qPrintable(error));
        return 1;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime from = MonthFirstDay(now);
    const QDateTime to = MonthLastDay(now).addSecs(23 * 3600 + 59 * 60);
    if (!DemoDb::generateInvoices(conn, count, isNew, from, to, 7, &error)
        || !DemoDb::generateInvoices(conn, count / 5, isMatched, from, to, 8, &error)
        || !DemoDb::generateInvoices(conn, count / 5, isNew, from.addMonths(-1), from.addSecs(-1), 9, &error)) {
        std::fprintf(stderr, "cannot generate invoices: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

int Measure(const QString& path, int count, int rounds)
{
    ScriptedDialogService dialogs;  // any box would be a failure; record instead of blocking
    DialogService::setInstance(&dialogs);
    DbConnection conn;
    QString error;
    if (!OpenDb(conn, path, &error)) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(error));
        return 1;
    }
    CommDBConn = &conn;
    InitSharedQueries();

    TInvoiceCheckfrm window(nullptr);  // defaults: new invoices of this month
    InvoiceListModel* model = window.listModel();
    auto listedAll = [&](const char* what) {
        if (model->rowCount() == count && dialogs.shown().isEmpty())
            return true;
        std::fprintf(stderr, "%s listed %d rows (expected %d); boxes: %s\n", what, model->rowCount(), count,
                     qPrintable(dialogs.texts().join(" | ")));
        return false;
    };

    // Memory: the first fill, above the program with its window and no rows.
    const long baseKb = StatusKb("VmRSS");
    ResetPeak();
    window.BitBtn4Click();
    if (!listedAll("query"))
        return 1;
    const long peakKb = StatusKb("VmHWM");
    const long heldKb = StatusKb("VmRSS");

    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty()) {
        std::fprintf(stderr, "sqlite3 not found\n");
        return 1;
    }
    const QString sql = LiteralStatement(window.Conditions());
    QProcess check;
    check.start(sqlite3, {QStringLiteral("-batch"), path, QStringLiteral("select count(*) from (") + sql + ")"});
    check.waitForFinished(-1);
    if (check.readAllStandardOutput().trimmed().toInt() != count) {
        std::fprintf(stderr, "sqlite3 counts other rows\n");
        return 1;
    }

    std::printf("\n%d invoices (+%d others)\n", count, 2 * (count / 5));
    std::printf("%-44s %12s %12s\n", "", "median", "floor");
    // The old rows are freed untimed, as they are when the window hides.
    const RoundFigures fill = PairedRounds(
        rounds, [&] { model->clearRows(); }, [&] { window.BitBtn4Click(); }, [] {},
        [&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(sqlite3, {QStringLiteral("-batch"), path, sql});
            p.waitForFinished(-1);
        });
    if (!listedAll("query"))
        return 1;
    PrintRounds("query + fill vs sqlite3 -batch", fill, 1.0);
    std::printf("%-44s %9.0f bytes a row at the peak, %.0f held after the fill\n", "memory above the empty program",
                (peakKb - baseKb) * 1024.0 / count, (heldKb - baseKb) * 1024.0 / count);
    std::printf("memory-kb %d %ld %ld\n", count, heldKb - baseKb, peakKb - baseKb);  // read by the parent
    std::fflush(stdout);

    // A tick: the user's click on one check box (the model's setData and
    // the mouse-release handler), 50 ticks a measure.
    constexpr int kTicks = 50;
    auto ticks = [&] {
        for (int i = 0; i < kTicks; ++i) {
            const QModelIndex box = model->index(count / 2, colSelect);
            const bool on = model->data(box, Qt::CheckStateRole).toInt() == Qt::Checked;
            model->setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            window.lv_FpClick();
        }
    };
    const RoundFigures tick = PairedRounds(
        rounds, [&] { model->setAllChecked(true); }, ticks, [&] { model->setAllChecked(false); }, ticks);
    PrintRounds("tick, all rows checked vs none checked", tick, 2.0);
    std::printf("%-44s %9.4f ms a tick with every row checked\n", "", tick.medianMs / kTicks);

    DialogService::setInstance(nullptr);
    FreeSharedQueries();
    CommDBConn = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--measure"))
        return Measure(args.value(2), args.value(3).toInt(), args.value(4).toInt());
    if (args.value(1) == QLatin1String("--make"))
        return MakeDb(args.value(2), args.value(3).toInt());

    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;
    QList<int> sizes;
    for (int i = 2; i < args.size(); ++i)
        sizes << std::max(1, args[i].toInt());
    if (sizes.isEmpty())
        sizes = {10000, 50000, 200000};

    QTemporaryDir dir;
    struct Memory {
        int count;
        long heldKb, peakKb;
    };
    QList<Memory> memory;
    for (int count : sizes) {
        const QString path = dir.filePath(QStringLiteral("bench%1.db").arg(count));
        if (MakeDb(path, count) != 0)
            return 1;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), path, QString::number(count), QString::number(rounds)});
        child.waitForFinished(-1);
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.value(0) == "memory-kb" && words.size() == 4)
                memory.append({words[1].toInt(), words[2].toLong(), words[3].toLong()});
            else
                std::printf("%s\n", line.constData());
        }
        std::fflush(stdout);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return 1;
        QFile::remove(path);
    }
    for (int i = 1; i < memory.size(); ++i) {
        const Memory& a = memory[i - 1];
        const Memory& b = memory[i];
        if (a.count == b.count)
            continue;
        const double held = (b.heldKb - a.heldKb) * 1024.0 / (b.count - a.count);
        const double peak = (b.peakKb - a.peakKb) * 1024.0 / (b.count - a.count);
        std::printf("memory a row, %d to %d invoices: %6.0f bytes held, %6.0f at the peak   goal <= 410 %s\n", a.count,
                    b.count, held, peak, held <= 410 ? "met" : "NOT met");
    }
    return 0;
}
