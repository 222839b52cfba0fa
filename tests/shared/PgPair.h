// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PgServer.h"

#include <array>
#include <libpq-fe.h>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

// A PostgreSQL primary and its asynchronous streaming standby on 127.0.0.1, in a temporary
// folder of the test's own, run by pg-pair.sh. Seats reach them with one string naming both,
// as an operation's IT would hand it out.
class PgPair
{
public:
    enum class Node { Primary, Standby };

    // Empty when both run and the standby streams; else why not. `missing` tells that the
    // server programs are not installed, which skips rather than fails.
    QString start(bool& missing)
    {
        missing = false;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        const int code = run(QStringLiteral("init"));
        if (code == 77) {
            missing = true;
            return QStringLiteral("PostgreSQL server programs not installed (package "
                                  "postgresql): initdb, pg_ctl, pg_basebackup or psql not found");
        }
        if (code != 0)
            return QStringLiteral("setting up the pair failed: ") + m_output;
        QFile ports(m_dir.filePath(QStringLiteral("ports")));
        if (!ports.open(QIODevice::ReadOnly))
            return QStringLiteral("pg-pair.sh left no ports file");
        const QList<QByteArray> numbers = ports.readAll().trimmed().split(' ');
        m_ports = {numbers.value(0).toInt(), numbers.value(1).toInt()};
        if (m_ports[0] <= 0 || m_ports[1] <= 0)
            return QStringLiteral("pg-pair.sh wrote no ports");
        m_running = true;
        if (run(QStringLiteral("start")) != 0)
            return QStringLiteral("the pair did not start: ") + m_output;
        return {};
    }
    ~PgPair()
    {
        if (m_running)
            run(QStringLiteral("stop"));
    }

    // Each of these waits until it has taken effect; empty when it has, else why not.
    QString cut() { return act(QStringLiteral("cut")); }
    QString killPrimary() { return act(QStringLiteral("kill-primary")); }
    QString promote() { return act(QStringLiteral("promote")); }

    int port(Node node) const { return m_ports[node == Node::Primary ? 0 : 1]; }

    // Both servers, the one that takes writes first: what the seats are given.
    QString connection(const QString& database) const
    {
        return QStringLiteral("host=127.0.0.1,127.0.0.1 port=%1,%2 dbname=%3 user=postgres "
                              "target_session_attrs=read-write")
            .arg(m_ports[0])
            .arg(m_ports[1])
            .arg(database);
    }
    QString connection(Node node, const QString& database) const
    {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
            .arg(port(node))
            .arg(database);
    }

    // Runs one statement on one server; returns the first value of the result, or
    // "ERROR: ..." on failure.
    QString exec(Node node, const QString& database, const QString& sql) const
    {
        return execOn(connection(node, database), sql);
    }

    // Waits until the standby has replayed everything the primary has written so far; empty
    // when it has, else why not.
    QString awaitStandby(int timeoutMs = 60000) const
    {
        const QString written = exec(Node::Primary, QStringLiteral("postgres"),
                                     QStringLiteral("SELECT pg_current_wal_lsn()"));
        if (written.startsWith(QLatin1String("ERROR")) || written.isEmpty())
            return QStringLiteral("the primary does not tell its WAL position: ") + written;
        const QString caughtUp =
            QStringLiteral("SELECT pg_last_wal_replay_lsn() >= '%1'::pg_lsn").arg(written);
        QDeadlineTimer deadline(timeoutMs);
        QString answer;
        while (!deadline.hasExpired()) {
            answer = exec(Node::Standby, QStringLiteral("postgres"), caughtUp);
            if (answer == QLatin1String("t"))
                return {};
            QThread::msleep(50);
        }
        return QStringLiteral("the standby has not replayed up to %1: %2").arg(written, answer);
    }

private:
    QString act(const QString& action)
    {
        return run(action) == 0 ? QString() : QStringLiteral("%1 failed: %2").arg(action, m_output);
    }
    int run(const QString& action)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("bash"),
                      {QStringLiteral(PG_PAIR_SCRIPT), action, m_dir.path()});
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            m_output = QStringLiteral("timed out");
            return -1;
        }
        m_output = QString::fromLocal8Bit(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    QString m_output;
    std::array<int, 2> m_ports{};
    bool m_running = false;
};
