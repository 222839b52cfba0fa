// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ctime>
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

// Where the current moment comes from: std::time, unless a test sets a clock of its own;
// nullptr gives std::time back.
using Clock = std::time_t (*)();
void setClock(Clock clock);

// The running number of the radio log: its row count right after an append.
QString runningNumber(int rowCountAfterAppend);

} // namespace journal
