// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchSupport.h"

#include "journal/RadioLog.h"

#include <QFile>

namespace bench
{

// Builds row `i` of a repeating test pattern. The time is noon plus `i` seconds, wrapping past
// midnight, so for i = 3725 it gives s = 46925 and "13:02:05". Type and text cycle every 5 rows
// and the channel every 3, so the combination repeats every 15 rows. The text's %1 becomes `i`,
// which keeps every text distinct.
RealisticRow realisticRow(int i)
{
    static const char* const types[] = {"Spruch", "Notruf", "Rückmeldung", "Alarmierung",
                                        "Durchsage"};
    static const char* const channels[] = {"2m", "4m", "Draht"};
    static const char* const texts[] = {
        "Lage: Brand im Erdgeschoss, %1 Personen vermisst, Nachalarmierung DLK",
        "Florian %1 an Leitstelle: Wasserversorgung über Hydrant aufgebaut",
        "Atemschutztrupp %1 geht über Treppenraum vor, Druck 300 bar",
        "Rückmeldung: Feuer unter Kontrolle, Nachlöscharbeiten laufen (%1)",
        "Anforderung: weitere %1 Atemschutzgeräte und Wärmebildkamera zur Einsatzstelle"};
    // The hour is taken modulo 24, so from i = 43200 on the clock starts again at "00:00:00".
    const int s = 12 * 3600 + i;
    return {QStringLiteral("%1:%2:%3")
                .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                .arg(s % 60, 2, 10, QLatin1Char('0')),
            QString::fromUtf8(types[i % 5]), QString::fromUtf8(channels[i % 3]),
            QString::fromUtf8(texts[i % 5]).arg(i)};
}

// Each row goes in through journal::appendRadioLogRow, in order; zero or a negative `rows` appends
// nothing.
void appendRealisticRows(journal::JournalTable& log, int rows)
{
    for (int i = 0; i < rows; ++i) {
        const RealisticRow row = realisticRow(i);
        journal::appendRadioLogRow(log, row.time, row.type, row.channel, row.text);
    }
}

void setRealisticHeader(journal::Operation& operation)
{
    using Field = journal::Operation::Field;
    operation.setField(Field::Date, QStringLiteral("19.06.2004"));
    operation.setField(Field::Time, QStringLiteral("14:02:10"));
    operation.setField(Field::Location, QStringLiteral("Hauptstraße 12, Wohnhaus"));
    operation.setField(Field::Keyword, QStringLiteral("Brand 3 – Menschenleben in Gefahr"));
}

namespace
{

// Finds the first line starting with `key`, takes the first space-separated word after it (a value
// in kB) and divides by 1024. For example "VmHWM:    204800 kB" gives 200.0. It returns -1 if the
// file cannot be opened or has no such line.
double statusMiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toDouble() /
                   1024.0;
    return -1;
}

} // namespace

double peakMemoryMiB()
{
    return statusMiB("VmHWM:");
}

double residentMemoryMiB()
{
    return statusMiB("VmRSS:");
}

void resetPeakMemory()
{
    // On Linux, writing "5" to clear_refs sets the peak resident size back to the current one. If
    // the file cannot be opened, nothing happens and the old peak stays.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Sorts a copy so that m_ms keeps the order of adding, which last() relies on. With an even count
// it averages the middle two: {1, 3, 2, 4} gives (2 + 3) / 2 = 2.5. With no samples it gives 0.
double Samples::median() const
{
    if (m_ms.empty())
        return 0;
    std::vector<double> sorted = m_ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void Samples::report(benchmark::State& state, const std::string& prefix) const
{
    state.counters[prefix + "median_ms"] = median();
    state.counters[prefix + "slowest_ms"] = slowest();
}

} // namespace bench
