// SPDX-License-Identifier: GPL-3.0-or-later
// The commands the operator waits for, through the real main window with its durable record:
// every command commits and syncs, then the events are processed and the window repainted.

#include "BenchSupport.h"
#include "journal/RadioLog.h"
#include "PaintCounter.h"
#include "RecordedWindow.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/Unit1.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <thread>

namespace
{

using Clock = bench::Samples::Clock;
using bench::MasterDataFolder;
using bench::PaintCounter;
using bench::RecordedWindow;

// One radio log entry as the operator makes it: the fields filled (not timed), the button, the
// commit with its sync, the events and the repaint.
Clock::duration timedEntry(RecordedWindow& window, PaintCounter& paints,
                           bench::Samples* repaints = nullptr)
{
    TForm1& form = *window.form;
    const int painted = paints.paints;
    form.ui.er->setEditText(QStringLiteral("Lage unklar, weitere Kräfte nachgefordert"));
    form.ui.typ->setEditText(QStringLiteral("Spruch"));
    form.ui.uber->setEditText(QStringLiteral("2m"));
    const auto start = Clock::now();
    form.xpButton2Click();
    QApplication::processEvents();
    // The offscreen platform paints no frame by itself: the log is repainted here, whole.
    const auto painting = Clock::now();
    if (paints.paints == painted)
        form.ui.lv->viewport()->repaint();
    const auto end = Clock::now();
    if (repaints)
        repaints->add(end - painting);
    return end - start;
}

// The log of `range(0)` rows against a fresh empty one, entry for entry in turn, so that the
// ratio compares two figures taken side by side. Each size gets fresh windows.
void BM_RadioLogEntry(benchmark::State& state)
{
    RecordedWindow empty(0);
    RecordedWindow full(static_cast<int>(state.range(0)));
    empty.form->ui.ub->setChecked(true);
    full.form->ui.ub->setChecked(true);
    PaintCounter paints(full.form->ui.lv->viewport());
    PaintCounter emptyPaints(empty.form->ui.lv->viewport());
    bench::Samples atSize, atZero, repaints;
    bool zeroFirst = true;
    for (auto _ : state) {
        if (zeroFirst)
            atZero.add(timedEntry(empty, emptyPaints));
        const auto took = timedEntry(full, paints, &repaints);
        atSize.add(took);
        if (!zeroFirst)
            atZero.add(timedEntry(empty, emptyPaints));
        zeroFirst = !zeroFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!full.recording->isActive() || !empty.recording->isActive())
        state.SkipWithError("recording stopped");
    atSize.report(state);
    atZero.report(state, "zero_");
    repaints.report(state, "repaint_");
    state.counters["ratio"] = atSize.median() / atZero.median();
    state.counters["rows_after"] = full.form->ui.lv->table().count();
    state.counters["zero_rows_after"] = empty.form->ui.lv->table().count();
    state.counters["paints_per_entry"] = double(paints.paints) / double(state.iterations());
}
BENCHMARK(BM_RadioLogEntry)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A correction as the operator makes it in a log of `range(0)` rows: from "OK" in the prompt to
// the new row recorded with its sync, the corrected row struck out and the log repainted. The
// rows corrected are the first ones, on screen; the prompt is answered as soon as it shows.
void BM_Correction(benchmark::State& state)
{
    RecordedWindow window(static_cast<int>(state.range(0)));
    TForm1& form = *window.form;
    PaintCounter paints(form.ui.lv->viewport());
    bench::Samples took;
    int n = 0;
    for (auto _ : state) {
        form.ui.lv->selectRow(n % 20);
        const int painted = paints.paints;
        Clock::time_point start;
        QTimer::singleShot(0, [&] {
            QWidget* prompt = QApplication::activeModalWidget();
            if (!prompt)
                return;
            prompt->findChild<QLineEdit*>()->setText(QStringLiteral("Berichtigt %1").arg(n));
            start = Clock::now();
            for (QPushButton* button : prompt->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("OK"))
                    button->click();
            }
        });
        form.Berichtigen1Click();
        QApplication::processEvents();
        if (paints.paints == painted)
            form.ui.lv->viewport()->repaint();
        const auto end = Clock::now();
        took.add(end - start);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        ++n;
    }
    if (!window.recording->isActive())
        state.SkipWithError("recording stopped");
    if (!form.operation().corrections().isCorrected(0))
        state.SkipWithError("nothing was corrected");
    took.report(state);
    state.counters["rows_after"] = form.ui.lv->table().count();
}
BENCHMARK(BM_Correction)
    ->Arg(20)
    ->Arg(100000)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Typing into "eort" at a brisk 50 keys a second. The pauses between keys process no events, so
