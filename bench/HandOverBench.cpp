// SPDX-License-Identifier: GPL-3.0-or-later
// Who wrote each row and on which day: an entry and the protocol of a long log whose rows carry
// initials, desk and instant, against the same through a window whose rows carry none, side by
// side and in turn.

#include "BenchSupport.h"
#include "journal/Columns.h"
#include "journal/RadioLog.h"
#include "PaintCounter.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "RecordedWindow.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

using Clock = bench::Samples::Clock;
using Column = journal::RadioLogColumn;

// `rows` realistic rows over two days, with `handOvers` hand-overs spread over them: every row
// names the initials in force and carries its instant, as the window writes them now.
void appendSignedRows(journal::JournalTable& log, int rows, int handOvers)
{
    const QStringList initials = {"AB", "CD", "EF", "GH", "K.M.", "XY", "ZZ"};
    int holder = 0;
    const int every = rows / (handOvers + 1);
    for (int i = 0; i < rows; ++i) {
        const bench::RealisticRow row = bench::realisticRow(i);
        journal::RadioLogValues values;
        const bool handOver = every > 0 && i > 0 && i % every == 0 && holder < handOvers;
        if (handOver)
            ++holder;
        values[Column::Time] = row.time;
        values[Column::Type] = handOver ? QStringLiteral("Ablösung") : row.type;
        values[Column::Channel] = handOver ? QStringLiteral("-") : row.channel;
        values[Column::Text] = handOver ? QStringLiteral("Ablösung: %1 übernimmt von %2")
                                              .arg(initials[holder], initials[holder - 1])
                                        : row.text;
        values[Column::Initials] = initials[holder];
        // From noon of the first day on, a second a row: the second day begins at row 43,200.
        const qint64 seconds = 1087646400 + i;
        values[Column::Instant] =
            QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
        journal::appendRadioLogRow(log, std::move(values));
    }
}

struct Window {
    explicit Window(bool signedRows, int rows)
    {
        store::CommandScope command(*window.recording);
        if (signedRows)
            appendSignedRows(window.form->ui.lv->table(), rows, 6);
        else
            bench::appendRealisticRows(window.form->ui.lv->table(), rows);
    }
    bench::RecordedWindow window{0};
};

Clock::duration timedEntry(bench::RecordedWindow& window, bench::PaintCounter& paints)
{
    TForm1& form = *window.form;
    const int painted = paints.paints;
    form.ui.er->setEditText(QStringLiteral("Lage unklar, weitere Kräfte nachgefordert"));
    form.ui.typ->setEditText(QStringLiteral("Spruch"));
    form.ui.uber->setEditText(QStringLiteral("2m"));
    const auto start = Clock::now();
    form.xpButton2Click();
    QApplication::processEvents();
    if (paints.paints == painted)
        form.ui.lv->viewport()->repaint();
    return Clock::now() - start;
}

// One entry through the window at `range(0)` rows whose initials are in force, against the
// same entry in a window whose rows carry no initials or dates.
void BM_EntryWithInitials(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Window plain(false, rows);
    Window signedRows(true, rows);
    bench::PaintCounter plainPaints(plain.window.form->ui.lv->viewport());
    bench::PaintCounter signedPaints(signedRows.window.form->ui.lv->viewport());
    bench::Samples with, without;
    bool plainFirst = true;
    for (auto _ : state) {
        if (plainFirst)
            without.add(timedEntry(plain.window, plainPaints));
        const auto took = timedEntry(signedRows.window, signedPaints);
        with.add(took);
        if (!plainFirst)
            without.add(timedEntry(plain.window, plainPaints));
        plainFirst = !plainFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    const journal::JournalTable& log = signedRows.window.form->ui.lv->table();
    if (journal::cell(log, log.count() - 1, Column::Initials).isEmpty())
        state.SkipWithError("the entry carries no initials");
    with.report(state);
    without.report(state, "plain_");
    state.counters["ratio"] = with.median() / without.median();
}
BENCHMARK(BM_EntryWithInitials)
    ->Arg(100000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

Clock::duration timedSave(bench::RecordedWindow& window, const QString& path)
{
    const auto start = Clock::now();
    protocol::saveRtf(protocol::buildProtocol(window.form->operation()), path);
    return Clock::now() - start;
}

// The protocol of the window's operation built and saved, as "&Speichern" does after its
// prompt: `range(0)` rows over two days with six hand-overs, against the same rows without.
void BM_ProtocolWithHandOvers(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    Window plain(false, rows);
    Window signedRows(true, rows);
    QTemporaryDir dir;
    const QString plainPath = dir.filePath("ohne.rtf");
    const QString signedPath = dir.filePath("mit.rtf");
    bench::Samples with, without;
    bool plainFirst = true;
    for (auto _ : state) {
        if (plainFirst)
            without.add(timedSave(plain.window, plainPath));
        const auto took = timedSave(signedRows.window, signedPath);
        with.add(took);
        if (!plainFirst)
            without.add(timedSave(plain.window, plainPath));
        plainFirst = !plainFirst;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    const auto protocol = protocol::buildProtocol(signedRows.window.form->operation());
    if (!protocol.text().contains(QStringLiteral("\nDatum: ")) ||
        !protocol.text().contains(QStringLiteral("Unterschrift")))
        state.SkipWithError("the protocol has no date line or no operators");
    with.report(state);
    without.report(state, "plain_");
    state.counters["ratio"] = with.median() / without.median();
    state.counters["file_MB"] = double(QFileInfo(signedPath).size()) / 1e6;
    state.counters["plain_file_MB"] = double(QFileInfo(plainPath).size()) / 1e6;
}
BENCHMARK(BM_ProtocolWithHandOvers)
    ->Arg(100000)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
