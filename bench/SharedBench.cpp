// SPDX-License-Identifier: GPL-3.0-or-later
// The shared operation on a real server, seats each a process of its own running the
// operation, its durable record and the link as the window holds them. The same program is the
// seat: started with "--seat FOLDER" it reads commands on standard input and reports what it
// did on standard output, stamped with the system's monotonic clock, which all processes of the
// machine share. The server comes from SPRECHKLADDE_BENCH_SERVER, a libpq connection string
// without a database (bench/shared-benchmarks.sh starts one). The window's figures are in
// SharedWindowBench.cpp.

#include "BenchSupport.h"
#include "DelayProxy.h"
#include "journal/Error.h"
#include "journal/Operation.h"
#include "journal/RadioLog.h"
#include "journal/Stamps.h"
#include "ReadmeRoles.h"
#include "shared/Command.h"
#include "shared/Database.h"
#include "shared/Link.h"
#include "SharedDriver.h"
#include "SharedWindowBench.h"
#include "store/CommandScope.h"
#include "store/Recording.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>
#include <unistd.h>

namespace
{

using namespace sharedbench;

// ---- The seat ---------------------------------------------------------------------------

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
        m_link->setServerBatchRunner([this](const std::function<void()>& change) {
            m_recording.commitWithoutWaiting();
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
            // the other seats' news, running in between. Quiet meanwhile: it only says when it
            // holds `total` rows, so that the driver's reading paces nothing.
            m_burstPrefix = QString::fromUtf8(f.value(1));
            m_burstLeft = f.value(2).toInt();
            m_burstNext = 0;
            m_quietUntil = f.value(3).toInt();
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
        } else if (f.value(0) == "times") {
            // When each own message was entered, and when each row came to this seat.
            QSaveFile file(QString::fromUtf8(f.value(1)));
            if (file.open(QIODevice::WriteOnly)) {
                for (const auto& [text, at] : m_entered)
                    file.write("entered\t" + text.toUtf8() + '\t' + QByteArray::number(at) + '\n');
                const journal::JournalTable& log = m_operation.radioLog();
                for (int row = 0; row < log.count() && row < int(m_arrived.size()); ++row)
                    file.write("row\t" + log.subItem(row, 3).toUtf8() + '\t' +
                               QByteArray::number(m_arrived[std::size_t(row)]) + '\n');
                file.commit();
            }
            say("timed");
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
        const QString text = m_burstPrefix + QString::number(m_burstNext++);
        m_entered.emplace_back(text, nowNs());
        enter(text);
        --m_burstLeft;
        report();
    }
    void report()
    {
        const int rows = m_operation.radioLog().count();
        const qint64 now = nowNs();
        if (rows < int(m_arrived.size()))
            m_arrived.resize(std::size_t(rows));
        while (int(m_arrived.size()) < rows)
            m_arrived.push_back(now);
        if (m_quietUntil > 0) {
            if (rows >= m_quietUntil) {
                say("all " + QByteArray::number(now));
                m_quietUntil = 0;
                m_reported = rows;
            }
            return;
        }
        if (rows != m_reported)
            say("rows " + QByteArray::number(rows) + ' ' + QByteArray::number(now));
        m_reported = rows;
    }

    journal::Operation m_operation;
    store::Recording m_recording;
    std::unique_ptr<shared::Link> m_link;
    QTimer m_burst;
    QString m_burstPrefix;
    int m_burstLeft = 0;
    int m_burstNext = 0;
    int m_quietUntil = 0;
    int m_reported = -1;
    std::vector<std::pair<QString, qint64>> m_entered;
    std::vector<qint64> m_arrived;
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

// Seats joined to a fresh database, through a proxy on `port` when given.
struct Seats {
    QTemporaryDir folder;
    std::vector<std::unique_ptr<SeatProcess>> seats;

    // Empty on success.
    QString start(const char* database, int count, std::uint16_t port = 0)
    {
        const QString error = freshDatabase(database, count);
        if (!error.isEmpty())
            return error;
        for (int i = 0; i < count; ++i) {
            seats.push_back(std::make_unique<SeatProcess>(
                QStringList{QStringLiteral("--seat"), folder.filePath(QString::number(i))},
                connectionString(database, port, seatRole(i))));
            if (seats.back()->next("ready").isEmpty())
                return QStringLiteral("seat %1 did not join").arg(i);
        }
        return {};
    }
};

// The wall clock in nanoseconds, the clock of the server's commit stamps.
qint64 wallNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When the server committed each radio message, in server order (track_commit_timestamp), on
// the monotonic clock of the seats' stamps; `wallOffset`: the wall clock less the monotonic one.
// Empty when the server cannot tell.
std::vector<qint64> commitStamps(const QByteArray& database, qint64 wallOffset)
{
    Connection check(database);
    const QString failed =
        check.run(QStringLiteral("SELECT (extract(epoch FROM pg_xact_commit_timestamp(xmin)) * "
                                 "1e6)::bigint FROM sprechkladde_command WHERE kind = %1 "
                                 "ORDER BY seq")
                      .arg(journal::encode(journal::command::RadioMessage{}).kind)
                      .toUtf8()
                      .constData());
    std::vector<qint64> stamps;
    for (const QStringList& row : check.rows()) {
        if (!failed.isEmpty() || row.value(0).isEmpty())
            return {};
        stamps.push_back(row.value(0).toLongLong() * 1000 - wallOffset);
    }
    return stamps;
}

// One message entered at the first of three joined seats, one after the other: until the
// server has committed it (the commit's notification reaches a listening connection), and
// until both other seats have applied it to their operation and their record; and from the
// server's commit (its stamp) until each other seat has.
void BM_SharedEntry(benchmark::State& state)
{
    const LoadAverage load;
    const qint64 wallOffset = wallNs() - nowNs();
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
    // When each message reached the two other seats, warm-up included.
    std::vector<std::pair<qint64, qint64>> reached;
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
            reached.emplace_back(first, second);
            if (i < kWarmUp)
                continue;
            commit.add(std::chrono::nanoseconds(committed - t0));
            shown.add(std::chrono::nanoseconds(std::max(first, second) - t0));
        }
        state.SetIterationTime(0.001 * commit.median());
    }
    const std::vector<qint64> committed = commitStamps("sprechkladde_bench_entry", wallOffset);
    if (committed.size() != reached.size()) {
        state.SkipWithError("the server has no commit stamp of every message");
        return;
    }
    bench::Samples fromCommit;
    for (std::size_t i = kWarmUp; i < committed.size(); ++i) {
        fromCommit.add(std::chrono::nanoseconds(reached[i].first - committed[i]));
        fromCommit.add(std::chrono::nanoseconds(reached[i].second - committed[i]));
    }
    commit.report(state, "commit_");
    shown.report(state, "shown_");
    fromCommit.report(state, "from_commit_");
    state.counters["samples"] = samples;
    load.report(state);
}
BENCHMARK(BM_SharedEntry)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The round trip of a statement on this path to the server, median of 21.
double roundTripMs(const QByteArray& database, std::uint16_t port)
{
    Connection connection(database, port);
    bench::Samples trips;
    for (int i = 0; i < 21; ++i) {
        const auto start = bench::Samples::Clock::now();
        if (!connection.run("SELECT 1").isEmpty())
            return -1;
        trips.add(bench::Samples::Clock::now() - start);
    }
    return trips.median();
}

