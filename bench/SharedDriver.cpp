// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedDriver.h"

#include <cstdio>
#include <libpq-fe.h>
#include <poll.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <signal.h>
#include <sys/prctl.h>

namespace sharedbench
{

void say(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

namespace
{

const QRegularExpression& portPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\bport=(\\d+)"));
    return pattern;
}

} // namespace

QByteArray serverString(std::uint16_t port)
{
    const QByteArray server = qgetenv("SPRECHKLADDE_BENCH_SERVER");
    if (port == 0)
        return server;
    return QString::fromUtf8(server)
        .replace(portPattern(), QStringLiteral("port=%1").arg(port))
        .toUtf8();
}

std::uint16_t serverPort()
{
    const auto match = portPattern().match(QString::fromUtf8(serverString()));
    return match.hasMatch() ? static_cast<std::uint16_t>(match.captured(1).toUInt()) : 0;
}

QByteArray connectionString(const QByteArray& database, std::uint16_t port)
{
    return serverString(port) + " dbname=" + database;
}

Connection::Connection(const QByteArray& database, std::uint16_t port)
    : m_connection(PQconnectdb(connectionString(database, port).constData()))
{
}

Connection::~Connection()
{
    PQfinish(m_connection);
}

QString Connection::run(const char* sql)
{
    if (PQstatus(m_connection) != CONNECTION_OK)
        return QString::fromUtf8(PQerrorMessage(m_connection));
    PGresult* result = PQexec(m_connection, sql);
    const auto status = PQresultStatus(result);
    QString error;
    m_rows.clear();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = QString::fromUtf8(PQresultErrorMessage(result));
    for (int row = 0; error.isEmpty() && row < PQntuples(result); ++row) {
        QStringList values;
        for (int column = 0; column < PQnfields(result); ++column)
            values.append(QString::fromUtf8(PQgetvalue(result, row, column)));
        m_rows.append(values);
    }
    m_row = m_rows.value(0);
    PQclear(result);
    return error;
}

qint64 Connection::nextNotification(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (PGnotify* notify = PQnotifies(m_connection)) {
            PQfreemem(notify);
            return nowNs();
        }
        pollfd fd{PQsocket(m_connection), POLLIN, 0};
        if (deadline.hasExpired() ||
            ::poll(&fd, 1, static_cast<int>(deadline.remainingTime())) < 0 ||
            !PQconsumeInput(m_connection))
            return 0;
    }
}

void Connection::drain()
{
    PQconsumeInput(m_connection);
    while (PGnotify* notify = PQnotifies(m_connection))
        PQfreemem(notify);
}

QString freshDatabase(const char* name)
{
    if (serverString().isEmpty())
        return QStringLiteral("SPRECHKLADDE_BENCH_SERVER is not set (run "
                              "bench/shared-benchmarks.sh)");
    Connection admin("postgres");
    QString error = admin.run(QByteArray("DROP DATABASE IF EXISTS ") + name + " WITH (FORCE)");
    if (error.isEmpty())
        error = admin.run(QByteArray("CREATE DATABASE ") + name);
    return error;
}

SeatProcess::SeatProcess(const QStringList& arguments, const QByteArray& connection)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (connection.isEmpty())
        env.remove(QStringLiteral("SPRECHKLADDE_DATENBANK"));
    else
        env.insert(QStringLiteral("SPRECHKLADDE_DATENBANK"), QString::fromUtf8(connection));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QCoreApplication::applicationFilePath(), arguments);
}

SeatProcess::~SeatProcess()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void SeatProcess::send(const QByteArray& line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(kWaitMs);
}

QByteArray SeatProcess::next(const QByteArray& prefix, int timeoutMs)
{
    return next([&](const QByteArray& line) { return line.startsWith(prefix); }, timeoutMs);
}

QByteArray SeatProcess::next(const std::function<bool(const QByteArray&)>& match, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (match(line))
                return line;
            if (line.startsWith("notice "))
                m_notices.append(line.mid(7));
            if (line.startsWith("notice ") || line.startsWith("failed "))
                std::fprintf(stderr, "seat: %s\n", line.constData());
        }
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        if (!m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())) &&
            m_process.state() == QProcess::NotRunning)
            return {};
        m_buffer += m_process.readAllStandardOutput();
    }
}

std::map<QByteArray, QByteArray> SeatProcess::collect(const QList<QByteArray>& prefixes,
                                                      int timeoutMs)
{
    std::map<QByteArray, QByteArray> found;
    QDeadlineTimer deadline(timeoutMs);
    while (found.size() < static_cast<std::size_t>(prefixes.size())) {
        const QByteArray line = next(
            [&](const QByteArray& l) {
                for (const QByteArray& prefix : prefixes)
                    if (l.startsWith(prefix) && !found.count(prefix))
                        return true;
                return false;
            },
            static_cast<int>(deadline.remainingTime()));
        if (line.isEmpty())
            break;
        for (const QByteArray& prefix : prefixes)
            if (line.startsWith(prefix) && !found.count(prefix)) {
                found[prefix] = line;
                break;
            }
    }
    return found;
}

qint64 SeatProcess::rowsAt(int rows, int timeoutMs)
{
    const QByteArray wanted = "rows " + QByteArray::number(rows) + ' ';
    const QByteArray line = next(wanted, timeoutMs);
    return line.isEmpty() ? 0 : line.mid(wanted.size()).toLongLong();
}

} // namespace sharedbench
