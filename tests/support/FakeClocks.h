// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/ReportTimes.h"
#include "journal/Stamps.h"

#include <chrono>
#include <ctime>

namespace testing
{

// The wall clock the stamps take and the monotonic clock the report-back times count on, both
// standing still until a test moves them; while it lives, the program reads these.
class FakeClocks
{
public:
    // Starts at the local time `moment`.
    explicit FakeClocks(std::tm moment)
    {
        moment.tm_isdst = -1;
        s_wallMs = qint64(std::mktime(&moment)) * 1000;
        s_monotonicMs = 5'000'000;
        journal::setClock([] { return std::time_t(s_wallMs / 1000); });
        journal::setMonotonicClock([] { return s_monotonicMs; });
    }
    // 19.06.2004 at the given local time of day.
    FakeClocks(int hour, int minute, int second = 0) : FakeClocks(day(hour, minute, second)) {}
    ~FakeClocks()
    {
        journal::setClock(nullptr);
        journal::setMonotonicClock(nullptr);
    }
    FakeClocks(const FakeClocks&) = delete;
    FakeClocks& operator=(const FakeClocks&) = delete;

    // Time passes: both clocks go on.
    void pass(std::chrono::milliseconds time)
    {
        s_wallMs += time.count();
        s_monotonicMs += time.count();
    }
    // The wall clock is set (by the operator or by time service); the monotonic one goes on.
    void setWall(std::chrono::milliseconds by) { s_wallMs += by.count(); }

private:
    static std::tm day(int hour, int minute, int second)
    {
        std::tm moment{};
        moment.tm_year = 2004 - 1900;
        moment.tm_mon = 5;
        moment.tm_mday = 19;
        moment.tm_hour = hour;
        moment.tm_min = minute;
        moment.tm_sec = second;
        return moment;
    }

    static inline qint64 s_wallMs = 0;
    static inline qint64 s_monotonicMs = 0;
};

} // namespace testing
