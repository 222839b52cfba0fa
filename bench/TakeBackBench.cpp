// SPDX-License-Identifier: GPL-3.0-or-later
// A shared seat's own entry, shown at once, when another seat's comes first in the server's
// order: the seat takes its unconfirmed row back, shows the other's and its own again after it,
// through the real main window with its durable record. Beside it what rebuilding the record
// from the whole log at every such moment would cost.

#include "BenchSupport.h"
#include "journal/Applier.h"
#include "PaintCounter.h"
#include "RecordedWindow.h"
#include "shared/Checkpoint.h"
#include "store/CommandScope.h"

#include <benchmark/benchmark.h>
#include <optional>
#include <QApplication>

namespace
{

using Clock = bench::Samples::Clock;
using journal::command::RadioMessage;

RadioMessage message(int i)
{
    const bench::RealisticRow row = bench::realisticRow(i);
    return {row.time, row.type, row.channel, row.text};
}

// The window with its durable record and `rows` radio log rows, with 40 orders.
struct Desk {
    explicit Desk(int rows) : window(rows), applier(window.form->operation())
    {
        store::CommandScope command(*window.recording);
        for (int i = 0; i < 40; ++i)
            applier.apply(QStringLiteral("a:o%1").arg(i),
                          journal::command::EnterOrder{QStringLiteral("10:00:00"),
                                                       QStringLiteral("Hoch"), message(i).text});
    }

    bench::RecordedWindow window;
    journal::Applier applier;
};

// One moment of two seats: this seat's entry is shown, then the other's comes first.
void BM_OwnEntryTakenBack(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Desk desk(rows);
    journal::Operation& operation = desk.window.form->operation();
    QApplication::processEvents();
    QWidget* viewport = desk.window.form->ui.lv->viewport();
    bench::PaintCounter paints(viewport);
    bench::Samples moments;
    int i = 0;
    for (auto _ : state) {
        ++i;
        std::optional<shared::Checkpoint> before;
        {
            store::CommandScope command(*desk.window.recording);
            before.emplace(operation, desk.applier);
            desk.applier.apply(QStringLiteral("hier:%1").arg(i), message(i));
        }
        QApplication::processEvents();
        const int painted = paints.paints;
        const auto start = Clock::now();
        {
            store::CommandScope command(*desk.window.recording);
            before->restore(operation, desk.applier);
            desk.applier.apply(QStringLiteral("dort:%1").arg(i), message(i + 1));
            before.emplace(operation, desk.applier);
            desk.applier.apply(QStringLiteral("hier:%1").arg(i), message(i));
        }
        QApplication::processEvents();
        // The offscreen platform paints no frame by itself.
        if (paints.paints == painted)
            viewport->repaint();
        const auto took = Clock::now() - start;
        moments.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!desk.window.recording->isActive())
        state.SkipWithError("recording stopped");
    if (operation.radioLog().count() != rows + 2 * i)
        state.SkipWithError("rows lost");
    moments.report(state);
    state.counters["rows"] = operation.radioLog().count();
}
BENCHMARK(BM_OwnEntryTakenBack)
    ->Arg(100000)
    ->Arg(1000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same moment if the seat rebuilt its whole record from the log instead.
void BM_RecordRebuiltInstead(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Desk desk(rows);
    journal::Operation& operation = desk.window.form->operation();
    QApplication::processEvents();
    bench::Samples moments;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            store::CommandScope command(*desk.window.recording);
            desk.applier.reset();
            for (int i = 0; i < rows; ++i)
                desk.applier.apply(QStringLiteral("a:%1").arg(i + 1), message(i));
            desk.applier.apply(QStringLiteral("dort"), message(rows + 1));
            desk.applier.apply(QStringLiteral("hier"), message(rows));
        }
        QApplication::processEvents();
        desk.window.form->ui.lv->viewport()->repaint();
        const auto took = Clock::now() - start;
        moments.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!desk.window.recording->isActive())
        state.SkipWithError("recording stopped");
    moments.report(state);
    state.counters["rows"] = operation.radioLog().count();
}
BENCHMARK(BM_RecordRebuiltInstead)
    ->Arg(100000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