// How many compile jobs run beside a benchmark that asks for them: SPRECHKLADDE_BENCH_JOBS, else
// one for each core.
int compileJobs()
{
    const int set = qEnvironmentVariableIntValue("SPRECHKLADDE_BENCH_JOBS");
    return set > 0 ? set : static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
}

// `range(0)` seats enter `range(1)` messages each at once, as fast as they can, each talking to
// the server through a line that adds `range(2)` ms each way (none at 0), with compileJobs()
// compile jobs running beside them when `range(3)` is 1. Timed: from the start until the server
// has committed the last message (its commit stamp), and until each seat holds every row; for
// each message, from its entry until the server committed it and until it was shown at every
// other seat, and from the server's commit until it was shown at each other seat. Checked
// afterwards: every seat holds all rows, numbered 1..n, every message once, and all hold the
// same log.
void BM_SharedSeats(benchmark::State& state)
{
    const int kSeats = static_cast<int>(state.range(0));
    const int each = static_cast<int>(state.range(1));
    const auto delay = std::chrono::milliseconds(state.range(2));
    const bool loaded = state.range(3) == 1;
    const int total = each * kSeats;
    const QByteArray database = "sprechkladde_bench_seats_" + QByteArray::number(kSeats) + '_' +
                                QByteArray::number(delay.count()) + '_' +
                                QByteArray::number(state.range(3));
    std::unique_ptr<CompileJobs> jobs;
    if (loaded) {
        jobs = std::make_unique<CompileJobs>(compileJobs(),
                                             qEnvironmentVariable("SPRECHKLADDE_BENCH_COMPILE"));
        if (jobs->running() != compileJobs()) {
            state.SkipWithError("the compile jobs did not start (SPRECHKLADDE_BENCH_COMPILE)");
            return;
        }
        // Under way before the seats start.
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    const LoadAverage load;
    std::unique_ptr<bench::DelayProxy> proxy;
    if (delay.count() > 0) {
        proxy = std::make_unique<bench::DelayProxy>(serverPort(), delay);
        if (!proxy->error().isEmpty()) {
            state.SkipWithError(proxy->error().toUtf8().constData());
            return;
        }
    }
    const std::uint16_t port = proxy ? proxy->port() : 0;
    Seats seats;
    const QString error = seats.start(database.constData(), kSeats, port);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    state.counters["round_trip_ms"] = roundTripMs(database, port);
    std::vector<QByteArray> logs;
    std::vector<QByteArray> times;
    double elapsed = 0;
    std::vector<double> perSeat;
    qint64 start = 0;
    qint64 wallStart = 0;
    for (auto _ : state) {
        start = nowNs();
        wallStart = wallNs();
        for (int s = 0; s < kSeats; ++s)
            seats.seats[std::size_t(s)]->send("burst\tPlatz " + QByteArray::number(s) +
                                              " Meldung \t" + QByteArray::number(each) + '\t' +
                                              QByteArray::number(total));
        // Every seat's output is read in turn while they run: a seat whose notices filled its
        // pipe would wait for the driver, and the others for its messages. Its own burst may end
        // before or after the others' rows have come in.
        std::vector<std::map<QByteArray, QByteArray>> said(seats.seats.size());
        const QDeadlineTimer deadline(600000);
        for (bool waiting = true; waiting && !deadline.hasExpired();) {
            waiting = false;
            for (std::size_t s = 0; s < seats.seats.size(); ++s) {
                QList<QByteArray> missing;
                for (const char* prefix : {"all ", "burst-done"}) {
                    if (!said[s].count(prefix))
                        missing.append(prefix);
                }
                if (missing.isEmpty())
                    continue;
                said[s].merge(seats.seats[s]->collect(missing, 20));
                waiting = waiting || said[s].size() != 2;
            }
        }
        qint64 last = 0;
        for (const auto& seat : said) {
            if (seat.size() != 2) {
                state.SkipWithError("a seat did not reach every row");
                return;
            }
            const qint64 done = lastNumber(seat.at("all "));
            perSeat.push_back(ms(done - start));
            last = std::max(last, done);
        }
        elapsed = ms(last - start);
        state.SetIterationTime(elapsed / 1000);
        for (std::size_t s = 0; s < seats.seats.size(); ++s) {
            const QString logPath = seats.folder.filePath(QStringLiteral("log-%1").arg(s));
            const QString timesPath = seats.folder.filePath(QStringLiteral("times-%1").arg(s));
            seats.seats[s]->send("dump\t" + logPath.toUtf8());
            seats.seats[s]->send("times\t" + timesPath.toUtf8());
            QFile log(logPath);
            QFile timed(timesPath);
            if (seats.seats[s]->next("dumped").isEmpty() ||
                seats.seats[s]->next("timed").isEmpty() || !log.open(QIODevice::ReadOnly) ||
                !timed.open(QIODevice::ReadOnly)) {
                state.SkipWithError("a seat did not write its log");
                return;
            }
            logs.push_back(log.readAll());
            times.push_back(timed.readAll());
        }
    }

    // Numbers 1..n in order and every message once, read from the first seat's log.
    const QList<QByteArray> lines = logs[0].split('\n');
    bool numbers = lines.size() == total + 1 && lines.back().isEmpty();
    QSet<QByteArray> texts;
    std::vector<QByteArray> inOrder;
    for (int row = 0; numbers && row < total; ++row) {
        const QList<QByteArray> fields = lines[row].split('\t');
        numbers = fields.value(0) == QByteArray::number(row + 1);
        texts.insert(fields.value(4));
        inOrder.push_back(fields.value(4));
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

    // When each message was entered, and when it reached each seat.
    QHash<QByteArray, qint64> entered;
    std::vector<QHash<QByteArray, qint64>> arrived(times.size());
    for (std::size_t s = 0; s < times.size(); ++s) {
        for (const QByteArray& line : times[s].split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            if (f.value(0) == "entered")
                entered.insert(f.value(1), f.value(2).toLongLong());
            else if (f.value(0) == "row")
                arrived[s].insert(f.value(1), f.value(2).toLongLong());
        }
    }
    bench::Samples shown;
    bool timedAll = entered.size() == total;
    for (int s = 0; s < kSeats && timedAll; ++s) {
        for (int i = 0; i < each && timedAll; ++i) {
            const QByteArray text =
                "Platz " + QByteArray::number(s) + " Meldung " + QByteArray::number(i);
            qint64 everywhere = 0;
            for (int other = 0; other < kSeats; ++other) {
                if (other == s)
                    continue;
                const auto at = arrived[std::size_t(other)].constFind(text);
                timedAll = at != arrived[std::size_t(other)].cend();
                if (!timedAll)
                    break;
                everywhere = std::max(everywhere, *at);
            }
            if (timedAll)
                shown.add(std::chrono::nanoseconds(everywhere - entered.value(text)));
        }
    }

    // The server's commit stamps, in server order, which is the order of the log; the wall
    // clock is moved onto the monotonic one by the offset at the start.
    const std::vector<qint64> stamps = commitStamps(database, wallStart - start);
    bench::Samples committed;
    bench::Samples fromCommit;
    qint64 lastCommit = 0;
    if (int(stamps.size()) == total && int(inOrder.size()) == total) {
        for (int row = 0; row < total; ++row) {
            const qint64 at = stamps[std::size_t(row)];
            const QByteArray& text = inOrder[std::size_t(row)];
            lastCommit = std::max(lastCommit, at);
            committed.add(std::chrono::nanoseconds(at - entered.value(text)));
            // At every seat but the one that entered it.
            const int own = text.mid(6, text.indexOf(' ', 6) - 6).toInt();
            for (int other = 0; other < kSeats; ++other) {
                const auto reached = arrived[std::size_t(other)].constFind(text);
                if (other != own && reached != arrived[std::size_t(other)].cend())
                    fromCommit.add(std::chrono::nanoseconds(*reached - at));
            }
        }
    }
    // A seat that found the server away meanwhile went on alone for a while; what else the seats
    // said (numbers given anew) is not counted.
    int notices = 0;
    for (const auto& seat : seats.seats)
        notices += int(std::count_if(
            seat->notices().begin(), seat->notices().end(),
            [](const QByteArray& notice) { return notice.contains("allein weiter"); }));
    state.counters["notices"] = notices;
    state.counters["rows"] = lines.size() - 1;
    state.counters["server_rows"] = double(stamps.size());
    state.counters["numbers_ok"] = numbers;
    state.counters["every_message_once"] = everyMessage;
    state.counters["same_everywhere"] = same;
    state.counters["timed_every_message"] = timedAll;
    // Until a seat held all rows: its own and the others'.
    std::sort(perSeat.begin(), perSeat.end());
    state.counters["seat_median_ms"] = perSeat[perSeat.size() / 2];
    state.counters["seat_slowest_ms"] = elapsed;
    state.counters["messages_per_s"] = total / (elapsed / 1000);
    state.counters["committed_per_s"] = lastCommit ? total / (ms(lastCommit - start) / 1000) : -1;
    shown.report(state, "shown_");
    committed.report(state, "commit_");
    fromCommit.report(state, "from_commit_");
    state.counters["compile_jobs"] = jobs ? jobs->running() : 0;
    load.report(state);
}
BENCHMARK(BM_SharedSeats)
    ->Args({3, 1000, 0, 0})
    ->Args({10, 200, 0, 0})
    ->Args({10, 200, 0, 1})
    ->Args({10, 50, 20, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A text as one element of an array literal.
QByteArray arrayOfOne(const QByteArray& item)
{
    QByteArray quoted = item;
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return "{\"" + quoted + "\"}";
}

// The seats' append as the layout wrote it, and beside it the same function under another name
// with the proof neither made nor checked, which the benchmark writes as the owner. Empty on
// success.
QString writeAppendWithoutProof(const QByteArray& database)
{
    Connection owner(database, 0, readmeroles::kOwner.toUtf8());
    if (const QString e = owner.run("SELECT pg_get_functiondef('sprechkladde_append(bigint, "
                                    "bigint[], integer[], text[], text[])'::regprocedure)");
        !e.isEmpty())
        return e;
    QString definition = owner.value();
    static const QRegularExpression proof(
        QStringLiteral("v_mac := sprechkladde_mac\\(.*?ERRCODE = 'SK008'; END IF;"),
        QRegularExpression::DotMatchesEverythingOption);
    const qsizetype before = definition.size();
    definition.replace(proof, QStringLiteral("v_mac := NULL;"));
    definition.replace(QStringLiteral("sprechkladde_append("),
                       QStringLiteral("sprechkladde_append_without_proof("));
    if (definition.size() == before || definition.contains(QLatin1String("sprechkladde_mac")))
        return QStringLiteral("the append's check of the proof was not found");
    for (const QString& sql :
         {definition,
          QStringLiteral("REVOKE ALL ON FUNCTION sprechkladde_append_without_proof(bigint, "
                         "bigint[], integer[], text[], text[]) FROM PUBLIC"),
          QStringLiteral("GRANT EXECUTE ON FUNCTION sprechkladde_append_without_proof(bigint, "
                         "bigint[], integer[], text[], text[]) TO %1")
              .arg(QString::fromLatin1(seatRole(0)))}) {
        if (const QString e = owner.run(sql.toUtf8().constData()); !e.isEmpty())
            return e;
    }
    return {};
}

// One append of one radio message at a seat's session, the round trip of the statement: with
// the seat's proof, made here and checked by the server, against the same append without it,
// `range(0)` of each in turn. `range(1)` 0: the session's commits do not wait for the disk, so
// that only the work of the two shows.
void BM_SharedAppendProof(benchmark::State& state)
{
    const int rounds = static_cast<int>(state.range(0));
    const bool durable = state.range(1) == 1;
    const QByteArray database = "sprechkladde_bench_append_" + QByteArray::number(state.range(1));
    const LoadAverage load;
    QString error = freshDatabase(database.constData(), 1);
    if (error.isEmpty())
        error = writeAppendWithoutProof(database);
    Connection seat(database, 0, seatRole(0));
    const QString name = QStringLiteral("bank-platz");
    const QByteArray key(32, 'p');
    if (error.isEmpty())
        error = seat.run("SELECT operation FROM sprechkladde_join($1, $2, $3, $4)",
                         {name.toUtf8(), journal::dateStamp().toUtf8(),
                          journal::timeStamp().toUtf8(), key.toHex()});
    const QByteArray operation = seat.value().toUtf8();
    if (error.isEmpty() && !durable)
        error = seat.run("SET synchronous_commit = off");
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    constexpr int kWarmUp = 20;
    bench::Samples proven, unproven;
    qint64 localId = 0;
    const auto append = [&](bool withProof) {
        const journal::EncodedCommand encoded = journal::encode(journal::command::RadioMessage{
            journal::timeStamp(), QStringLiteral("Spruch"), QStringLiteral("2m"),
            QStringLiteral("Meldung %1").arg(localId + 1)});
        const auto start = bench::Samples::Clock::now();
        ++localId;
        const QByteArray values = journal::encodeValues(encoded.values).toUtf8();
        const QByteArray mac =
            withProof ? shared::proofOf(key, name, localId, encoded.kind, values).toHex()
                      : QByteArray(64, '0');
        const QString failed = seat.run(
            withProof ? "SELECT * FROM sprechkladde_append($1, $2, $3, $4, $5)"
                      : "SELECT * FROM sprechkladde_append_without_proof($1, $2, $3, "
                        "$4, $5)",
            {operation, '{' + QByteArray::number(localId) + '}',
             '{' + QByteArray::number(encoded.kind) + '}', arrayOfOne(values), '{' + mac + '}'});
        const auto took = bench::Samples::Clock::now() - start;
        if (!failed.isEmpty() || seat.value() != QString::number(localId)) {
            error = failed.isEmpty() ? QStringLiteral("an append was not taken") : failed;
            return false;
        }
        if (localId > 2 * kWarmUp)
            (withProof ? proven : unproven).add(took);
        return true;
    };
    for (auto _ : state) {
        for (int i = 0; i < kWarmUp + rounds; ++i) {
            const bool proofFirst = i % 2 == 0;
            if (!append(proofFirst) || !append(!proofFirst)) {
                state.SkipWithError(error.toUtf8().constData());
                return;
            }
        }
        state.SetIterationTime(proven.median() / 1000);
    }
    proven.report(state, "proven_");
    unproven.report(state, "unproven_");
    state.counters["ratio"] = proven.median() / unproven.median();
    state.counters["rounds"] = rounds;
    load.report(state);
}
BENCHMARK(BM_SharedAppendProof)
    ->Args({500, 1})
    ->Args({500, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The window's processes are widget programs; the others need no display.
    if (argc >= 2 && std::strncmp(argv[1], "--window", 8) == 0)
        return sharedbench::runWindowProcess(argc, argv);
    if (argc >= 2 &&
        (std::strncmp(argv[1], "--memory", 8) == 0 || std::strcmp(argv[1], "--leave-record") == 0))
        return sharedbench::runMemoryProcess(argc, argv);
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
