// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedDriver.h"

#include "journal/Error.h"
#include "ReadmeRoles.h"
#include "shared/Database.h"
#include "shared/Settings.h"

#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <poll.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace sharedbench
{

// Writes the line and its newline with one fwrite, then flushes, so a driver reading the pipe gets
// each line as soon as it is said and not when the buffer fills.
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
    // Compiled once. The \b keeps it off keys that only end in "port", and the group captures just
    // the digits.
    static const QRegularExpression pattern(QStringLiteral("\\bport=(\\d+)"));
    return pattern;
}

} // namespace

QByteArray serverString(std::uint16_t port)
{
    const QByteArray server = qgetenv("SPRECHKLADDE_BENCH_SERVER");
    // Port 0 means no proxy, so the string comes back as the environment holds it. Otherwise every
    // port= field is rewritten: "host=h port=5432" with 6000 becomes "host=h port=6000". A string
    // without a port= field comes back unchanged.
    if (port == 0)
        return server;
    return QString::fromUtf8(server)
        .replace(portPattern(), QStringLiteral("port=%1").arg(port))
        .toUtf8();
}

std::uint16_t serverPort()
{
    // Reads the unrewritten string; an unset variable or a string without port= gives 0.
    const auto match = portPattern().match(QString::fromUtf8(serverString()));
    return match.hasMatch() ? static_cast<std::uint16_t>(match.captured(1).toUInt()) : 0;
}

QByteArray connectionString(const QByteArray& database, std::uint16_t port, const QByteArray& user)
{
    // The values are appended unquoted, so database and user must be single words without spaces
    // or quotes.
    return serverString(port) + " dbname=" + database + " user=" + user;
}

QByteArray seatRole(int i)
{
    // Counts from 1: seat 0 is funk1 and seat 2 is funk3.
    return "funk" + QByteArray::number(i + 1);
}

// A failed connect does not throw. The failure stays in the connection's status, which run checks.
Connection::Connection(const QByteArray& database, std::uint16_t port, const QByteArray& user)
    : m_connection(PQconnectdb(connectionString(database, port, user).constData()))
{
}

Connection::~Connection()
{
    // PQfinish also frees the object of a connection that failed.
    PQfinish(m_connection);
}

QString Connection::run(const char* sql, const std::vector<QByteArray>& params)
{
    // Checked before anything is sent, so a connection that failed returns its libpq message on
    // every call.
    if (PQstatus(m_connection) != CONNECTION_OK)
        return QString::fromUtf8(PQerrorMessage(m_connection));
    // The pointers point into the caller's QByteArrays, which live until the call returns.
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.constData());
    // Without parameters, PQexec is used, and it accepts several statements in one string. With
    // parameters, the values go as text, their types are left to the server, and results come back
    // as text.
    PGresult* result = params.empty()
                           ? PQexec(m_connection, sql)
                           : PQexecParams(m_connection, sql, static_cast<int>(values.size()),
                                          nullptr, values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(result);
    QString error;
    // Cleared for each result so rows() never mixes results. After an error the rows stay empty
    // and value() is an empty string.
    m_rows.clear();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = QString::fromUtf8(PQresultErrorMessage(result));
    for (int row = 0; error.isEmpty() && row < PQntuples(result); ++row) {
        QStringList values;
        for (int column = 0; column < PQnfields(result); ++column)
            values.append(QString::fromUtf8(PQgetvalue(result, row, column)));
        m_rows.append(values);
    }
    // This is the first row, or an empty list when the result has no rows.
    m_row = m_rows.value(0);
    PQclear(result);
    return error;
}

qint64 Connection::nextNotification(int timeoutMs)
{
    // One deadline covers the whole loop, so repeated polls never wait longer than timeoutMs in
    // total.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Notifications already read are checked before waiting. Only the arrival counts: channel
        // and payload are freed unread, and the time is when this call saw it.
        if (PGnotify* notify = PQnotifies(m_connection)) {
            PQfreemem(notify);
            return nowNs();
        }
        // poll waits until the socket is readable, and PQconsumeInput then reads it so the next
        // pass can find the notification. A poll that times out returns 0, not a negative number,
        // so the loop goes on and hasExpired ends it. A poll error or a failed read returns 0 at
        // once.
        pollfd fd{PQsocket(m_connection), POLLIN, 0};
        if (deadline.hasExpired() ||
            ::poll(&fd, 1, static_cast<int>(deadline.remainingTime())) < 0 ||
            !PQconsumeInput(m_connection))
            return 0;
    }
}

