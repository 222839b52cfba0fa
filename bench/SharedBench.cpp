// SPDX-License-Identifier: GPL-3.0-or-later
// The shared operation on a real server, three seats, each a process of its own running the
// operation, its durable record and the link as the window holds them. The same program is the
// seat: started with "--seat FOLDER" it reads commands on standard input and reports what it
// did on standard output, stamped with the system's monotonic clock, which all processes of the
// machine share. The server comes from SPRECHKLADDE_BENCH_SERVER, a libpq connection string
// without a database (bench/shared-benchmarks.sh starts one).

#include "BenchSupport.h"
#include "journal/Error.h"
#include "journal/Operation.h"
#include "journal/RadioLog.h"
#include "journal/Stamps.h"
#include "shared/Command.h"
#include "shared/Link.h"
#include "store/CommandScope.h"
#include "store/Recording.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// ---- The seat ---------------------------------------------------------------------------

void say(const QByteArray& line)
{
    const QByteArray bytes = line + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

class Seat : public QObject
{
public:
    explicit Seat(const QString& folder) : m_recording(folder + QStringLiteral("/record"))
    {
        m_operation.setField(journal::Operation::Field::Date, journal::dateStamp());
        m_operation.setField(journal::Operation::Field::Time, journal::timeStamp());
        m_recording.attach(m_operation);
        const auto settings =
            shared::Settings::fromEnvironment(QProcessEnvironment::systemEnvironment());
        if (!settings)
            throw journal::Error(QStringLiteral("SPRECHKLADDE_DATENBANK is not set"));
        m_link = std::make_unique<shared::Link>(*settings, folder, m_operation, this);
        // As the window: every change the link makes is one transaction of the record.
        m_link->setBatchRunner([this](const std::function<void()>& change) {
            store::CommandScope scope(m_recording);
            change();
        });
        connect(m_link.get(), &shared::Link::applied, this, &Seat::report);
        connect(m_link.get(), &shared::Link::notice, this,
                [](const QString& text) { say("notice " + text.toUtf8()); });
        m_link->start({});
        m_burst.setInterval(0);
        connect(&m_burst, &QTimer::timeout, this, &Seat::burstOne);
    }

    void command(const QByteArray& line)
    {
        const QList<QByteArray> f = line.split('\t');
        if (f.value(0) == "enter") {
            say("t0 " + QByteArray::number(nowNs()));
            enter(QString::fromUtf8(f.value(1)));
            report();
        } else if (f.value(0) == "burst") {
            // One message after the other as fast as the seat can, with the event loop, and so
            // the other seats' news, running in between.
            m_burstPrefix = QString::fromUtf8(f.value(1));
            m_burstLeft = f.value(2).toInt();
            m_burstNext = 0;
            m_burst.start();
        } else if (f.value(0) == "dump") {
            QSaveFile file(QString::fromUtf8(f.value(1)));
            if (file.open(QIODevice::WriteOnly)) {
                const journal::JournalTable& log = m_operation.radioLog();
                for (int row = 0; row < log.count(); ++row)
                    file.write(((QStringList{log.caption(row)} + log.row(row).subItems).join('\t') +
                                QLatin1Char('\n'))
                                   .toUtf8());
                file.commit();
            }
            say("dumped");
        }
    }

private:
    void enter(const QString& text)
    {
        store::CommandScope scope(m_recording);
        m_link->submit(journal::command::RadioMessage{
            journal::timeStamp(), QStringLiteral("Spruch"), QStringLiteral("2m"), text});
    }
    void burstOne()
    {
        if (m_burstLeft == 0) {
            m_burst.stop();
            say("burst-done");
            return;
        }
        enter(m_burstPrefix + QString::number(m_burstNext++));
        --m_burstLeft;
        report();
    }
    void report()
    {
        const int rows = m_operation.radioLog().count();
        if (rows != m_reported)
            say("rows " + QByteArray::number(rows) + ' ' + QByteArray::number(nowNs()));
        m_reported = rows;
    }

    journal::Operation m_operation;
    store::Recording m_recording;
    std::unique_ptr<shared::Link> m_link;
    QTimer m_burst;
    QString m_burstPrefix;
    int m_burstLeft = 0;
    int m_burstNext = 0;
    int m_reported = -1;
};

int runSeat(QCoreApplication& app, const QString& folder)
{
    std::unique_ptr<Seat> seat;
    try {
        seat = std::make_unique<Seat>(folder);
    } catch (const journal::Error& e) {
        say("failed " + e.message().toUtf8());
        return 1;
    }
    say("ready");
    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        input.append(buffer, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            seat->command(line);
        }
    });
    return app.exec();
}

// ---- The driver -------------------------------------------------------------------------

constexpr int kWaitMs = 120000;

