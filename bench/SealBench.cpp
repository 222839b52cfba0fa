// SPDX-License-Identifier: GPL-3.0-or-later
// The exports and the check of a copy, with the realistic rows of the other benchmarks.

#include "BenchSupport.h"
#include "protocol/CsvExport.h"
#include "protocol/PdfExport.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/SealCheck.h"
#include "protocol/SigningKey.h"

#include <benchmark/benchmark.h>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

using Clock = bench::Samples::Clock;

std::unique_ptr<journal::Operation> longOperation(int rows)
{
    auto operation = std::make_unique<journal::Operation>();
    bench::setRealisticHeader(*operation);
    bench::appendRealisticRows(operation->radioLog(), rows);
    return operation;
}

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "Als PDF speichern": the protocol built from the record, then written on the export's
// thread, sealed, into a file.
void BM_ExportPdf(benchmark::State& state)
{
    const auto operation = longOperation(static_cast<int>(state.range(0)));
    const auto key = protocol::SigningKey::generate();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Protokoll.pdf"));
    for (auto _ : state) {
        const auto start = Clock::now();
        protocol::savePdf(protocol::buildProtocol(*operation), path, key, QPageSize(QPageSize::A4));
        state.SetIterationTime(seconds(start));
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_ExportPdf)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// "Exportieren (CSV)": the snapshot on the window's thread, then the three files, sealed.
void BM_ExportCsv(benchmark::State& state)
{
    const auto operation = longOperation(static_cast<int>(state.range(0)));
    const auto key = protocol::SigningKey::generate();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Protokoll"));
    for (auto _ : state) {
        const auto start = Clock::now();
        protocol::exportCsv(protocol::csvSnapshot(*operation), path, key);
        state.SetIterationTime(seconds(start));
    }
    state.counters["file_MB"] = double(QFileInfo(path + QStringLiteral(".csv")).size()) / 1e6;
}
BENCHMARK(BM_ExportCsv)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The seal alone over the rows: what an export adds to writing the file.
void BM_SealRows(benchmark::State& state)
{
    const auto operation = longOperation(static_cast<int>(state.range(0)));
    const auto key = protocol::SigningKey::generate();
    const protocol::Document doc = protocol::buildProtocol(*operation);
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(key.sign(protocol::runningHashOf(doc)));
        state.SetIterationTime(seconds(start));
    }
}
BENCHMARK(BM_SealRows)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// "sprechkladde --pruefen" of a PDF (0) or a CSV file (1) of `range(1)` rows, signed by this
// installation's key.
void BM_Check(benchmark::State& state)
{
    const bool pdf = state.range(0) == 0;
    const auto operation = longOperation(static_cast<int>(state.range(1)));
    QTemporaryDir config;
    const auto key = protocol::SigningKey::loadOrCreate(config.path());
    QTemporaryDir dir;
    QString path;
    if (pdf) {
        path = dir.filePath(QStringLiteral("Protokoll.pdf"));
        protocol::savePdf(protocol::buildProtocol(*operation), path, key, QPageSize(QPageSize::A4));
    } else {
        protocol::exportCsv(protocol::csvSnapshot(*operation), dir.filePath("Protokoll"), key);
        path = dir.filePath(QStringLiteral("Protokoll.csv"));
    }
    const protocol::KnownKeys keys = protocol::knownKeys(config.path());
    for (auto _ : state) {
        const auto start = Clock::now();
        const protocol::Verdict verdict = protocol::checkFile(path, keys);
        state.SetIterationTime(seconds(start));
        if (verdict.status != protocol::CheckStatus::Unchanged)
            state.SkipWithError(verdict.message.toUtf8().constData());
    }
}
BENCHMARK(BM_Check)
    ->Args({0, 10000})
    ->Args({1, 100000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
