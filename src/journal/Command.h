// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Operation.h"

#include <optional>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

namespace journal
{

// What the operator did, one value per command, with the stamps it needs inside it. Commands
// name rows by value (a call sign, the id of the command that made an order or a radio log
// row), never by where a row stood or its running number: positions and numbers depend on the
// state and the collation of the seat that gave them, and on the server's order.
namespace command
{

struct SetField {
    Operation::Field field = Operation::Field::Location;
    QString text = {};
    bool operator==(const SetField&) const = default;
};

struct RadioMessage {
    QString time;
    QString type;
    QString channel = {};
    QString text = {};
    bool takeOverAsOrder = false;
    // The stamp of the order row, taken after the message's own.
    QString orderTime = {};
    bool operator==(const RadioMessage&) const = default;
};

struct EnterOrder {
    QString time;
    QString priority;
    QString text = {};
    bool operator==(const EnterOrder&) const = default;
};

// `order` is the id of the command that made the order; `version` the id of the command that
// last changed it as the operator saw it.
struct DeleteOrder {
    QString order;
    QString version;
    bool operator==(const DeleteOrder&) const = default;
};

struct SetOrderText {
    QString order;
    QString text = {};
    bool operator==(const SetOrderText&) const = default;
};

struct SetOrderPriority {
    QString order;
    QString priority;
    bool operator==(const SetOrderPriority&) const = default;
};

struct AddVehicle {
    QString callSign;
    bool operator==(const AddVehicle&) const = default;
};

// The station list of a seat's master data; an operation keeps the first one it gets.
struct StationList {
    QStringList callSigns;
    bool operator==(const StationList&) const = default;
};

// `row` is where the operator saw the vehicle, a hint for this seat only: two vehicles of the
// same call sign are two rows, and the one selected is the one that goes. It is never sent.
struct RemoveVehicle {
    QString callSign;
    int row = -1;
    bool operator==(const RemoveVehicle&) const = default;
};

struct Deploy {
    QString callSign;
    QString time;
    int row = -1;
    bool operator==(const Deploy&) const = default;
};

struct Return {
    QString callSign;
    QString time;
    int row = -1;
    bool operator==(const Return&) const = default;
};

// A correction of a radio log row: a row of its own that says what the row should have said.
// The row itself stays as it was. `row` is the id of the command that made the row: it names
// the row wherever its running number ends up, and the correction's text gives that number as
// it is where it is applied. `number` is the number the operator saw; it counts only where no
// command is known for the row (a record restored after a crash) and in command set 2.
struct Correct {
    QString time;
    QString number;
    QString text = {};
    QString row = {};
    bool operator==(const Correct&) const = default;
};

// Minutes without a report before a deployed vehicle is overdue, as the operator typed them.
struct SetReportInterval {
    QString minutes;
    bool operator==(const SetReportInterval&) const = default;
};

// Another operator takes this desk: `initials` are theirs, and every radio log row the desk makes
// from now on carries them.
struct HandOver {
    QString time;
    QString initials;
    bool operator==(const HandOver&) const = default;
};

} // namespace command

using Command =
    std::variant<command::SetField, command::RadioMessage, command::EnterOrder,
                 command::DeleteOrder, command::SetOrderText, command::SetOrderPriority,
                 command::AddVehicle, command::StationList, command::RemoveVehicle, command::Deploy,
                 command::Return, command::Correct, command::SetReportInterval, command::HandOver>;

// The version of this set of commands and of their values. A seat that adds a command or a
// value raises it; a seat that meets a higher one, or a command it cannot read, stops applying.
// 2 added Correct, 3 the row a correction names, 4 HandOver.
constexpr int kCommandSetVersion = 4;

// A command as the server's log and the seat's queue keep it: its kind, a number that is never
// given to another command, and its values in a fixed order.
struct EncodedCommand {
    int kind = 0;
    QStringList values;
    bool operator==(const EncodedCommand&) const = default;
};

EncodedCommand encode(const Command& command);

// What the values of one kind may be, as this program reads them: the server's checks are made
// from this, so that nothing a seat would find unreadable enters the shared log.
struct ValueShape {
    int kind = 0;
    // How many values: `count`, or up to `maxCount` where more forms are read; kAnyCount: any
    // number of texts.
    int count = 0;
    int maxCount = kSameCount;
    // Per position, the only texts allowed there; none given: any text.
    std::vector<QStringList> allowed = {};
    // Positions whose text, where it is given, may not be empty.
    std::vector<int> notEmpty = {};
    static constexpr int kAnyCount = -1;
    static constexpr int kSameCount = -2;
    int mostValues() const { return maxCount == kSameCount ? count : maxCount; }
};
// Every kind this program knows, in the order of its kinds.
std::vector<ValueShape> valueShapes();

// A command, or why the encoded form is none this program knows.
struct Decoded {
    std::optional<Command> command;
    QString problem;
};
Decoded decode(const EncodedCommand& encoded);

// The values as one text for a column: a JSON array, so any text survives unchanged. Returns
// false for a text that is no array of strings.
QString encodeValues(const QStringList& values);
bool decodeValues(const QString& encoded, QStringList& values);
// The same for the UTF-8 the server sends.
bool decodeValues(QByteArrayView utf8, QStringList& values);

} // namespace journal
