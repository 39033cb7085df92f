#include "platform/office/OfficeProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "platform/office/Spreadsheet.h"

namespace {

const QString kProfilePrefix = QStringLiteral("fprz-office-");

// The watcher beside the office (in its process group, forked before the
// launcher starts; only async-signal-safe calls): returns never.
[[noreturn]] void WatchOverOffice(int reader, int writer)
{
    ::signal(SIGTERM, SIG_IGN);
    ::close(writer);
    // Nothing else of the starting process stays open here (the launcher's
    // start is told by a pipe closing on its exec).
    if (reader > 3)
        ::close_range(3, unsigned(reader - 1), 0);
    ::close_range(unsigned(reader + 1), ~0U, 0);
    const pid_t launcher = ::getppid();
    char byte;
    while (::read(reader, &byte, 1) != 0) {
        // EINTR and stray bytes: go on waiting for the end of the file
    }
    ::kill(-::getpgrp(), SIGTERM);
    for (int i = 0; i < 50 && ::kill(launcher, 0) == 0; ++i) {
        const struct timespec pause = {0, 100 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-::getpgrp(), SIGKILL);
    ::_exit(0);
}

void EndBySignal(int signal)
{
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The office's component runtime catches SIGTERM and SIGINT for itself, and
// this program would then go on running, its office with it. They end the
// program again as they would without it; the office follows its end.
void EndOnTermination()
{
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction action = {};
        action.sa_handler = EndBySignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

// The build of the installed office: a profile stamped with it counts as
// already started once, so the office neither migrates nor restarts.
QString officeBuildId(const QString& programDir)
{
    QFile f(programDir + QStringLiteral("/versionrc"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QStringLiteral("buildid=")))
            return line.mid(8);
    }
    return {};
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// A private profile that the office takes as having seen its first start:
// a fresh one costs seconds and a restart of the office.
void seedProfile(const QString& folder, const QString& programDir)
{
    const QString user = folder + QStringLiteral("/user");
    const QString buildId = officeBuildId(programDir).toHtmlEscaped();
    const auto prop = [](const char* path, const char* name, const QString& value) {
        return QStringLiteral(
                   "<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\"><value>%3</value></prop></item>\n")
            .arg(QLatin1String(path), QLatin1String(name), value);
    };
    QString xcu = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
    xcu += prop("/org.openoffice.Setup/Office", "ooSetupInstCompleted", QStringLiteral("true"));
    xcu += prop("/org.openoffice.Office.Common/Misc", "FirstRun", QStringLiteral("false"));
    if (!buildId.isEmpty())
        xcu += prop("/org.openoffice.Setup/Office", "LastCompatibilityCheckID", buildId);
    xcu += QStringLiteral("</oor:items>\n");
    const bool ok = QDir().mkpath(user + QStringLiteral("/extensions"))
                    && writeFile(user + QStringLiteral("/registrymodifications.xcu"), xcu.toUtf8())
                    && (buildId.isEmpty()
                        || writeFile(user + QStringLiteral("/extensions/buildid"), officeBuildId(programDir).toUtf8()));
    if (!ok)
        throw SpreadsheetError(QStringLiteral("the office's profile cannot be written in ") + folder);
}

QString uniquePipeName()
{
    static int serial = 0;
    return QStringLiteral("fprz-%1-%2-%3")
        .arg(::getpid())
        .arg(++serial)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

}  // namespace

qint64 OfficeProfileOwner(const QString& path)
{
    static const QRegularExpression name(QStringLiteral("^fprz-office-([1-9][0-9]{0,9})-"));
    const QRegularExpressionMatch m = name.match(QFileInfo(path).fileName());
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

bool ProcessIsGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

int RemoveProfilesOfEndedOffices(const QString& folder)
{
    const QDir dir(folder.isEmpty() ? QDir::tempPath() : folder);
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList({kProfilePrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        // Only this user's, and only a real folder: never through a link.
        if (entry.isSymLink() || entry.ownerId() != ::getuid())
            continue;
        const qint64 owner = OfficeProfileOwner(entry.fileName());
        if (owner == 0 || owner == ::getpid() || !ProcessIsGone(owner))
            continue;
        if (QDir(entry.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

OfficeProcess::OfficeProcess(const QString& program) : m_program(program)
{
    const QFileInfo programInfo(program);
    if (!programInfo.isFile() || !programInfo.isExecutable())
        throw SpreadsheetError(QStringLiteral("no office program at ") + program);
    m_programDir = programInfo.absolutePath();
    // What earlier offices left when their program was killed.
    RemoveProfilesOfEndedOffices();
    m_profile = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + kProfilePrefix
                                                + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    if (!m_profile->isValid())
        throw SpreadsheetError(QStringLiteral("no folder for the office's profile: ") + m_profile->errorString());
    seedProfile(m_profile->path(), m_programDir);
    m_process = std::make_unique<QProcess>();
}

OfficeProcess::~OfficeProcess()
{
    if (m_running)
        kill();
    closeWatch();
}

QString OfficeProcess::profileFolder() const
{
    return m_profile ? m_profile->path() : QString();
}

void OfficeProcess::start()
{
    EndOnTermination();
    m_pipe = uniquePipeName();
    m_process->setProgram(m_program);
    m_process->setArguments({
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--nologo"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(m_profile->path()).toString(QUrl::FullyEncoded),
        QStringLiteral("--accept=pipe,name=") + m_pipe + QStringLiteral(";urp;"),
    });
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so ending it reaches the office behind the script.
    // The office must not outlive this program, killed or not: a watcher in
    // the group waits on a pipe whose only writer is this program; when the
    // program is gone, it asks the group to end, then ends what is left.
    int alive[2];
    if (::pipe2(alive, O_CLOEXEC) != 0)
        throw SpreadsheetError(QStringLiteral("the office cannot be started: no pipe"));
    m_process->setChildProcessModifier([alive] {
        ::setpgid(0, 0);
        if (::fork() != 0)
            return;  // the office's launcher
        WatchOverOffice(alive[0], alive[1]);
    });
    m_process->start();
    ::close(alive[0]);
    m_aliveWriter = alive[1];
    if (!m_process->waitForStarted(10000))
        throw SpreadsheetError(QStringLiteral("the office cannot be started: ") + m_process->errorString());
    m_pid = m_process->processId();
    m_running = true;
}

bool OfficeProcess::waitForExit(int timeoutMs)
{
    if (m_process->waitForFinished(timeoutMs) || m_process->state() == QProcess::NotRunning) {
        m_running = false;
        m_pid = 0;
        return true;
    }
    return false;
}

int OfficeProcess::exitCode() const
{
    return m_process->exitCode();
}

void OfficeProcess::finish(int timeoutMs)
{
    if (m_running && !m_process->waitForFinished(timeoutMs))
        kill();
    else if (m_pid > 0)
        ::kill(pid_t(-m_pid), SIGKILL);  // the watcher, the last of the group
    m_running = false;
    m_pid = 0;
    closeWatch();
}

void OfficeProcess::kill()
{
    if (m_pid > 0)
        ::kill(pid_t(-m_pid), SIGKILL);  // the whole group: the script's launcher and the office itself
    m_process->waitForFinished(5000);
    m_running = false;
    m_pid = 0;
    closeWatch();
}

void OfficeProcess::closeWatch()
{
    if (m_aliveWriter >= 0)
        ::close(m_aliveWriter);
    m_aliveWriter = -1;
}
