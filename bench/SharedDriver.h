// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the shared operation's benchmarks drive their seat processes and the server with. Every
// process of the benchmark is this one program: "--seat", "--window" and the others name what it
// is. Times are the system's monotonic clock, which all processes of the machine share.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <vector>

struct pg_conn;

namespace sharedbench
{

inline qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Writes one line to standard output at once: what a seat process tells the driver.
void say(const QByteArray& line);

constexpr int kWaitMs = 120000;

// The server as SPRECHKLADDE_BENCH_SERVER names it (a libpq string with host and port, without a
// database or a user); with `port`, the same server behind a proxy on that port.
QByteArray serverString(std::uint16_t port = 0);
// The server's own port.
std::uint16_t serverPort();
// As `user`; the superuser by default, which only the driver uses.
QByteArray connectionString(const QByteArray& database, std::uint16_t port = 0,
                            const QByteArray& user = "postgres");

// The login of seat `i` (from 0), a role of its own with the README's rights; several seats
// may share one.
QByteArray seatRole(int i);

// A connection of the driver's own, to make the databases and to look at what the seats did.
class Connection
{
public:
    explicit Connection(const QByteArray& database, std::uint16_t port = 0,
                        const QByteArray& user = "postgres");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Empty on success, else the server's complaint.
    QString run(const char* sql, const std::vector<QByteArray>& params = {});
    // The first value of the last result, and the whole first row.
    QString value() const { return m_row.value(0); }
    QStringList row() const { return m_row; }
    // Every row of the last result.
    const QList<QStringList>& rows() const { return m_rows; }

    // Waits for the next notification; returns when it came, or 0 after `timeoutMs`.
    qint64 nextNotification(int timeoutMs);
    // Forgets notifications that have come so far.
    void drain();

private:
    pg_conn* m_connection;
    QStringList m_row;
    QList<QStringList> m_rows;
};

// The machine's load average over the last minute, as it was when this was made and when it
// is reported: counters "load_start" and "load_end".
class LoadAverage
{
public:
    LoadAverage() : m_start(now()) {}
    static double now();
    void report(benchmark::State& state) const;

private:
    double m_start;
};

// `count` compile jobs of SPRECHKLADDE_BENCH_COMPILE (a shell command that compiles one file of
// the program) running beside the benchmark, each over and over, until this is destroyed.
class CompileJobs
{
public:
    CompileJobs(int count, const QString& command);
    ~CompileJobs();
    CompileJobs(const CompileJobs&) = delete;
    CompileJobs& operator=(const CompileJobs&) = delete;
    int running() const;

private:
    std::vector<std::unique_ptr<QProcess>> m_jobs;
};

// A fresh database for one benchmark, set up as the README tells the administrator: owned by
// the ordinary role einsatzleitung, the layout written by that login as its seat writes it, and
// the logins of seats 0 .. `seats` - 1 (seatRole) with the README's rights and no more. Empty
// on success. The names are the program's own, never input.
QString freshDatabase(const char* name, int seats);

// One process of this program and what it has said.
class SeatProcess
{
public:
    // `connection`: the shared operation it joins (SPRECHKLADDE_DATENBANK); none for a single
    // seat.
    SeatProcess(const QStringList& arguments, const QByteArray& connection);
    ~SeatProcess();
    SeatProcess(const SeatProcess&) = delete;
    SeatProcess& operator=(const SeatProcess&) = delete;

    void send(const QByteArray& line);

    // The next line that starts with `prefix`, or an empty one when the seat ended or the time
    // is up. Lines before it are passed over.
    QByteArray next(const QByteArray& prefix, int timeoutMs = kWaitMs);
    QByteArray next(const std::function<bool(const QByteArray&)>& match, int timeoutMs);
    // The first line after this call for each of the prefixes, whatever their order; those
    // missing when the seat ended or the time was up are left out.
    std::map<QByteArray, QByteArray> collect(const QList<QByteArray>& prefixes,
                                             int timeoutMs = kWaitMs);
    // Waits for the report that the radio log holds `rows` rows; returns when the seat had
    // them, or 0.
    qint64 rowsAt(int rows, int timeoutMs = kWaitMs);
    // What the seat told the operator among the lines passed over so far.
    const QList<QByteArray>& notices() const { return m_notices; }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QList<QByteArray> m_notices;
};

// The last field of a line, a time or a number.
inline qint64 lastNumber(const QByteArray& line)
{
    return line.mid(line.lastIndexOf(' ') + 1).toLongLong();
}

} // namespace sharedbench
