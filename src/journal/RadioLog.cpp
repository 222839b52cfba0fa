// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/RadioLog.h"

#include "journal/Stamps.h"

namespace journal
{

int appendRadioLogRow(JournalTable& log, const QString& time, const QString& type,
                      const QString& channel, const QString& text)
{
    return log.appendRow(runningNumber(log.count() + 1), {time, type, channel, text});
}

int appendRadioLogRow(JournalTable& log, const QString& type, const QString& channel,
                      const QString& text)
{
    return appendRadioLogRow(log, timeStamp(), type, channel, text);
}

} // namespace journal
