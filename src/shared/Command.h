// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace shared
{

// One command of the shared operation, by value: what the operator did, never where a row stood
// on the seat that did it, since positions depend on that seat's state and collation.
struct Command {
    // Stored as numbers on the server and in the queue: never renumber.
    enum class Kind {
        SetField = 1,         // field name ("eort", "st"), text
        RadioMessage = 2,     // time, type, channel, text, "1" to take it over as order, order time
        Order = 3,            // time, priority, text
        DeleteOrder = 4,      // order id, version the seat saw
        SetOrderText = 5,     // order id, text
        SetOrderPriority = 6, // order id, text
        AddVehicle = 7,       // call sign
        StationList = 8,      // the call signs of the master data; only the first one counts
        RemoveVehicle = 9,    // call sign
        Deploy = 10,          // call sign, time
        Return = 11,          // call sign, time
    };

    Kind kind = Kind::SetField;
    QStringList values;

    bool operator==(const Command&) const = default;
};

// A command in the order the server accepted it. Its id (seat and the seat's own running
// count) names it everywhere, also before the server has seen it.
struct LoggedCommand {
    qint64 seq = 0;
    QString seat;
    qint64 localId = 0;
    Command command;
};

QString commandId(const QString& seat, qint64 localId);

// The values as one text for a column: a JSON array, so any text survives unchanged.
QString encodeValues(const QStringList& values);
// Returns false for a text that is no array of strings.
bool decodeValues(const QString& encoded, QStringList& values);

} // namespace shared
