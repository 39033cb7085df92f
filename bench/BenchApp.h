#pragma once

// The start every database benchmark shares: the offscreen platform unless
// one is set, the application, the run's size and rounds from the command
// line ("bench_x [count] [rounds]") and a scripted dialog service, since a
// box shown during a run is a failure of that run.

#include <QApplication>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/desktop/DialogService.h"

// Runs script through the sqlite3 shell on file, its output discarded, as
// the floor the database benchmarks measure against; a failure ends the run.
inline void RunSqliteScript(const QString& sqlite3, const QString& file, const QString& script)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(sqlite3, {QStringLiteral("-batch"), file});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
}

struct OffscreenUnlessSet {
    OffscreenUnlessSet()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

struct BenchApp {
    BenchApp(int& argc, char** argv, int defaultCount, int defaultRounds)
        : app(argc, argv), count(argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultCount),
          rounds(argc > 2 ? std::max(1, std::atoi(argv[2])) : defaultRounds)
    {
        DialogService::setInstance(&dialogs);
    }
    ~BenchApp() { DialogService::setInstance(nullptr); }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    OffscreenUnlessSet platform;  // first: the application reads it
    QApplication app;
    const int count;
    const int rounds;
    ScriptedDialogService dialogs;
};
