// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

namespace journal
{

// Appends a radio log row: running number, time, type, channel, text. Returns its index.
int appendRadioLogRow(JournalTable& log, const QString& time, const QString& type,
                      const QString& channel, const QString& text);
// Same, with a fresh time stamp.
int appendRadioLogRow(JournalTable& log, const QString& type, const QString& channel,
                      const QString& text);

} // namespace journal