void Connection::drain()
{
    // One read without waiting, then every queued notification is freed, so nextNotification only
    // reports later ones.
    PQconsumeInput(m_connection);
    while (PGnotify* notify = PQnotifies(m_connection))
        PQfreemem(notify);
}

double LoadAverage::now()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // The first field of /proc/loadavg is the one-minute average. The result is -1 when the file
    // cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readLine().split(' ').value(0).toDouble() : -1;
}

void LoadAverage::report(benchmark::State& state) const
{
    // m_start was read at construction; load_end is read now, at report time.
    state.counters["load_start"] = m_start;
    state.counters["load_end"] = now();
}

CompileJobs::CompileJobs(int count, const QString& command)
{
    // An empty command starts no jobs, and running() then gives 0.
    if (command.isEmpty())
        return;
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<QProcess>();
        job->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Output is discarded, while errors still reach the benchmark's stderr.
        job->setStandardOutputFile(QProcess::nullDevice());
        // A group of its own, so that the compiler it runs ends with it.
        job->setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        // Each job is a bash loop around the command. The death signal set above ends bash if the
        // benchmark dies without running the destructor.
        job->start(QStringLiteral("bash"),
                   {QStringLiteral("-c"), QStringLiteral("while :; do %1; done").arg(command)});
        // A job that fails to start is dropped, so there may be fewer than count jobs.
        if (job->waitForStarted())
            m_jobs.push_back(std::move(job));
    }
}

CompileJobs::~CompileJobs()
{
    // The negative pid signals the whole group made by setpgid, which includes the compiler. All
    // jobs are killed before any is waited for, so the waits overlap.
    for (const auto& job : m_jobs)
        ::kill(-static_cast<pid_t>(job->processId()), SIGKILL);
    for (const auto& job : m_jobs)
        job->waitForFinished(10000);
}

int CompileJobs::running() const
{
    // A job whose bash has exited is not counted.
    return static_cast<int>(std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& job) {
        return job->state() == QProcess::Running;
    }));
}

