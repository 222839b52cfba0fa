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

// What the operator entered for one radio message.
struct RadioEntry {
    QString text;
    QString type;
    QString channel;
    bool takeOverAsOrder = false;
};

// The radio log entry command on the tables. Returns false, changing nothing, when the text is
// empty.
bool enterRadioMessage(JournalTable& log, JournalTable& orders, const RadioEntry& entry);

} // namespace journal
