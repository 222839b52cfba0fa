// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Stamps.h"

#include <array>
#include <atomic>
#include <langinfo.h>

namespace journal
{

namespace
{

// Looks up the locale's pattern for `item` (T_FMT or D_FMT) and fills it in with strftime.
// strftime returns 0 when the result does not fit in the 128 bytes, so such a moment gives an
// empty text. The bytes are read in the locale's own 8-bit encoding.
QString format(const std::tm& moment, nl_item item)
{
    const char* pattern = nl_langinfo(item);
    std::array<char, 128> buffer{};
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), pattern, &moment);
    return QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(length));
}

// The clock the stamps read: nullptr means std::time. Relaxed order is enough, since only the
// function pointer itself is exchanged and no other data goes with it.
std::atomic<Clock> g_clock{nullptr};

// The current moment from the test clock when one is set, else from std::time, broken down into
// local time by the reentrant localtime_r.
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

// The whole text must match the locale's time pattern: strptime returning null, or stopping before
// the end, rejects it. An empty text is rejected too, even for a pattern that would match nothing.
// With %H:%M:%S, "14:05:33" gives (14 * 60 + 5) * 60 + 33 = 50733.
std::optional<int> parseTime(const QString& text)
{
    const QByteArray local = text.toLocal8Bit();
    std::tm moment{};
    const char* end = strptime(local.constData(), nl_langinfo(T_FMT), &moment);
    if (!end || *end != '\0' || text.isEmpty())
        return std::nullopt;
    return (moment.tm_hour * 60 + moment.tm_min) * 60 + moment.tm_sec;
}

// Parses with the locale's date pattern and formats again, so the result is always in this
// locale's form. Fields strptime does not set stay zero from the zeroed moment.
QString rereadDate(const QString& text)
{
    const QByteArray local = text.toLocal8Bit();
    std::tm moment{};
    const char* end = strptime(local.constData(), nl_langinfo(D_FMT), &moment);
    if (!end || *end != '\0' || text.isEmpty())
        return {};
    return formatDate(moment);
}

// The same arithmetic as parseTime, on the same clock as the stamps, so a parsed stamp and the
// current time of day can be compared directly.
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

// Takes the same clock as localNow but breaks it down with gmtime_r. The fixed pattern gives 20
// ASCII characters, well inside the 32-byte buffer, so Latin-1 reads them exactly.
QString instantStamp()
{
    const Clock clock = g_clock.load(std::memory_order_relaxed);
    const std::time_t now = clock ? clock() : std::time(nullptr);
    std::tm moment{};
    gmtime_r(&now, &moment);
    std::array<char, 32> buffer{};
    const std::size_t length =
        std::strftime(buffer.data(), buffer.size(), "%Y-%m-%dT%H:%M:%SZ", &moment);
    return QString::fromLatin1(buffer.data(), static_cast<qsizetype>(length));
}

std::optional<qint64> readInstant(QStringView instant)
{
    // Read by hand: a protocol reads one per row.
    if (instant.size() != 20 || instant[4] != u'-' || instant[7] != u'-' || instant[10] != u'T' ||
        instant[13] != u':' || instant[16] != u':' || instant[19] != u'Z')
        return std::nullopt;
    // Reads `length` decimal digits from `from`, or gives -1 at the first non-digit. The range
    // checks below reject -1 in every field, since each lower bound is at least 0.
    const auto number = [&](qsizetype from, qsizetype length) -> int {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            const char16_t c = instant[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // A second of 60 is let through, and a day is checked only against 31, not against its month.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    // Days from the civil date (H. Hinnant's algorithm).
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 shifts the count so that 1970-01-01 gives 0. Traced: month 1 makes y = 1969, era 4,
    // yearOfEra 369, dayOfYear (153 * 10 + 2) / 5 = 306, and dayOfEra 134685 + 92 - 3 + 306 =
    // 135080. That gives 4 * 146097 + 135080 - 719468 = 0.
    const qint64 days = qint64(era) * 146097 + dayOfEra - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

// Caches the last local day as the half-open range [m_dayStart, m_dayEnd) with its formatted date.
// The initial range 0 to 0 is empty, so the first valid instant always computes. An unreadable
// instant returns empty and leaves the cache alone.
QString LocalDates::dateOf(QStringView instant)
{
    const std::optional<qint64> seconds = readInstant(instant);
    if (!seconds)
        return {};
    if (*seconds >= m_dayStart && *seconds < m_dayEnd)
        return m_date;
    const std::time_t at = static_cast<std::time_t>(*seconds);
    std::tm local{};
    localtime_r(&at, &local);
    m_date = formatDate(local);
    // The local day it lies in, whatever its length (a change of daylight saving time).
    std::tm midnight = local;
    midnight.tm_hour = 0;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    // -1 lets mktime find out whether daylight saving time is in force at that midnight, instead
    // of taking the flag of the instant's own time.
    midnight.tm_isdst = -1;
    std::tm next = midnight;
    // mktime normalises the day past the month's end, for example 31 January plus one becomes 1
    // February.
    next.tm_mday += 1;
    m_dayStart = qint64(std::mktime(&midnight));
    m_dayEnd = qint64(std::mktime(&next));
    // When mktime fails (-1), or the computed day does not contain the instant (for instance a
    // midnight a time change skips), only this one second is cached, so the next instant is
    // computed afresh.
    if (m_dayStart > *seconds || m_dayEnd <= *seconds) {
        m_dayStart = *seconds;
        m_dayEnd = *seconds + 1;
    }
    return m_date;
}

void setClock(Clock clock)
{
    // Every later stamp, secondsOfDayNow and instantStamp call reads this clock.
    g_clock.store(clock, std::memory_order_relaxed);
}

QString runningNumber(int rowCountAfterAppend)
{
    // The row count in decimal: after the first append the count 1 gives "1".
    return QString::number(rowCountAfterAppend);
}

} // namespace journal
