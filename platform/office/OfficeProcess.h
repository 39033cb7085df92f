#pragma once

// The office as a process of the program's: its start in a process group
// of its own with a private profile, the watcher beside it that ends the
// group when the program is gone (killed or not), the signal handling that
// lets the program end by SIGTERM and SIGINT although the office's runtime
// catches them, and its end. Nothing of the office's component API here:
// the bridge to it is the plugin's.

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

class OfficeProcess {
public:
    // Checks the office's start script and makes the private profile,
    // seeded so that the office takes its first start as done; nothing is
    // started yet. Profile folders of offices whose program has ended are
    // removed first. SpreadsheetError when there is no such program or no
    // profile can be made.
    explicit OfficeProcess(const QString& program);
    // Kills what is left of the office and removes the profile.
    ~OfficeProcess();
    OfficeProcess(const OfficeProcess&) = delete;
    OfficeProcess& operator=(const OfficeProcess&) = delete;

    // Starts the office listening on pipeName(), without waiting for it to
    // answer. SpreadsheetError when it cannot be started.
    void start();

    const QString& pipeName() const { return m_pipe; }
    QString profileFolder() const;
    // The folder of the office's program (its bootstrap files lie there).
    const QString& programFolder() const { return m_programDir; }

    bool isRunning() const { return m_running; }
    // The office's process (the leader of its process group), 0 once ended.
    qint64 processId() const { return m_pid; }
    // Waits up to timeoutMs for the office to end by itself; true (and no
    // longer running) when it has. Used to pace attempts to reach it.
    bool waitForExit(int timeoutMs);
    int exitCode() const;
    // After the office was told to terminate: waits up to timeoutMs for it
    // to end, then ends what is left of its group. Never throws.
    void finish(int timeoutMs);
    // Ends the whole group at once. Never throws.
    void kill();

private:
    void closeWatch();

    QString m_program;
    QString m_programDir;
    QString m_pipe;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<QProcess> m_process;
    bool m_running = false;
    qint64 m_pid = 0;
    int m_aliveWriter = -1;  // closing it (or ending) sets the watcher off
};

// The private profile folders (and other leftovers) of the program's
// offices are named "fprz-office-<program's process id>-…": the process id
// in such a name, 0 for any other name.
qint64 OfficeProfileOwner(const QString& path);
// True when a process with this id is gone (not merely another user's).
bool ProcessIsGone(qint64 pid);
// Removes the profile folders in folder (the temporary folder when empty)
// that belong to this user and to a program that is gone; how many.
int RemoveProfilesOfEndedOffices(const QString& folder = QString());
