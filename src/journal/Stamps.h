// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
#include <optional>
#include <QString>

namespace journal
{

// Time and date as the user's C-library locale (LC_TIME) writes them, e.g. 14:05:33 and
// 19.06.2004 in German settings, 02:05:33 PM and 06/19/2004 in American ones.
QString formatTime(const std::tm& moment);
QString formatDate(const std::tm& moment);

// The current local time and date, taken afresh on every call.
QString timeStamp();
QString dateStamp();

// A time as formatTime writes it in the current locale, read back: seconds since midnight, or
// nothing for a text of another form.
std::optional<int> parseTime(const QString& text);
// A date as formatDate writes it in the current locale, read back and written again; empty for
// a text of another form (a date another seat wrote in its own locale).
QString rereadDate(const QString& text);
// The current local time of day in seconds, from the clock the stamps take.
int secondsOfDayNow();

// The current moment as a locale-free UTC time, "2004-06-19T12:05:33Z": what a radio log row
// keeps beside its time stamp, so that it tells the day too.
QString instantStamp();
// Such a time read back: seconds since the epoch, or nothing for a text of another form.
std::optional<qint64> readInstant(QStringView instant);

// The local date of instants as dateStamp() writes a date, for many instants in a row: a day
// once known is not computed again.
class LocalDates
{
public:
    // Empty for a text that is no instant.
    QString dateOf(QStringView instant);

private:
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
    QString m_date;
};

// Where the current moment comes from: std::time, unless a test sets a clock of its own;
// nullptr gives std::time back.
using Clock = std::time_t (*)();
void setClock(Clock clock);

// The running number of the radio log: its row count right after an append.
QString runningNumber(int rowCountAfterAppend);

} // namespace journal