namespace
{

// The administrator at psql, for the README's SQL.
struct Administrator {
    QString exec(const QString& database, const QString& sql, const QString& user)
    {
        // Port 0 connects to the server directly, not through a proxy. The answer is the first
        // value, or the error prefixed with "ERROR: ".
        Connection connection(database.toUtf8(), 0, user.toUtf8());
        const QString error = connection.run(sql.toUtf8().constData());
        return error.isEmpty() ? connection.value() : QStringLiteral("ERROR: ") + error;
    }
};

// The password of every login of the benchmark's server, as PGPASSFILE holds it; the
// roles the README makes get it too.
QString password()
{
    // Reads the first line, whose last colon-separated field is the password. Only letters and
    // digits pass, because the word is put between quotes in ALTER ROLE. Anything else gives an
    // empty string, which freshDatabase reports.
    QFile file(qEnvironmentVariable("PGPASSFILE"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString word = QString::fromUtf8(file.readLine()).trimmed().section(QLatin1Char(':'), -1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]+$"));
    return plain.match(word).hasMatch() ? word : QString();
}

QString withPassword(Administrator& admin, const QString& role)
{
    const QString answer =
        admin.exec(QStringLiteral("postgres"),
                   QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(role, password()),
                   QStringLiteral("postgres"));
    // Only an error is passed on; a success gives an empty string.
    return answer.startsWith(QLatin1String("ERROR")) ? answer : QString();
}

} // namespace

QString freshDatabase(const char* name, int seats)
{
    // Both settings are checked before the server is touched.
    if (serverString().isEmpty())
        return QStringLiteral("SPRECHKLADDE_BENCH_SERVER is not set (run "
                              "bench/shared-benchmarks.sh)");
    if (password().isEmpty())
        return QStringLiteral("PGPASSFILE holds no password (run bench/shared-benchmarks.sh)");
    const QString database = QString::fromLatin1(name);
    Administrator admin;
    // WITH (FORCE) ends sessions still connected to the database from an earlier run. Each later
    // step runs only while error is empty.
    QString error =
        Connection("postgres").run(QByteArray("DROP DATABASE IF EXISTS ") + name + " WITH (FORCE)");
    if (error.isEmpty())
        error = readmeroles::createDatabase(admin, database);
    if (error.isEmpty())
        error = withPassword(admin, readmeroles::kOwner);
    if (!error.isEmpty())
        return error;
    try {
        // The owner's seat writes the layout at its first start.
        shared::Database::connect(shared::Settings::parse(QString::fromUtf8(
                                      connectionString(name, 0, readmeroles::kOwner.toUtf8()))))
            ->prepare();
    } catch (const journal::Error& e) {
        // A failure to write the layout arrives as journal::Error and is returned as its message.
        return e.message();
    }
    // Stops at the first failing seat. With 0 seats, no roles are made.
    for (int i = 0; i < seats && error.isEmpty(); ++i) {
        const QString role = QString::fromLatin1(seatRole(i));
        error = readmeroles::createSeatRole(admin, database, role);
        if (error.isEmpty())
            error = withPassword(admin, role);
    }
    return error;
}

SeatProcess::SeatProcess(const QStringList& arguments, const QByteArray& connection)
{
    // The driver's environment is copied so the seat finds the same server and password file. The
    // variable is removed for a single seat so it cannot inherit one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (connection.isEmpty())
        env.remove(QStringLiteral("SPRECHKLADDE_DATENBANK"));
    else
        env.insert(QStringLiteral("SPRECHKLADDE_DATENBANK"), QString::fromUtf8(connection));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The death signal ends the seat if the driver dies first.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Starts this same executable again; the arguments say what the process is.
    m_process.start(QCoreApplication::applicationFilePath(), arguments);
}

SeatProcess::~SeatProcess()
{
    // Standard input is closed first, and the seat gets 10 s to exit before it is killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void SeatProcess::send(const QByteArray& line)
{
    m_process.write(line + '\n');
    // Waits up to kWaitMs, so the line is in the pipe before the caller waits for the answer.
    m_process.waitForBytesWritten(kWaitMs);
}

QByteArray SeatProcess::next(const QByteArray& prefix, int timeoutMs)
{
    return next([&](const QByteArray& line) { return line.startsWith(prefix); }, timeoutMs);
}

QByteArray SeatProcess::next(const std::function<bool(const QByteArray&)>& match, int timeoutMs)
{
    // m_buffer holds output not yet split into lines. A partial line, and the lines after a match,
    // stay there for the next call.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (match(line))
                return line;
            // Passed-over notices are kept without their 7-character "notice " prefix. A notice
            // that matches is returned instead and not recorded.
            if (line.startsWith("notice "))
                m_notices.append(line.mid(7));
            if (line.startsWith("notice ") || line.startsWith("failed "))
                std::fprintf(stderr, "seat: %s\n", line.constData());
        }
        // Checked only after the buffer is drained, so lines an ended seat already wrote are still
        // matched.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return {};
        // waitForReadyRead also returns false on timeout. The loop then ends through the expired
        // deadline, and ends early only when the process has stopped.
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
    // If a prefix is listed twice, found can never reach the size of prefixes, so the call runs
    // until the deadline or the seat's end.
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
        // A line matching two prefixes fills the first unfilled one in list order. With "rows" and
        // "rows 5", the line "rows 5 9" fills "rows".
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
    // The trailing space keeps 1 from matching "rows 10 …". With rows 3, the line "rows 3 1234"
    // returns 1234.
    const QByteArray wanted = "rows " + QByteArray::number(rows) + ' ';
    const QByteArray line = next(wanted, timeoutMs);
    return line.isEmpty() ? 0 : line.mid(wanted.size()).toLongLong();
}

} // namespace sharedbench
