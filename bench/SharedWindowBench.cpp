// SPDX-License-Identifier: GPL-3.0-or-later
// The shared operation as the operator meets it in the real main window, each window a process
// of its own on the offscreen platform with its durable record: a keystroke while the server is
// stalled, how soon the window says the server is away, joining a long operation; and the memory
// a shared seat takes against a single seat with the same rows.

#include "SharedWindowBench.h"
#include "BenchSupport.h"
#include "DelayProxy.h"
#include "journal/Error.h"
#include "journal/LocalSink.h"
#include "journal/Stamps.h"
#include "shared/Database.h"
#include "shared/Link.h"
#include "shared/Settings.h"
#include "SharedDriver.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>
#include <unistd.h>

namespace sharedbench
{

namespace
{

// ---- What the processes share -----------------------------------------------------------

// Command `i` of the long operation: its station list first, then radio messages of realistic
// texts. The single seat of the memory figure gets the very same.
journal::Command longOperationCommand(int i)
{
    if (i == 0) {
        QStringList callSigns;
        for (int n = 0; n < 20; ++n)
            callSigns.append(QStringLiteral("Florian Musterstadt %1/%2").arg(n / 10).arg(n % 10));
        return journal::command::StationList{callSigns};
    }
    const bench::RealisticRow row = bench::realisticRow(i - 1);
    return journal::command::RadioMessage{row.time, row.type, row.channel, row.text};
}

// Master data of a few lines each, so that the start asks nothing.
void writeMasterData(const QString& folder)
{
    QDir().mkpath(folder);
    const std::pair<const char*, const char*> files[] = {
        {"stichworte.txt", "Brand %1"},
        {"ereignisse.txt", "Lagemeldung folgt %1"},
        {"typen.txt", "Spruch %1"},
        {"meldeweg.txt", "Kanal %1"},
        {"fahrzeuge.txt", "Florian Musterstadt %1"}};
    for (const auto& [name, line] : files) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly))
            continue;
        for (int i = 0; i < 20; ++i)
            file.write(QString::fromLatin1(line).arg(i).toUtf8() + '\n');
    }
}

QByteArray memoryFigures()
{
    return QByteArray::number(bench::peakMemoryMiB(), 'f', 1) + ' ' +
           QByteArray::number(bench::residentMemoryMiB(), 'f', 1);
}

// ---- The window's processes -------------------------------------------------------------

// Tells after each paint event has been handled, so that a stamp is taken once the widget has
// painted, not when it is asked to.
class PaintWatch : public QApplication
{
public:
    using QApplication::QApplication;
    std::function<void(QObject*)> painted;

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool paint = event->type() == QEvent::Paint;
        const bool done = QApplication::notify(receiver, event);
        if (paint && painted)
            painted(receiver);
        return done;
    }
};

// A box would wait for a click that never comes: it is said and closed.
void closeBoxes(QObject* context)
{
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            const auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            say("box " + (label ? label->text() : modal->windowTitle()).toUtf8());
            modal->close();
        }
    });
    timer->start(100);
}

// A single desk's recovery question is answered "&Ja" as soon as it is asked.
void answerRecovery(QObject* context)
{
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QLatin1String("&Ja")) {
                button->click();
                return;
            }
        }
        say("box " + box->text().toUtf8());
        box->close();
    });
    timer->start(0);
}

QLabel* statusPanel(TForm1& form)
{
    return form.ui.StatusBar1->findChild<QLabel*>();
}

