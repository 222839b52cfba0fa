// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Applier.h"

#include <QStringList>

namespace journal
{
class JournalTable;
class Operation;
} // namespace journal

namespace shared
{

// How the record stood before the first of this seat's commands that the server has not put in
// order yet, to take them back when another seat's command comes first and give them again
// after it. Cheap at any length of the radio log: the log only grows, so its length is all
// that is kept of it; the order and vehicle lists are short and are kept whole. Going back
// changes only what differs, each change through the tables, so that the local record follows.
// The header fields are not kept: each command sets a field whole, and the last one wins.
class Checkpoint
{
public:
    Checkpoint(const journal::Operation& operation, const journal::Applier& applier);

    void restore(journal::Operation& operation, journal::Applier& applier) const;
    int radioLogCount() const { return m_radioLog; }

private:
    static QStringList rowsOf(const journal::JournalTable& table);
    static void restore(journal::JournalTable& table, const QStringList& rows);

    int m_radioLog = 0;
    QStringList m_orders;
    QStringList m_station;
    QStringList m_deployed;
    journal::Applier::Memory m_memory;
};

} // namespace shared
