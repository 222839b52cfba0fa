// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Stamps.h"

#include <array>
#include <atomic>
#include <langinfo.h>

namespace journal
{

namespace
{

QString format(const std::tm& moment, nl_item item)
{
    const char* pattern = nl_langinfo(item);
    std::array<char, 128> buffer{};
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), pattern, &moment);
    return QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(length));
}

std::atomic<Clock> g_clock{nullptr};

std::tm localNow()
{
    const Clock clock = g_clock.load(std::memory_order_relaxed);
    const std::time_t now = clock ? clock() : std::time(nullptr);
    std::tm moment{};
    localtime_r(&now, &moment);
    return moment;
}

} // namespace

QString formatTime(const std::tm& moment)
{
    return format(moment, T_FMT);
}

QString formatDate(const std::tm& moment)
{
    return format(moment, D_FMT);
}

std::optional<int> parseTime(const QString& text)
{
    const QByteArray local = text.toLocal8Bit();
    std::tm moment{};
    const char* end = strptime(local.constData(), nl_langinfo(T_FMT), &moment);
    if (!end || *end != '\0' || text.isEmpty())
        return std::nullopt;
    return (moment.tm_hour * 60 + moment.tm_min) * 60 + moment.tm_sec;
}

int secondsOfDayNow()
{
    const std::tm now = localNow();
    return (now.tm_hour * 60 + now.tm_min) * 60 + now.tm_sec;
}

QString timeStamp()
{
    return formatTime(localNow());
}

QString dateStamp()
{
    return formatDate(localNow());
}

void setClock(Clock clock)
{
    g_clock.store(clock, std::memory_order_relaxed);
}

QString runningNumber(int rowCountAfterAppend)
{
    return QString::number(rowCountAfterAppend);
}

} // namespace journal