// The window as one seat; on "probe" it enters a message and a key is pressed 20 ms later, from
// another thread as the keyboard does it, whatever the window's thread is doing then. It says
// when the header field and the status panel have painted something new.
int windowSeat(PaintWatch& app, const QString& folder)
{
    writeMasterData(folder + QStringLiteral("/master"));
    QDir::setCurrent(folder + QStringLiteral("/master"));
    TForm1 form;
    closeBoxes(&form);
    form.recordInto(folder + QStringLiteral("/state"));
    form.resize(1280, 800);
    QLabel* panel = statusPanel(form);
    QString eortPainted;
    QString panelPainted;
    app.painted = [&](QObject* receiver) {
        if (receiver == form.ui.eort && form.ui.eort->text() != eortPainted) {
            eortPainted = form.ui.eort->text();
            say("eort " + QByteArray::number(eortPainted.size()) + ' ' +
                QByteArray::number(nowNs()));
        } else if (receiver == panel && panel->text() != panelPainted) {
            panelPainted = panel->text();
            say("status " + panelPainted.toUtf8() + ' ' + QByteArray::number(nowNs()));
        }
    };
    form.show();
    form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet1);
    form.ui.eort->setFocus();

    std::thread typist;
    const auto probe = [&] {
        if (typist.joinable())
            typist.join();
        form.ui.er->setEditText(QStringLiteral("Lage unklar, weitere Kräfte nachgefordert"));
        form.ui.typ->setEditText(QStringLiteral("Spruch"));
        form.ui.uber->setEditText(QStringLiteral("2m"));
        const qint64 entered = nowNs();
        QLineEdit* eort = form.ui.eort;
        typist = std::thread([eort, entered] {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(entered) + std::chrono::milliseconds(20)));
            say("pressed " + QByteArray::number(nowNs()));
            QCoreApplication::postEvent(eort, new QKeyEvent(QEvent::KeyPress, Qt::Key_A,
                                                            Qt::NoModifier, QStringLiteral("a")));
            QCoreApplication::postEvent(eort, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A,
                                                            Qt::NoModifier, QStringLiteral("a")));
        });
        form.xpButton2Click();
        say("entered " + QByteArray::number(entered) + ' ' + QByteArray::number(nowNs()));
    };

    QByteArray input;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            stdinReady.setEnabled(false);
            app.quit();
            return;
        }
        input.append(buffer, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            if (line == "probe")
                probe();
        }
    });
    const int code = app.exec();
    if (typist.joinable())
        typist.join();
    return code;
}

// A fresh window that joins the operation, or (`restore`) a single desk that restores the crash
// record in its state folder: from its making until the radio log has painted with every row.
int windowStart(PaintWatch& app, const QString& folder, int rows, bool restore)
{
    writeMasterData(folder + QStringLiteral("/master"));
    QDir::setCurrent(folder + QStringLiteral("/master"));
    QEventLoop shown;
    qint64 shownAt = 0;
    const qint64 start = nowNs();
    TForm1 form;
    if (restore)
        answerRecovery(&form);
    else
        closeBoxes(&form);
    app.painted = [&](QObject* receiver) {
        if (!shownAt && receiver == form.ui.lv->viewport() && form.ui.lv->table().count() == rows) {
            shownAt = nowNs();
            shown.quit();
        }
    };
    form.recordInto(folder + QStringLiteral("/state"));
    form.resize(1280, 800);
    form.show();
    QTimer::singleShot(kWaitMs, &shown, &QEventLoop::quit);
    if (!shownAt)
        shown.exec();
    app.painted = nullptr;
    say("joined " + QByteArray::number(form.ui.lv->table().count()) + ' ' +
        QByteArray::number(shownAt ? shownAt - start : 0) + ' ' + memoryFigures() + ' ' +
        statusPanel(form)->text().toUtf8() + ' ' + QByteArray::number(shownAt));
    return 0;
}

} // namespace

int runWindowProcess(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PaintWatch app(argc, argv);
    ui::setUpApplication(app);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--window"))
        return windowSeat(app, args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("--window-join"))
        return windowStart(app, args[2], args[3].toInt(), false);
    if (args.size() == 4 && args[1] == QLatin1String("--window-restore"))
        return windowStart(app, args[2], args[3].toInt(), true);
    say("failed usage");
    return 2;
}

