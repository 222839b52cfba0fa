// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/Command.h"

#include <vector>

namespace journal
{
class Operation;
class JournalTable;
} // namespace journal

namespace shared
{

// Applies commands to an operation. Every seat applies the same commands in the same order and
// so reaches the same record: a command is judged against the record as it stands when it is
// applied, not as it stood at the seat that gave it. Running numbers follow from that order.
class Applier
{
public:
    explicit Applier(journal::Operation& operation) : m_operation(operation) {}

    // Empties the four tables and forgets the orders; the header stays.
    void reset();
    // `id` names the command (commandId). Returns false when it did nothing: a vehicle that is
    // no longer there, an order deleted or changed meanwhile, a command this program cannot
    // read.
    bool apply(const QString& id, const Command& command);

    // What the row-based commands of the window refer to: the order in row `row` and the
    // command that last changed it. Empty when there is no such row.
    QString orderId(int row) const;
    QString orderVersion(int row) const;

private:
    struct OrderTag {
        QString id;
        QString version;
    };

    int orderRow(const QString& id) const;
    void appendOrder(const QString& id, const QString& time, const QString& priority,
                     const QString& text);
    bool moveVehicle(journal::JournalTable& from, journal::JournalTable& to,
                     const QString& callSign, const QString& time, const QString& logSuffix);

    journal::Operation& m_operation;
    // One tag per row of the order list, in the same order.
    std::vector<OrderTag> m_orders;
    bool m_stationListed = false;
};

// The row of a vehicle list whose caption is `callSign`, or -1.
int findVehicle(const journal::JournalTable& list, const QString& callSign);

} // namespace shared