// whatever the recording does later (its deferred write) lands inside a timed keystroke.
void BM_HeaderKeystroke(benchmark::State& state)
{
    RecordedWindow window;
    QLineEdit* eort = window.form->ui.eort;
    eort->setFocus();
    bench::Samples keys;
    int typed = 0;
    for (auto _ : state) {
        if (++typed % 40 == 0)
            eort->clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(eort, &press);
        QApplication::sendEvent(eort, &release);
        QApplication::processEvents();
        const auto took = Clock::now() - start;
        keys.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!window.recording->isActive())
        state.SkipWithError("recording stopped");
    keys.report(state);
}
BENCHMARK(BM_HeaderKeystroke)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

// Answers "&Ja" to the recovery question as soon as it is asked, until stopped.
class RecoveryAnswer
{
public:
    RecoveryAnswer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QLatin1String("&Ja")) {
                    ++asked;
                    button->click();
                    return;
                }
            }
            box->close();
        });
        m_timer.start(0);
    }
    int asked = 0;

private:
    QTimer m_timer;
};

// A crash record of `rows` realistic radio log rows in `folder`, as a run that died leaves it.
void leaveCrashRecord(const QString& folder, int rows)
{
    journal::Operation operation;
    store::Recording recording(folder);
    recording.attach(operation);
    store::CommandScope command(recording);
    bench::setRealisticHeader(operation);
    bench::appendRealisticRows(operation.radioLog(), rows);
}

// The start of the window until it shows its rows, in the state folder given; the recovery
// question, if any, answered "&Ja" at once.
Clock::duration timedStart(const QString& stateFolder, int expectedRows, bool& ok)
{
    const MasterDataFolder masterData;
    QDir::setCurrent(masterData.path());
    const auto start = Clock::now();
    RecoveryAnswer answer;
    auto form = std::make_unique<TForm1>();
    form->recordInto(stateFolder);
    form->resize(1280, 800);
    form->show();
    QApplication::processEvents();
    const auto took = Clock::now() - start;
    ok = form->ui.lv->table().count() == expectedRows && answer.asked == (expectedRows > 0);
    QDir::setCurrent(QDir::tempPath());
    return took;
}

// The folder of the crash record the restore figures share, named by the environment.
QString crashedFolder()
{
    return qEnvironmentVariable("SPRECHKLADDE_BENCH_CRASHED");
}

constexpr int kCrashedRows = 100000;