int runMemoryProcess(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool shared = args.size() == 3 && args[1] == QLatin1String("--memory-shared");
    const bool single = args.size() == 4 && (args[1] == QLatin1String("--memory-single") ||
                                             args[1] == QLatin1String("--leave-record"));
    if (!shared && !single) {
        say("failed usage");
        return 2;
    }
    const QString folder = args[2];
    journal::Operation operation;
    operation.setField(journal::Operation::Field::Date, journal::dateStamp());
    operation.setField(journal::Operation::Field::Time, journal::timeStamp());
    store::Recording recording(folder + QStringLiteral("/record"));
    recording.attach(operation);
    std::unique_ptr<shared::Link> link;
    if (shared) {
        try {
            const auto settings =
                shared::Settings::fromEnvironment(QProcessEnvironment::systemEnvironment());
            if (!settings)
                throw journal::Error(QStringLiteral("SPRECHKLADDE_DATENBANK is not set"));
            link = std::make_unique<shared::Link>(*settings, folder, operation);
            link->setBatchRunner([&recording](const std::function<void()>& change) {
                store::CommandScope scope(recording);
                change();
            });
            link->setServerBatchRunner([&recording](const std::function<void()>& change) {
                recording.commitWithoutWaiting();
                store::CommandScope scope(recording);
                change();
            });
            link->start({});
        } catch (const journal::Error& e) {
            say("failed " + e.message().toUtf8());
            return 1;
        }
    } else {
        // As the operator's commands come, a transaction each thousand: the record's file
        // grows as it would, without a sync per row that would only take time.
        journal::LocalSink sink(operation);
        const int commands = args[3].toInt() + 1;
        for (int i = 0; i < commands; i += 1000) {
            store::CommandScope scope(recording);
            for (int k = i; k < std::min(commands, i + 1000); ++k)
                sink.submit(longOperationCommand(k));
        }
    }
    QCoreApplication::processEvents();
    // The single desk's record stays as a run that died leaves it.
    if (args[1] == QLatin1String("--leave-record")) {
        say("left " + QByteArray::number(operation.radioLog().count()));
        return 0;
    }
    say("memory " + QByteArray::number(operation.radioLog().count()) + ' ' + memoryFigures() + ' ' +
        (link ? link->statusText().toUtf8() : QByteArray("Einzelplatz")));
    return 0;
}

