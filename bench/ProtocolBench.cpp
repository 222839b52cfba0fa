// SPDX-License-Identifier: GPL-3.0-or-later
// The protocol: saving it in a fresh process, as the operator saves once at the end, and
// printing it to PDF.

#include "BenchSupport.h"
#include "protocol/Printing.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"

#include <benchmark/benchmark.h>
#include <QFileInfo>
#include <QPrinter>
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

// Build and save once; run this one alone, in a process of its own, to see what a first save
// costs (nothing warmed up by earlier rounds).
void BM_ProtocolSaveFresh(benchmark::State& state)
{
    const auto operation = longOperation(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Protokoll.rtf"));
    for (auto _ : state) {
        const auto start = Clock::now();
        protocol::saveRtf(protocol::buildProtocol(*operation), path);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_ProtocolSaveFresh)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The protocol of `range(0)` rows built and printed into a PDF file, as "Drucken" does after
// the dialog.
void BM_PrintPdf(benchmark::State& state)
{
    const auto operation = longOperation(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Protokoll.pdf"));
    for (auto _ : state) {
        const auto start = Clock::now();
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("Sprechkladde"));
        printer.setFullPage(true);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        protocol::printDocument(protocol::buildProtocol(*operation), printer);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_PrintPdf)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
