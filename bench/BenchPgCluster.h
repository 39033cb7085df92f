/*
 * Starts a PostgreSQL cluster in a temporary folder by running the cluster script through bash,
 * then hands out its connection string and psql arguments. Call start before initString, socket or
 * psqlArgs: the socket folder they use is read only there and stays empty otherwise. The port
 * comes from BenchPgPort on both sides, the script's environment and the clients', so the two
 * agree.
 */
#pragma once

// The PostgreSQL benchmarks' own throwaway cluster
// (tests/support/pg_cluster.sh, port FPRZ_PG_PORT or the build's bench
// port), stopped and removed however the run ends.

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

inline const QString kPgClusterScript = QStringLiteral(FPRZ_SOURCE_DIR "/tests/support/pg_cluster.sh");

inline QString BenchPgPort()
{
    const QString port = qEnvironmentVariable("FPRZ_PG_PORT");
    // FPRZ_PG_PORT, when set and not empty, wins over the port the build names.
    return port.isEmpty() ? QStringLiteral(FPRZ_BENCH_PG_PORT) : port;
}

// The cluster of this run, stopped and removed however the run ends.
class BenchPgCluster {
public:
    bool start(QString* error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        // Kept so that the destructor stops only a cluster whose start succeeded.
        m_started = run(QStringLiteral("start"), error);
        if (!m_started)
            return false;
        QFile socketDir(m_dir.filePath(QStringLiteral("socketdir")));
        if (!socketDir.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the cluster names no socket folder");
            return false;
        }
        // Trimmed so that a trailing newline in the file does not end up in the host.
        m_socket = QString::fromLocal8Bit(socketDir.readAll().trimmed());
        return true;
    }
    ~BenchPgCluster()
    {
        QString error;
        if (m_started)
            run(QStringLiteral("stop"), &error);
    }
    QString initString(const QString& database) const
    {
        return QStringLiteral("Provider=PostgreSQL;Data Source=%1;Port=%2;Initial Catalog=%3;User ID=postgres")
            .arg(m_socket, BenchPgPort(), database);
    }
    const QString& socket() const { return m_socket; }
    // psql's arguments for running sql on database, its rows printed
    // unaligned and without headers.
    QStringList psqlArgs(const QString& database, const QString& sql) const
    {
        // -X keeps a user's psqlrc out of the run, and -q drops psql's informational messages.
        return {QStringLiteral("-X"), QStringLiteral("-q"),
                QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-h"), m_socket,
                QStringLiteral("-p"), BenchPgPort(),
                QStringLiteral("-U"), QStringLiteral("postgres"),
                QStringLiteral("-d"), database,
                QStringLiteral("-c"), sql};
    }

private:
    bool run(const QString& command, QString* error)
    {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FPRZ_PG_PORT"), BenchPgPort());
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral("bash"), {kPgClusterScript, command, m_dir.path()});
        script.waitForFinished(-1);
        // A crash counts as a failure even with exit code 0; the merged channels give both outputs
        // as the error text.
        if (script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0)
            return true;
        *error = QString::fromLocal8Bit(script.readAll());
        return false;
    }
    QTemporaryDir m_dir;
    QString m_socket;
    bool m_started = false;
};
