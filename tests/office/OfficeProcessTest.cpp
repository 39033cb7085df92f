// The office's process supervision on its own, with a stand-in office (a
// shell script): what it is started with, its group, its end, the program
// that is killed under it, and the profile folders left behind.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <functional>
#include <signal.h>
#include <unistd.h>

#include "platform/office/OfficeProcess.h"
#include "platform/office/Spreadsheet.h"

namespace {

// The process group of a process, -1 when it is gone (or a zombie).
pid_t GroupOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 2 && fields[0] != "Z" ? pid_t(fields[2].toLongLong()) : -1;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A stand-in office: notes its arguments and the process id of a child it
// keeps (as the office's launcher keeps the office), then waits.
QString StandIn(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("soffice"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1/args'\nsleep 300 &\necho $! > '%1/child'\nwait\n")
                .arg(dir.path())
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// A process id that was used and is free again.
qint64 EndedProcessId()
{
    QProcess p;
    p.start(QStringLiteral("true"), {});
    if (!p.waitForStarted())
        return 0;
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

TEST(OfficeProcess, StartsInAGroupOfItsOwnWithASeededPrivateProfileAndEndsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString profile;
    pid_t child = 0;
    {
        OfficeProcess office(StandIn(dir));
        profile = office.profileFolder();
        EXPECT_EQ(OfficeProfileOwner(profile), ::getpid());
        EXPECT_TRUE(QFile::exists(profile + QStringLiteral("/user/registrymodifications.xcu")));
        EXPECT_FALSE(office.isRunning());
        office.start();
        ASSERT_TRUE(office.isRunning());
        const pid_t pid = pid_t(office.processId());
        ASSERT_TRUE(WaitUntil([&] { return !ReadText(dir.filePath(QStringLiteral("child"))).isEmpty(); }, 10000));
        child = pid_t(ReadText(dir.filePath(QStringLiteral("child"))).toLongLong());
        EXPECT_EQ(GroupOf(pid), pid);
        EXPECT_EQ(GroupOf(child), pid);
        const QStringList args = ReadText(dir.filePath(QStringLiteral("args"))).split(u'\n');
        EXPECT_TRUE(args.contains(QStringLiteral("--headless")));
        EXPECT_TRUE(args.contains(QStringLiteral("-env:UserInstallation=")
                                  + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded)));
        EXPECT_TRUE(args.contains(QStringLiteral("--accept=pipe,name=") + office.pipeName() + QStringLiteral(";urp;")));
        // It does not end by itself: finish ends the whole group after the wait.
        EXPECT_FALSE(office.waitForExit(100));
        office.finish(200);
        EXPECT_FALSE(office.isRunning());
        EXPECT_EQ(office.processId(), 0);
        EXPECT_TRUE(WaitUntil([&] { return GroupOf(child) == -1; }, 10000));
    }
    EXPECT_FALSE(QFile::exists(profile));
    EXPECT_THROW(OfficeProcess(dir.filePath(QStringLiteral("no-such-office"))), SpreadsheetError);
}

// Run by the test below as a program of its own: starts the stand-in office
// from FPRZ_STANDIN_DIR, writes its process id to FPRZ_OFFICE_PID_FILE and
// waits to be ended.
TEST(OfficeProcessWithItsProgram, DISABLED_StartsAStandInAndWaits)
{
    const QString folder = qEnvironmentVariable("FPRZ_STANDIN_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by OfficeProcessWithItsProgram.EndsWithItsProgramAndItsProfileGoesAtTheNextStart";
    OfficeProcess office(folder + QStringLiteral("/soffice"));
    office.start();
    QSaveFile f(qEnvironmentVariable("FPRZ_OFFICE_PID_FILE"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(office.processId()) + '\n' + office.profileFolder().toUtf8());
    ASSERT_TRUE(f.commit());
    for (;;)
        ::pause();
}

// A program killed or terminated under its office takes the office's
// whole group with it; the profile it leaves is removed by the next start
// of an office, and only that one.
TEST(OfficeProcessWithItsProgram, EndsWithItsProgramAndItsProfileGoesAtTheNextStart)
{
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        StandIn(dir);
        const QString pidFile = dir.filePath(QStringLiteral("office.pid"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FPRZ_STANDIN_DIR"), dir.path());
        env.insert(QStringLiteral("FPRZ_OFFICE_PID_FILE"), pidFile);
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=OfficeProcessWithItsProgram.DISABLED_StartsAStandInAndWaits")});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(WaitUntil(
            [&] { return QFile::exists(dir.filePath(QStringLiteral("child"))) && QFile::exists(pidFile); }, 30000));
        const QStringList started = ReadText(pidFile).split(u'\n');
        ASSERT_EQ(started.size(), 2);
        const pid_t office = pid_t(started[0].toLongLong());
        const pid_t child = pid_t(ReadText(dir.filePath(QStringLiteral("child"))).toLongLong());
        const QString profile = started[1];
        ASSERT_TRUE(QFile::exists(profile));

        ::kill(pid_t(program.processId()), signal);
        program.waitForFinished();
        EXPECT_TRUE(WaitUntil([&] { return GroupOf(office) == -1 && GroupOf(child) == -1; }, 20000));
        ::kill(-office, SIGKILL);  // whatever is left, for the next tests
        EXPECT_TRUE(QFile::exists(profile)) << "a killed program cannot remove it";

        OfficeProcess next(dir.filePath(QStringLiteral("soffice")));
        EXPECT_FALSE(QFile::exists(profile));
        EXPECT_TRUE(QFile::exists(next.profileFolder()));
    }
}

// Which folders are profiles of ended offices: only this user's folders
// named for a program that is gone.
TEST(OfficeProcess, RemovesOnlyProfilesOfProgramsThatAreGone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 gone = EndedProcessId();
    ASSERT_GT(gone, 0);
    ASSERT_TRUE(ProcessIsGone(gone));
    const struct {
        QString name;
        bool folder;
        bool removed;
    } cases[] = {
        {QStringLiteral("fprz-office-%1-abcdef").arg(gone), true, true},
        {QStringLiteral("fprz-office-%1-abcdef").arg(::getpid()), true, false},   // this program's own
        {QStringLiteral("fprz-office-%1-abcdef").arg(::getppid()), true, false},  // a live program
        {QStringLiteral("fprz-office-1-abcdef"), true, false},                    // another user's live process
        {QStringLiteral("fprz-office-%1-file").arg(gone), false, false},
        {QStringLiteral("other-%1-abcdef").arg(gone), true, false},
        {QStringLiteral("fprz-office-x-abcdef"), true, false},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/user")));
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    EXPECT_EQ(RemoveProfilesOfEndedOffices(dir.path()), 1);
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
}

}  // namespace