namespace
{

// ---- The driver -------------------------------------------------------------------------

constexpr const char* kLongDatabase = "sprechkladde_bench_long";

// The long operation on the server, put there once a run through the seat's own interface to
// the server, a thousand commands a transaction. Empty on success.
QString preloadLongOperation(int rows, double& seconds)
{
    static int preloaded = -1;
    static double took = 0;
    if (preloaded == rows) {
        seconds = took;
        return {};
    }
    const QString error = freshDatabase(kLongDatabase, 1);
    if (!error.isEmpty())
        return error;
    const auto start = bench::Samples::Clock::now();
    try {
        auto db = shared::Database::connect(shared::Settings::parse(
            QString::fromUtf8(connectionString(kLongDatabase, 0, seatRole(0)))));
        db->prepare();
        const auto joined = db->join(QStringLiteral("vorbelegung"), journal::dateStamp(),
                                     journal::timeStamp(), QByteArray(32, 'k'));
        std::vector<shared::Database::Pending> batch;
        for (int i = 0; i <= rows; ++i) {
            batch.push_back({i + 1, longOperationCommand(i)});
            if (batch.size() == 1000 || i == rows) {
                if (!db->append(joined.operation, batch))
                    return QStringLiteral("the operation was closed while it was filled");
                batch.clear();
            }
        }
    } catch (const journal::Error& e) {
        return e.message();
    }
    took = std::chrono::duration<double>(bench::Samples::Clock::now() - start).count();
    seconds = took;
    preloaded = rows;
    return {};
}

// The window as a joined seat behind a proxy: the proxy stalls, the operator enters a message,
// and 20 ms later presses a key in the header field. Timed: from the key press until the field
// has painted the character, and from the entry until the status panel has painted "Nicht
// verbunden". Then the proxy passes again and the window rejoins before the next round. Each
// round first does the same with the server answering.
void BM_SharedWindowStall(benchmark::State& state)
{
    const int rounds = static_cast<int>(state.range(0));
    const LoadAverage load;
    const char* database = "sprechkladde_bench_window";
    if (const QString error = freshDatabase(database, 1); !error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    bench::DelayProxy proxy(serverPort(), std::chrono::milliseconds(0));
    if (!proxy.error().isEmpty()) {
        state.SkipWithError(proxy.error().toUtf8().constData());
        return;
    }
    QTemporaryDir folder;
    SeatProcess window({QStringLiteral("--window"), folder.path()},
                       connectionString(database, proxy.port(), seatRole(0)));
    if (window.next("status Gemeinsam ").isEmpty()) {
        state.SkipWithError("the window did not join");
        return;
    }
    bench::Samples key, noticed, entry, answered;
    int typed = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // The same with the server answering, for comparison: what the stall adds.
            window.send("probe");
            QByteArray field = "eort " + QByteArray::number(++typed) + ' ';
            auto said = window.collect({"entered ", "pressed ", field});
            if (said.size() != 3) {
                state.SkipWithError("the window did not paint the key");
                return;
            }
            answered.add(std::chrono::nanoseconds(lastNumber(said.at(field)) -
                                                  lastNumber(said.at("pressed "))));

            proxy.stall();
            window.send("probe");
            field = "eort " + QByteArray::number(++typed) + ' ';
            said = window.collect({"entered ", "pressed ", field, "status Nicht verbunden "});
            if (said.size() != 4) {
                state.SkipWithError("the window did not paint the key or the panel");
                return;
            }
            const QList<QByteArray> entered = said.at("entered ").split(' ');
            const qint64 enteredAt = entered.value(1).toLongLong();
            key.add(std::chrono::nanoseconds(lastNumber(said.at(field)) -
                                             lastNumber(said.at("pressed "))));
            noticed.add(std::chrono::nanoseconds(lastNumber(said.at("status Nicht verbunden ")) -
                                                 enteredAt));
            entry.add(std::chrono::nanoseconds(entered.value(2).toLongLong() - enteredAt));
            proxy.pass();
            if (window.next("status Gemeinsam ").isEmpty()) {
                state.SkipWithError("the window did not rejoin");
                return;
            }
        }
        state.SetIterationTime(key.median() / 1000);
    }
    key.report(state, "key_");
    answered.report(state, "answered_key_");
    noticed.report(state, "noticed_");
    entry.report(state, "entry_");
    state.counters["rounds"] = rounds;
    load.report(state);
}
BENCHMARK(BM_SharedWindowStall)
    ->Arg(5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Copies the files of a folder (a crash record) into a new one.
bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

// A fresh window joins the operation of `range(0)` messages, and beside it a single desk
// restores the crash record of the same commands, `range(1)` starts of each in turn, a process
// per start: from the window's making until its radio log has painted with every row.
void BM_SharedJoinWindow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const int starts = static_cast<int>(state.range(1));
    const LoadAverage load;
    double preloadSeconds = 0;
    if (const QString error = preloadLongOperation(rows, preloadSeconds); !error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    QTemporaryDir folder;
    // The single desk's record of the same commands, as a run that died leaves it.
    const QString crashed = folder.filePath(QStringLiteral("crashed"));
    {
        SeatProcess single({QStringLiteral("--leave-record"), crashed, QString::number(rows)}, {});
        if (single.next("left ").isEmpty()) {
            state.SkipWithError("the single desk left no record");
            return;
        }
    }
    bench::Samples joins, launches, restores;
    std::vector<double> peaks;
    for (auto _ : state) {
        for (int i = 0; i < 2 * starts; ++i) {
            const bool join = (i % 2 == 0) == (i / 2 % 2 == 0);
            const QString place = folder.filePath(QString::number(i));
            if (!join && !copyFolder(crashed + QStringLiteral("/record"),
                                     place + QStringLiteral("/state"))) {
                state.SkipWithError("the crash record could not be copied");
                return;
            }
            const qint64 launched = nowNs();
            SeatProcess window(
                {join ? QStringLiteral("--window-join") : QStringLiteral("--window-restore"), place,
                 QString::number(rows)},
                join ? connectionString(kLongDatabase, 0, seatRole(0)) : QByteArray());
            const QList<QByteArray> said = window.next("joined ").split(' ');
            if (said.value(1).toInt() != rows || said.value(2).toLongLong() <= 0 ||
                said.value(5) != (join ? "Gemeinsam" : "")) {
                state.SkipWithError(join ? "a window did not show every row of the joined "
                                           "operation"
                                         : "a single desk did not restore every row");
                return;
            }
            if (!join) {
                restores.add(std::chrono::nanoseconds(said.value(2).toLongLong()));
                continue;
            }
            joins.add(std::chrono::nanoseconds(said.value(2).toLongLong()));
            // With the process's own start, its libraries and the application before the window.
            launches.add(std::chrono::nanoseconds(said.value(6).toLongLong() - launched));
            peaks.push_back(said.value(3).toDouble());
        }
        state.SetIterationTime(joins.median() / 1000);
    }
    joins.report(state);
    launches.report(state, "launch_");
    restores.report(state, "restore_");
    state.counters["ratio"] = joins.median() / restores.median();
    std::sort(peaks.begin(), peaks.end());
    state.counters["window_VmHWM_MiB"] = peaks[peaks.size() / 2];
    state.counters["preload_s"] = preloadSeconds;
    state.counters["starts"] = starts;
    load.report(state);
}
BENCHMARK(BM_SharedJoinWindow)
    ->Args({100000, 5})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A seat joining the operation of `range(0)` messages against a single seat given the same
// commands, each a process of its own without a window, `range(1)` of each in turn: peak and
// resident memory once all rows are in.
void BM_SharedSeatMemory(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const int rounds = static_cast<int>(state.range(1));
    const LoadAverage load;
    double preloadSeconds = 0;
    if (const QString error = preloadLongOperation(rows, preloadSeconds); !error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    QTemporaryDir folder;
    std::vector<double> sharedPeak, sharedResident, singlePeak, singleResident;
    for (auto _ : state) {
        for (int i = 0; i < 2 * rounds; ++i) {
            const bool shared = (i % 2 == 0) == (i / 2 % 2 == 0);
            const QString place = folder.filePath(QString::number(i));
            SeatProcess seat(
                shared
                    ? QStringList{QStringLiteral("--memory-shared"), place}
                    : QStringList{QStringLiteral("--memory-single"), place, QString::number(rows)},
                shared ? connectionString(kLongDatabase, 0, seatRole(0)) : QByteArray());
            const QList<QByteArray> said = seat.next("memory ").split(' ');
            if (said.value(1).toInt() != rows ||
                said.value(4) != (shared ? "Gemeinsam" : "Einzelplatz")) {
                state.SkipWithError("a seat did not hold every row");
                return;
            }
            (shared ? sharedPeak : singlePeak).push_back(said.value(2).toDouble());
            (shared ? sharedResident : singleResident).push_back(said.value(3).toDouble());
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["shared_VmHWM_MiB"] = median(sharedPeak);
    state.counters["single_VmHWM_MiB"] = median(singlePeak);
    state.counters["shared_VmRSS_MiB"] = median(sharedResident);
    state.counters["single_VmRSS_MiB"] = median(singleResident);
    state.counters["peak_ratio"] = median(sharedPeak) / median(singlePeak);
    state.counters["resident_ratio"] = median(sharedResident) / median(singleResident);
    state.counters["rounds"] = rounds;
    load.report(state);
}
BENCHMARK(BM_SharedSeatMemory)->Args({100000, 3})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace sharedbench