QByteArray serverString()
{
    return qgetenv("SPRECHKLADDE_BENCH_SERVER");
}

// A connection of the driver's own, to make the databases and to hear the seats' commits.
class Connection
{
public:
    explicit Connection(const QByteArray& database)
        : m_connection(PQconnectdb((serverString() + " dbname=" + database).constData()))
    {
    }
    ~Connection() { PQfinish(m_connection); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Empty on success, else the server's complaint.
    QString run(const char* sql)
    {
        if (PQstatus(m_connection) != CONNECTION_OK)
            return QString::fromUtf8(PQerrorMessage(m_connection));
        PGresult* result = PQexec(m_connection, sql);
        const auto status = PQresultStatus(result);
        QString error;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(result));
        else if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            m_value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        PQclear(result);
        return error;
    }
    QString value() const { return m_value; }

    // Waits for the next notification; returns when it came, or 0 after `timeoutMs`.
    qint64 nextNotification(int timeoutMs)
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
    // Forgets notifications that have come so far.
    void drain()
    {
        PQconsumeInput(m_connection);
        while (PGnotify* notify = PQnotifies(m_connection))
            PQfreemem(notify);
    }

private:
    PGconn* m_connection;
    QString m_value;
};

// A fresh database for one benchmark. The names are the program's own, never input.
QString freshDatabase(const char* name)
{
    Connection admin("postgres");
    QString error = admin.run(QByteArray("DROP DATABASE IF EXISTS ") + name + " WITH (FORCE)");
    if (error.isEmpty())
        error = admin.run(QByteArray("CREATE DATABASE ") + name);
    return error;
}

