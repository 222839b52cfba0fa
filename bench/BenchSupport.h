// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"
#include "journal/Operation.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <QString>
#include <vector>

namespace bench
{

// One radio log row as typed at the radio desk: a text of about 65 characters of its own.
struct RealisticRow {
    QString time, type, channel, text;
};
RealisticRow realisticRow(int i);
// Appends `rows` such rows to the log.
void appendRealisticRows(journal::JournalTable& log, int rows);
// The operation header of a long operation.
void setRealisticHeader(journal::Operation& operation);

// Peak and current resident memory of this process, in MiB.
double peakMemoryMiB();
double residentMemoryMiB();
// Starts the peak over from what the process holds now.
void resetPeakMemory();

// Times of single runs of something, reported as median and slowest.
class Samples
{
public:
    using Clock = std::chrono::steady_clock;
    void add(Clock::duration d)
    {
        m_ms.push_back(std::chrono::duration<double, std::milli>(d).count());
    }
    double median() const;
    double slowest() const
    {
        return m_ms.empty() ? 0 : *std::max_element(m_ms.begin(), m_ms.end());
    }
    double last() const { return m_ms.empty() ? 0 : m_ms.back(); }
    std::size_t count() const { return m_ms.size(); }
    // Counters "<prefix>median_ms" and "<prefix>slowest_ms".
    void report(benchmark::State& state, const std::string& prefix = {}) const;

private:
    std::vector<double> m_ms;
};

} // namespace bench
