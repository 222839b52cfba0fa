// SPDX-License-Identifier: GPL-3.0-or-later
// The record when the disk under it fails: the radio log entry and the idle window while the
// disk stays too full, and what the traces of the start-up cost a command.

#include "BenchSupport.h"
#include "FileSystemFaults.h"
#include "journal/RadioLog.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>

namespace
{

using Clock = bench::Samples::Clock;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The main window recording into a folder on a small disk of its own, `rows` radio log rows
// recorded, then the disk filled until the record failed, and a little room made again: a disk
// that stays too full for a fresh record.
struct WindowOnFullDisk {
    explicit WindowOnFullDisk(int rows) : disk(512 * 1024 * 1024)
    {
        if (!disk.isMounted())
            return;
        // Without its master data files the start asks the operator.
        for (const char* name :
             {"stichworte.txt", "ereignisse.txt", "typen.txt", "meldeweg.txt", "fahrzeuge.txt"}) {
            QFile file(QDir(masterData.path()).filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write("Eintrag\n");
        }
        QDir::setCurrent(masterData.path());
        recording = std::make_unique<store::Recording>(disk.filePath(QStringLiteral("state")));
        form = std::make_unique<TForm1>();
        form->setRecording(recording.get(), recording->folder());
        form->resize(1280, 800);
        form->show();
        form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet2);
        {
            store::CommandScope command(*recording);
            bench::appendRealisticRows(form->ui.lv->table(), rows);
        }
        QApplication::processEvents();
        QDir::setCurrent(QDir::tempPath());
        disk.fill();
        // The log has room of its own from the rows above: long texts until it needs more.
        for (int i = 0; i < 100000 && recording->isActive(); ++i) {
            store::CommandScope command(*recording);
            journal::appendRadioLogRow(form->ui.lv->table(), QStringLiteral("Spruch"),
                                       QStringLiteral("2m"), QString(4000, QChar(u'ü')));
        }
        // Some room made afterwards, far less than the record needs.
        const QString filler = disk.filePath(QStringLiteral(".füllung"));
        QFile(filler).resize(QFileInfo(filler).size() - kRoomLeft);
        QApplication::processEvents();
    }
    static constexpr qint64 kRoomLeft = 4 * 1024 * 1024;
    ~WindowOnFullDisk()
    {
        form.reset();
        if (recording)
            recording->discard();
    }

    QTemporaryDir masterData;
    testing::SmallDisk disk;
    std::unique_ptr<store::Recording> recording;
    std::unique_ptr<TForm1> form;
};

Clock::duration timedEntry(TForm1& form)
{
    form.ui.er->setEditText(QStringLiteral("Lage unklar, weitere Kräfte nachgefordert"));
    form.ui.typ->setEditText(QStringLiteral("Spruch"));
    form.ui.uber->setEditText(QStringLiteral("2m"));
    const auto start = Clock::now();
    form.xpButton2Click();
    QApplication::processEvents();
    form.ui.lv->viewport()->repaint();
    return Clock::now() - start;
}

// Entries while the disk stays too full after the fault.
void BM_EntryOnFullDisk(benchmark::State& state)
{
    WindowOnFullDisk window(static_cast<int>(state.range(0)));
    if (!window.form) {
        state.SkipWithError(window.disk.whyNot().toStdString().c_str());
        return;
    }
    bench::Samples entries;
    for (auto _ : state) {
        const auto took = timedEntry(*window.form);
        entries.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (window.recording->isActive())
        state.SkipWithError("the disk was not full");
    entries.report(state);
    state.counters["fresh_tries"] = window.recording->freshTries();
    state.counters["rows_after"] = window.form->ui.lv->table().count();
}
BENCHMARK(BM_EntryOnFullDisk)
    ->Arg(100000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window left alone for 15 s while the disk stays too full: the CPU the record's tries take.
void BM_IdleOnFullDisk(benchmark::State& state)
{
    WindowOnFullDisk window(static_cast<int>(state.range(0)));
    if (!window.form) {
        state.SkipWithError(window.disk.whyNot().toStdString().c_str());
        return;
    }
    timedEntry(*window.form);
    for (auto _ : state) {
        const double before = cpuSeconds();
        QEventLoop idle;
        QTimer::singleShot(15000, &idle, &QEventLoop::quit);
        idle.exec();
        state.SetIterationTime(cpuSeconds() - before);
    }
    if (window.recording->isActive())
        state.SkipWithError("the disk was not full");
    state.counters["fresh_tries"] = window.recording->freshTries();
}
BENCHMARK(BM_IdleOnFullDisk)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One recorded command, committed and synced, after the start-up and while starting up, when
// every commit also stamps its moment into the record: the difference is what that trace costs.
void BM_RecordedCommand(benchmark::State& state)
{
    const bool startingUp = state.range(0) != 0;
    QTemporaryDir folder;
    journal::Operation operation;
    store::Recording recording(folder.path());
    recording.attach(operation);
    recording.setStartingUp(startingUp);
    {
        store::CommandScope command(recording);
        bench::appendRealisticRows(operation.radioLog(), 1000);
    }
    bench::Samples samples;
    int i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            store::CommandScope command(recording);
            const auto row = bench::realisticRow(i++);
            journal::appendRadioLogRow(operation.radioLog(), row.type, row.channel, row.text);
        }
        const auto took = Clock::now() - start;
        samples.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    if (!recording.isActive())
        state.SkipWithError("recording stopped");
    samples.report(state);
    recording.discard();
}
BENCHMARK(BM_RecordedCommand)
    ->ArgName("starting_up")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
