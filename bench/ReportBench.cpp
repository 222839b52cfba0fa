// SPDX-License-Identifier: GPL-3.0-or-later
// "Letzte Meldung": the minute's update of the deployed vehicles' times through the real main
// window with its durable record, until the list has been drawn again.

#include "BenchSupport.h"
#include "journal/RadioLog.h"
#include "journal/Stamps.h"
#include "PaintCounter.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string_view>

namespace
{

using Clock = bench::Samples::Clock;
using bench::PaintCounter;

std::time_t g_now = 1087653933;
std::time_t benchClock()
{
    return g_now;
}
// The report-back times count on the monotonic clock, which goes on with the wall clock here.
qint64 benchMonotonicClock()
{
    return qint64(g_now) * 1000;
}

QString callSign(int i)
{
    return QStringLiteral("Florian Musterstadt %1/%2-%3").arg(i / 100).arg(i % 100).arg(i % 7);
}

// `range(0)` vehicles deployed through the window's command, then `range(1)` radio log rows,
// every 500th a report-back of one of them. Each iteration is one minute later.
void BM_ReportMinute(benchmark::State& state)
{
    const int vehicles = static_cast<int>(state.range(0));
    const int rows = static_cast<int>(state.range(1));
    journal::setClock(&benchClock);
    journal::setMonotonicClock(&benchMonotonicClock);
    QTemporaryDir folder;
    // Master data of a line each, so that the start shows no message; the station list's line
    // is the first vehicle.
    const QTemporaryDir masterData;
    for (const char* name :
         {"stichworte.txt", "ereignisse.txt", "typen.txt", "meldeweg.txt", "fahrzeuge.txt"}) {
        QFile file(QDir(masterData.path()).filePath(QLatin1String(name)));
        const QByteArray line =
            (name == std::string_view("fahrzeuge.txt") ? callSign(0) : QStringLiteral("Eintrag"))
                .toUtf8() +
            '\n';
        if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size()) {
            state.SkipWithError("no master data");
            return;
        }
    }
    QDir::setCurrent(masterData.path());
    store::Recording recording(folder.path());
    auto form = std::make_unique<TForm1>();
    form->setRecording(&recording, folder.path());
    form->resize(1280, 800);
    form->show();
    QDir::setCurrent(QDir::tempPath());
    QStringList callSigns;
    for (int i = 0; i < vehicles; ++i)
        callSigns.append(callSign(i));
    {
        store::CommandScope command(recording);
        form->ui.wache->table().appendCaptions(callSigns.mid(1));
    }
    for (int i = 0; i < vehicles; ++i) {
        form->ui.wache->selectRow(0);
        form->IndenEinsatzbernehmen1Click();
    }
    {
        store::CommandScope command(recording);
        journal::JournalTable& log = form->ui.lv->table();
        for (int i = 0; i < rows; ++i) {
            const bench::RealisticRow row = bench::realisticRow(i);
            const QString text = i % 500 == 0
                                     ? QStringLiteral("Von %1: Lage unverändert")
                                           .arg(callSigns.value((i / 500) % std::max(1, vehicles)))
                                     : row.text;
            journal::appendRadioLogRow(log, journal::timeStamp(), row.type, row.channel, text);
        }
    }
    QApplication::processEvents();
    TListView* list = form->ui.einsatz;
    PaintCounter paints(list->viewport());
    bench::Samples minutes;
    for (auto _ : state) {
        g_now += 60;
        const int painted = paints.paints;
        const auto start = Clock::now();
        form->updateReportTimes();
        QApplication::processEvents();
        // The offscreen platform paints no frame by itself.
        if (paints.paints == painted)
            list->viewport()->repaint();
        const auto took = Clock::now() - start;
        minutes.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!recording.isActive())
        state.SkipWithError("recording stopped");
    if (list->table().count() != vehicles)
        state.SkipWithError("vehicles not deployed");
    minutes.report(state);
    state.counters["deployed"] = list->table().count();
    state.counters["rows"] = form->ui.lv->table().count();
    state.counters["shown"] =
        list->model()->index(0, 1).data().toString().section(QLatin1Char(' '), 0, 0).toInt();
    form.reset();
    recording.discard();
    journal::setClock(nullptr);
    journal::setMonotonicClock(nullptr);
}
BENCHMARK(BM_ReportMinute)
    ->Args({200, 100000})
    ->Args({200, 0})
    ->Args({20, 100000})
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
