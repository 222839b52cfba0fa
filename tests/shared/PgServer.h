// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <libpq-fe.h>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Runs one statement through that connection; returns the first value of the result, or
// "ERROR: ..." on failure.
inline QString execOn(const QString& connectionString, const QString& sql)
{
    PGconn* connection = PQconnectdb(connectionString.toUtf8().constData());
    QString value;
    if (PQstatus(connection) != CONNECTION_OK) {
        value = QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(connection));
    } else {
        PGresult* result = PQexec(connection, sql.toUtf8().constData());
        const auto status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            value = QStringLiteral("ERROR: ") + QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
    }
    PQfinish(connection);
    return value;
}

// A PostgreSQL server of the test's own in a temporary folder, run by pg-server.sh.
class PgServer
{
public:
    // Empty when the server runs; else why not. `missing` tells that the server programs are
    // not installed, which skips rather than fails.
    QString start(bool& missing)
    {
        missing = false;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (!m_initialised) {
            const int code = run(QStringLiteral("init"));
            if (code == 77) {
                missing = true;
                return QStringLiteral("PostgreSQL server programs not installed (package "
                                      "postgresql): initdb and pg_ctl not found");
            }
            if (code != 0)
                return QStringLiteral("initdb failed: ") + m_output;
            m_initialised = true;
        }
        if (run(QStringLiteral("start")) != 0)
            return QStringLiteral("the server did not start: ") + m_output;
        m_running = true;
        return {};
    }
    bool stop()
    {
        m_running = false;
        return run(QStringLiteral("stop")) == 0;
    }
    ~PgServer()
    {
        if (m_running)
            stop();
    }

    QString connection(const QString& database, const QString& user = QStringLiteral("postgres"))
    {
        return QStringLiteral("host=%1/sock dbname=%2 user=%3").arg(m_dir.path(), database, user);
    }

    // The server's own Unix socket, for a proxy in front of it.
    QString socketPath() const { return m_dir.path() + QStringLiteral("/sock/.s.PGSQL.5432"); }

    // Runs one statement; returns the first value of the result, or "ERROR: ..." on failure.
    QString exec(const QString& database, const QString& sql,
                 const QString& user = QStringLiteral("postgres"))
    {
        return execOn(connection(database, user), sql);
    }

private:
    int run(const QString& action)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("bash"),
                      {QStringLiteral(PG_SERVER_SCRIPT), action, m_dir.path()});
        if (!process.waitForFinished(120000)) {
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
    bool m_initialised = false;
    bool m_running = false;
};
