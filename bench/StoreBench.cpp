// Costs of the durable record: one radio log entry with recording on, disk sync included, and
// taking a long record over at start.

#include "journal/JournalTable.h"
#include "journal/RadioLog.h"
#include "store/AbandonedRecord.h"
#include "store/CommandScope.h"
#include "store/Recording.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <QTemporaryDir>

namespace
{

// The window's four tables.
struct Tables {
    Tables()
    {
        wache.setSorted(true);
        einsatz.setSorted(true);
    }
    void attachTo(store::Recording& recording)
    {
        recording.attach("lv", lv);
        recording.attach("alv", alv);
        recording.attach("wache", wache);
        recording.attach("einsatz", einsatz);
    }

    journal::JournalTable lv;
    journal::JournalTable alv;
    journal::JournalTable wache;
    journal::JournalTable einsatz;
};

const journal::RadioEntry kEntry{
    "Florian Musterstadt 1/44-1: Lage unverändert, Wasserversorgung steht", "Spruch", "2m", false};

void fill(store::Recording& recording, journal::JournalTable& log, int rows)
{
    store::CommandScope command(recording);
    for (int i = 0; i < rows; ++i)
        journal::appendRadioLogRow(log, "14:05:33", kEntry.type, kEntry.channel, kEntry.text);
}

} // namespace

// The radio log entry command on a log of `rows` rows, in one committed and synced transaction.
// The record lives under TMPDIR (default /tmp): the figure is only as good as that disk.
static void BM_RadioEntryRecorded(benchmark::State& state)
{
    QTemporaryDir dir;
    Tables tables;
    store::Recording recording(dir.path());
    tables.attachTo(recording);
    fill(recording, tables.lv, static_cast<int>(state.range(0)));
    if (!recording.isActive()) {
        state.SkipWithError(recording.failureReason().toStdString().c_str());
        return;
    }
    // The slowest entry tells whether the operator ever waits: now and then a commit also
    // copies the write-ahead log into the database.
    std::chrono::steady_clock::duration slowest{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            store::CommandScope command(recording);
            journal::enterRadioMessage(tables.lv, tables.alv, kEntry);
        }
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    if (!recording.isActive())
        state.SkipWithError(recording.failureReason().toStdString().c_str());
    state.counters["rows"] = tables.lv.count();
    state.counters["slowest_ms"] = std::chrono::duration<double, std::milli>(slowest).count();
}
BENCHMARK(BM_RadioEntryRecorded)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The same command with nothing recorded, for comparison.
static void BM_RadioEntryUnrecorded(benchmark::State& state)
{
    Tables tables;
    for (int i = 0; i < state.range(0); ++i)
        journal::appendRadioLogRow(tables.lv, "14:05:33", kEntry.type, kEntry.channel, kEntry.text);
    for (auto _ : state)
        journal::enterRadioMessage(tables.lv, tables.alv, kEntry);
}
BENCHMARK(BM_RadioEntryUnrecorded)->Arg(100000)->Unit(benchmark::kMicrosecond);

// At start: finding a record of `rows` radio log rows left by a crash, checking it, and
// restoring it into the tables of a new run.
static void BM_RecoverRecord(benchmark::State& state)
{
    QTemporaryDir dir;
    {
        Tables tables;
        store::Recording recording(dir.path());
        tables.attachTo(recording);
        fill(recording, tables.lv, static_cast<int>(state.range(0)));
    }
    for (auto _ : state) {
        auto records = store::AbandonedRecord::claimAll(dir.path());
        Tables tables;
        store::Recording recording(dir.path());
        tables.attachTo(recording);
        if (records.size() != 1 || !recording.resume(records.front())) {
            state.SkipWithError("no record to recover");
            return;
        }
        benchmark::DoNotOptimize(tables.lv.count());
    }
}
BENCHMARK(BM_RecoverRecord)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
