#include "journal/JournalTable.h"
#include "journal/RadioLog.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/RtfWriter.h"
#include "protocol/Saving.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace
{

// A long operation of `rows` rows: every row with a text of its own, as typed at the radio desk.
const journal::Operation& operation(int rows)
{
    static std::map<int, std::unique_ptr<journal::Operation>> operations;
    auto& slot = operations[rows];
    if (slot)
        return *slot;
    slot = std::make_unique<journal::Operation>();
    using Field = journal::Operation::Field;
    slot->setField(Field::Date, QStringLiteral("19.06.2004"));
    slot->setField(Field::Time, QStringLiteral("14:02:10"));
    slot->setField(Field::Location, QStringLiteral("Hauptstraße 12, Wohnhaus"));
    slot->setField(Field::Keyword, QStringLiteral("Brand 3 – Menschenleben in Gefahr"));
    journal::JournalTable& log = slot->radioLog();
    static const char* const types[] = {"Spruch", "Notruf", "Rückmeldung", "Alarmierung",
                                        "Durchsage"};
    static const char* const channels[] = {"2m", "4m", "Draht"};
    static const char* const texts[] = {
        "Lage: Brand im Erdgeschoss, %1 Personen vermisst, Nachalarmierung DLK",
        "Florian %1 an Leitstelle: Wasserversorgung über Hydrant aufgebaut",
        "Atemschutztrupp %1 geht über Treppenraum vor, Druck 300 bar",
        "Rückmeldung: Feuer unter Kontrolle, Nachlöscharbeiten laufen (%1)",
        "Anforderung: weitere %1 Atemschutzgeräte und Wärmebildkamera zur Einsatzstelle"};
    for (int i = 0; i < rows; ++i) {
        const int s = 12 * 3600 + i;
        const QString time = QStringLiteral("%1:%2:%3")
                                 .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                                 .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(s % 60, 2, 10, QLatin1Char('0'));
        journal::appendRadioLogRow(log, time, QString::fromUtf8(types[i % 5]),
                                   QString::fromUtf8(channels[i % 3]),
                                   QString::fromUtf8(texts[i % 5]).arg(i));
    }
    return *slot;
}

// The process's peak resident memory so far, in MiB.
double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

qint64 protocolBytes(int rows)
{
    return protocol::toRtf(protocol::buildProtocol(operation(rows))).size();
}

void BM_ProtocolBuildAndSave(benchmark::State& state)
{
    const journal::Operation& op = operation(static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Protokoll.rtf"));
    for (auto _ : state) {
        const protocol::Document doc = protocol::buildProtocol(op);
        protocol::saveRtf(doc, path);
    }
    const qint64 bytes = QFileInfo(path).size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["rows"] = op.radioLog().count();
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["VmHWM_MiB"] = peakMemoryMiB();
}

void BM_ProtocolBuild(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            protocol::buildProtocol(operation(static_cast<int>(state.range(0)))));
}

// The yardsticks: the same number of bytes written plainly, and written atomically the way the
// protocol is saved (temporary file, flushed to disk, renamed).
void BM_WriteSameBytes(benchmark::State& state)
{
    const QByteArray bytes(protocolBytes(static_cast<int>(state.range(0))), 'x');
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roh.bin"));
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            state.SkipWithError("write failed");
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_WriteSameBytesAtomically(benchmark::State& state)
{
    const QByteArray bytes(protocolBytes(static_cast<int>(state.range(0))), 'x');
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("roh.bin"));
    for (auto _ : state) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

// The build-and-save figure comes first, so its peak memory is that of the rows and one protocol.
BENCHMARK(BM_ProtocolBuildAndSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtocolBuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameBytes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameBytesAtomically)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
