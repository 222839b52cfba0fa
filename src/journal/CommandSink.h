// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Command.h"

namespace journal
{

// What became of a command.
enum class Outcome {
    Applied,
    // A radio message without text: there is nothing to log.
    EmptyText,
    // A start stamp: the operation's own, not the operator's.
    NotAnEntryField,
    // The vehicle is not (or no longer) in the list it was to leave.
    NoSuchVehicle,
    // The order has been deleted meanwhile.
    NoSuchOrder,
    // The order was changed after the operator saw it; a deletion meant what was seen.
    OrderChanged,
    // The operation has its station list already.
    StationListed,
    // A text longer than a shared operation carries.
    TooLong,
    // A report-back interval that is no whole number of minutes from 1 to a day.
    NotAnInterval,
    // The radio log row a correction names is not in this operation.
    NoSuchRow,
    // Initials that are not 1 to 5 letters, digits or dots.
    NotInitials,
};

// An order as the operator saw it; it stays valid while a prompt is open and other seats'
// commands change the rows.
struct OrderRef {
    QString id;
    QString version;
};

// Where the window's commands go: the local operation, or the shared operation. Chosen once at
// start, so that no command asks which.
class CommandSink
{
public:
    virtual ~CommandSink() = default;
    // Applied, or why not. A shared operation applies it once the server has put it in order;
    // it answers for what it can tell at once.
    virtual Outcome submit(const Command& command) = 0;
    // The order in row `row` of the order list; an empty id when there is none.
    virtual OrderRef orderAt(int row) = 0;
    // The id of the command that made row `row` of the radio log; empty when none is known.
    virtual QString logRowAt(int row) = 0;
};

} // namespace journal
