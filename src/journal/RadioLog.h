// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Columns.h"
#include "journal/JournalTable.h"

namespace journal
{

// Appends a radio log row with every column; its running number is set here, whatever
// `values` holds for it. Returns its index.
int appendRadioLogRow(JournalTable& log, RadioLogValues values);
// Appends a radio log row of the fields every row has had from the start: running number,
// time, type, channel, text.
int appendRadioLogRow(JournalTable& log, const QString& time, const QString& type,
                      const QString& channel, const QString& text);
// Same, with a fresh time stamp.
int appendRadioLogRow(JournalTable& log, const QString& type, const QString& channel,
                      const QString& text);

} // namespace journal
