// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/RadioLog.h"

#include "journal/Stamps.h"

namespace journal
{

int appendRadioLogRow(JournalTable& log, RadioLogValues values)
{
    // The running number follows the row count before the append: with 4 rows in the log, the new
    // row gets runningNumber(5).
    values[RadioLogColumn::Number] = runningNumber(log.count() + 1);
    // The running number becomes the caption and every other column a sub-item, all sent as one
    // appendRow().
    return log.appendRow(values[RadioLogColumn::Number], values.subItems());
}

int appendRadioLogRow(JournalTable& log, const QString& time, const QString& type,
                      const QString& channel, const QString& text)
{
    // Columns not set here keep the value RadioLogValues starts with.
    RadioLogValues values;
    values[RadioLogColumn::Time] = time;
    values[RadioLogColumn::Type] = type;
    values[RadioLogColumn::Channel] = channel;
    values[RadioLogColumn::Text] = text;
    return appendRadioLogRow(log, std::move(values));
}

int appendRadioLogRow(JournalTable& log, const QString& type, const QString& channel,
                      const QString& text)
{
    // The time stamp is taken when this call is made, not when the row is shown.
    return appendRadioLogRow(log, timeStamp(), type, channel, text);
}

} // namespace journal