// One seat process and what it has said.
class SeatProcess
{
public:
    SeatProcess(const QString& folder, const QByteArray& database)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SPRECHKLADDE_DATENBANK"),
                   QString::fromUtf8(serverString() + " dbname=" + database));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--seat"), folder});
    }
    ~SeatProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void send(const QByteArray& line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(kWaitMs);
    }

    // The next line that starts with `prefix`, or an empty one when the seat ended or the time
    // is up. Lines before it are passed over.
    QByteArray next(const QByteArray& prefix, int timeoutMs = kWaitMs)
    {
        return next([&](const QByteArray& line) { return line.startsWith(prefix); }, timeoutMs);
    }
    QByteArray next(const std::function<bool(const QByteArray&)>& match, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                if (match(line))
                    return line;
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
    // Waits for the report that the radio log holds `rows` rows; returns when the seat had
    // them, or 0.
    qint64 rowsAt(int rows, int timeoutMs = kWaitMs)
    {
        const QByteArray wanted = "rows " + QByteArray::number(rows) + ' ';
        const QByteArray line = next(wanted, timeoutMs);
        return line.isEmpty() ? 0 : line.mid(wanted.size()).toLongLong();
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};

// Three joined seats on a fresh database.
struct Seats {
    QTemporaryDir folder;
    std::vector<std::unique_ptr<SeatProcess>> seats;

    // Empty on success.
    QString start(const char* database, int count)
    {
        if (serverString().isEmpty())
            return QStringLiteral("SPRECHKLADDE_BENCH_SERVER is not set (run "
                                  "bench/shared-benchmarks.sh)");
        const QString error = freshDatabase(database);
        if (!error.isEmpty())
            return error;
        for (int i = 0; i < count; ++i) {
            seats.push_back(std::make_unique<SeatProcess>(folder.filePath(QString::number(i)),
                                                          QByteArray(database)));
            if (seats.back()->next("ready").isEmpty())
                return QStringLiteral("seat %1 did not join").arg(i);
        }
        return {};
    }
};

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// One message entered at the first of three joined seats, one after the other: until the
// server has committed it (the commit's notification reaches a listening connection), and
// until both other seats have applied it to their operation and their record.
void BM_SharedEntry(benchmark::State& state)
{
    Seats seats;
    const QString error = seats.start("sprechkladde_bench_entry", 3);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    Connection listener("sprechkladde_bench_entry");
    if (const QString e = listener.run("LISTEN sprechkladde"); !e.isEmpty()) {
        state.SkipWithError(e.toUtf8().constData());
        return;
    }
    const int samples = static_cast<int>(state.range(0));
    constexpr int kWarmUp = 10;
    bench::Samples commit;
    bench::Samples shown;
    int rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < kWarmUp + samples; ++i) {
            listener.drain();
            seats.seats[0]->send("enter\tMeldung " + QByteArray::number(i));
            const QByteArray start = seats.seats[0]->next("t0 ");
            const qint64 committed = listener.nextNotification(kWaitMs);
            ++rows;
            const qint64 own = seats.seats[0]->rowsAt(rows);
            const qint64 first = seats.seats[1]->rowsAt(rows);
            const qint64 second = seats.seats[2]->rowsAt(rows);
            if (start.isEmpty() || !committed || !own || !first || !second) {
                state.SkipWithError("a seat or the server stopped answering");
                return;
            }
            const qint64 t0 = start.mid(3).toLongLong();
            if (i < kWarmUp)
                continue;
            commit.add(std::chrono::nanoseconds(committed - t0));
            shown.add(std::chrono::nanoseconds(std::max(first, second) - t0));
        }
        state.SetIterationTime(0.001 * commit.median());
    }
    commit.report(state, "commit_");
    shown.report(state, "shown_");
    state.counters["samples"] = samples;
}
BENCHMARK(BM_SharedEntry)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Three seats enter `range(0)` messages each at once, as fast as they can. Checked afterwards:
// every seat holds 3 × n rows numbered 1..3n, every message once, and all hold the same log.
void BM_SharedThreeSeats(benchmark::State& state)
{
    const int each = static_cast<int>(state.range(0));
    constexpr int kSeats = 3;
    const int total = each * kSeats;
    Seats seats;
    const QString error = seats.start("sprechkladde_bench_burst", kSeats);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::vector<QByteArray> logs;
    double elapsed = 0;
    std::vector<double> perSeat;
    for (auto _ : state) {
        const qint64 start = nowNs();
        for (int s = 0; s < kSeats; ++s)
            seats.seats[s]->send("burst\tPlatz " + QByteArray::number(s) + " Meldung \t" +
                                 QByteArray::number(each));
        qint64 last = 0;
        for (int s = 0; s < kSeats; ++s) {
            // Its own burst may end before or after the others' rows have come in.
            const QByteArray all = "rows " + QByteArray::number(total) + ' ';
            qint64 done = 0;
            bool ownDone = false;
            while (!done || !ownDone) {
                const QByteArray line = seats.seats[s]->next(
                    [&](const QByteArray& l) { return l.startsWith(all) || l == "burst-done"; },
                    600000);
                if (line.isEmpty()) {
                    state.SkipWithError("a seat did not reach every row");
                    return;
                }
                if (line == "burst-done")
                    ownDone = true;
                else
                    done = line.mid(all.size()).toLongLong();
            }
            perSeat.push_back(ms(done - start));
            last = std::max(last, done);
        }
        elapsed = ms(last - start);
        state.SetIterationTime(elapsed / 1000);
        for (int s = 0; s < kSeats; ++s) {
            const QString path = seats.folder.filePath(QStringLiteral("log-%1").arg(s));
            seats.seats[s]->send("dump\t" + path.toUtf8());
            QFile file(path);
            if (seats.seats[s]->next("dumped").isEmpty() || !file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("a seat did not write its log");
                return;
            }
            logs.push_back(file.readAll());
        }
    }

    // Numbers 1..n in order and every message once, read from the first seat's log.
    const QList<QByteArray> lines = logs[0].split('\n');
    bool numbers = lines.size() == total + 1 && lines.back().isEmpty();
    QSet<QByteArray> texts;
    for (int row = 0; numbers && row < total; ++row) {
        const QList<QByteArray> fields = lines[row].split('\t');
        numbers = fields.value(0) == QByteArray::number(row + 1);
        texts.insert(fields.value(4));
    }
    bool everyMessage = texts.size() == total;
    for (int s = 0; s < kSeats && everyMessage; ++s) {
        for (int i = 0; i < each && everyMessage; ++i)
            everyMessage = texts.contains("Platz " + QByteArray::number(s) + " Meldung " +
                                          QByteArray::number(i));
    }
    bool same = true;
    for (const QByteArray& log : logs)
        same = same && log == logs[0];
    Connection check("sprechkladde_bench_burst");
    const QString counted =
        check.run(QStringLiteral("SELECT count(*) FROM sprechkladde_command WHERE kind = %1")
                      .arg(journal::encode(journal::command::RadioMessage{}).kind)
                      .toUtf8()
                      .constData());
    state.counters["rows"] = lines.size() - 1;
    state.counters["server_rows"] = counted.isEmpty() ? check.value().toDouble() : -1;
    state.counters["numbers_ok"] = numbers;
    state.counters["every_message_once"] = everyMessage;
    state.counters["same_everywhere"] = same;
    // Until a seat held all rows: its own and the others'.
    std::sort(perSeat.begin(), perSeat.end());
    state.counters["seat_median_ms"] = perSeat[perSeat.size() / 2];
    state.counters["seat_slowest_ms"] = elapsed;
    state.counters["messages_per_s"] = total / (elapsed / 1000);
}
BENCHMARK(BM_SharedThreeSeats)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--seat"))
        return runSeat(app, args[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