// Leaves a crash record of 100,000 realistic rows in the crash folder, in a process of its own,
// so that the starts that restore it find nothing of its making in their memory.
void BM_LeaveCrashRecord(benchmark::State& state)
{
    if (crashedFolder().isEmpty()) {
        state.SkipWithError("SPRECHKLADDE_BENCH_CRASHED names no folder");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        leaveCrashRecord(crashedFolder(), kCrashedRows);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_LeaveCrashRecord)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One start of the program's window, as the first in a fresh process: empty (range(0) == 0), or
// restoring the crash record (range(0) == 1), which it leaves as it found it. Run this alone in
// a process of its own, the two kinds in turn, as bench/run-benchmarks.sh does.
void BM_RestoreStartFresh(benchmark::State& state)
{
    const bool restore = state.range(0) == 1;
    if (restore && crashedFolder().isEmpty()) {
        state.SkipWithError("SPRECHKLADDE_BENCH_CRASHED names no folder");
        return;
    }
    QTemporaryDir fresh;
    bool ok = true;
    for (auto _ : state) {
        const auto took =
            timedStart(restore ? crashedFolder() : fresh.path(), restore ? kCrashedRows : 0, ok);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!ok)
        state.SkipWithError("the start did not show what it should");
}
BENCHMARK(BM_RestoreStartFresh)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The master data load of the first showing, as the recorded and synced command it is: with
// fahrzeuge.txt (range(0) == 0) or ereignisse.txt (range(0) == 1) of range(1) lines. The load
// happens once, at start-up: run this alone, in a process of its own, as bench/run-benchmarks.sh
// does, the sizes in turn.
void BM_MasterDataLoadFresh(benchmark::State& state)
{
    const bool vehicles = state.range(0) == 0;
    const int lines = static_cast<int>(state.range(1));
    RecordedWindow window;
    window.form->ui.PageControl1->setCurrentWidget(window.form->ui.TabSheet1);
    const MasterDataFolder folder(vehicles ? lines : 20, vehicles ? 20 : lines);
    const int stationsBefore = window.form->ui.wache->table().count();
    QApplication::processEvents();
    bool ok = true;
    for (auto _ : state) {
        QDir::setCurrent(folder.path());
        const auto start = Clock::now();
        window.form->loadMasterData();
        QApplication::processEvents();
        const auto took = Clock::now() - start;
        ok = window.recording->isActive() &&
             (vehicles ? window.form->ui.wache->table().count() == stationsBefore + lines
                       : window.form->ui.er->count() == lines);
        QDir::setCurrent(QDir::tempPath());
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!ok)
        state.SkipWithError("the load did not fill what it should");
}
BENCHMARK(BM_MasterDataLoadFresh)
    ->ArgsProduct({{0, 1}, {100000, 1000000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The yardstick beside the master data load: a plain Qt program that reads the same file of
// range(1) lines (fahrzeuge.txt for range(0) == 0, ereignisse.txt for 1), splits it into lines
// and sorts them with QCollator in the German locale: case-sensitive as the station list,
// case ignored as the pick lists. Run alone, in a process of its own, beside each load.
void BM_MasterDataPlainQt(benchmark::State& state)
{
    const bool vehicles = state.range(0) == 0;
    const int lines = static_cast<int>(state.range(1));
    const MasterDataFolder folder(vehicles ? lines : 20, vehicles ? 20 : lines);
    const QString name =
        vehicles ? QStringLiteral("fahrzeuge.txt") : QStringLiteral("ereignisse.txt");
    qsizetype count = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QFile file(QDir(folder.path()).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the file did not open");
            return;
        }
        QStringList entries = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!entries.isEmpty() && entries.back().isEmpty())
            entries.removeLast();
        QCollator collator(QLocale(QLocale::German, QLocale::Germany));
        collator.setCaseSensitivity(vehicles ? Qt::CaseSensitive : Qt::CaseInsensitive);
        std::stable_sort(entries.begin(), entries.end(), collator);
        count = entries.size();
        benchmark::DoNotOptimize(entries.constData());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (count != lines)
        state.SkipWithError("the lines read are not the lines written");
}
BENCHMARK(BM_MasterDataPlainQt)
    ->ArgsProduct({{0, 1}, {1000000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Peak memory with `range(0)` rows recorded and the protocol built (run alone: the peak is the
// process's).
void BM_PeakMemoryEntries(benchmark::State& state)
{
    for (auto _ : state) {
        RecordedWindow window(static_cast<int>(state.range(0)));
        window.form->Vorschau1Click();
        QApplication::processEvents();
        state.counters["VmHWM_MiB"] = bench::peakMemoryMiB();
    }
}
BENCHMARK(BM_PeakMemoryEntries)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Peak memory of a start that restores a record of `range(0)` rows (run alone). Leaving the
// record behind is not counted.
void BM_PeakMemoryRestore(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir crashed;
    leaveCrashRecord(crashed.path(), rows);
    malloc_trim(0);
    bench::resetPeakMemory();
    for (auto _ : state) {
        bool ok = false;
        timedStart(crashed.path(), rows, ok);
        if (!ok)
            state.SkipWithError("not restored");
        state.counters["VmHWM_MiB"] = bench::peakMemoryMiB();
    }
}
BENCHMARK(BM_PeakMemoryRestore)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// What one more radio log row costs in memory, at `range(0)` rows in the window's log.
void BM_MemoryPerRow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const MasterDataFolder masterData;
        QDir::setCurrent(masterData.path());
        TForm1 form;
        form.resize(1280, 800);
        form.show();
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        QApplication::processEvents();
        malloc_trim(0);
        const double before = bench::residentMemoryMiB();
        bench::appendRealisticRows(form.ui.lv->table(), rows);
        QApplication::processEvents();
        malloc_trim(0);
        const double after = bench::residentMemoryMiB();
        state.counters["bytes_per_row"] = (after - before) * 1024 * 1024 / rows;
        QDir::setCurrent(QDir::tempPath());
    }
}
BENCHMARK(BM_MemoryPerRow)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
