// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Applier.h"

#include "journal/Columns.h"
#include "journal/Corrections.h"
#include "journal/HandOver.h"
#include "journal/Operation.h"
#include "journal/Orders.h"
#include "journal/RadioLog.h"
#include "journal/Stamps.h"
#include "journal/VehicleBoard.h"

#include <algorithm>

namespace journal
{

using namespace command;

// Empties every table the commands fill, both tag lists, and the station-list flag, so a
// StationList applied after a reset is accepted again. The order counter m_untagged is left as it
// is, so order ids made up later keep counting from where they were.
void Applier::reset()
{
    m_operation.radioLog().clear();
    m_operation.orders().clear();
    m_operation.station().clear();
    m_operation.deployed().clear();
    m_orders.clear();
    m_logRows.clear();
    m_stationListed = false;
    // Only commands set it: a record rebuilt from commands has the interval they give.
    m_operation.setField(Operation::Field::ReportInterval, QString());
}

// Checks a command before anything is changed. Only a SetField for Location or Keyword passes. A
// RadioMessage or Correct with empty text, an interval that Operation::readReportInterval cannot
// read, and initials that areInitials refuses are all turned away. Every other command passes with
// Applied.
Outcome check(const Command& command)
{
    if (const auto* field = std::get_if<SetField>(&command)) {
        if (field->field != Operation::Field::Location && field->field != Operation::Field::Keyword)
            return Outcome::NotAnEntryField;
    }
    if (const auto* message = std::get_if<RadioMessage>(&command)) {
        if (message->text.isEmpty())
            return Outcome::EmptyText;
    }
    if (const auto* correction = std::get_if<Correct>(&command)) {
        if (correction->text.isEmpty())
            return Outcome::EmptyText;
    }
    if (const auto* interval = std::get_if<SetReportInterval>(&command)) {
        if (!Operation::readReportInterval(interval->minutes))
            return Outcome::NotAnInterval;
    }
    if (const auto* handOver = std::get_if<HandOver>(&command)) {
        if (!areInitials(handOver->initials))
            return Outcome::NotInitials;
    }
    return Outcome::Applied;
}

// A refused command returns before the tags or the origin are touched. Tagging first brings both
// tag lists in line with tables that may have been changed from outside, so the rows appended
// below get the right indices.
Outcome Applier::apply(const QString& id, const Command& command, const Origin& origin)
{
    if (const Outcome refused = check(command); refused != Outcome::Applied)
        return refused;
    tagOrders();
    tagLogRows();
    m_origin = origin;
    // An origin without an instant is stamped now; the row that is written carries this stamp in
    // its Instant column.
    if (m_origin.instant.isEmpty())
        m_origin.instant = instantStamp();
    return std::visit([this, &id](const auto& c) { return (*this)(id, c); }, command);
}

// Leaves the row alone when the id is unknown, the new instant is empty, or the cell already holds
// it, so only a real change is written.
void Applier::restamp(const QString& id, const QString& instant)
{
    tagLogRows();
    const int row = m_logRows.find(id);
    if (row >= 0 && !instant.isEmpty() &&
        cellView(m_operation.radioLog(), row, RadioLogColumn::Instant) != instant)
        setCell(m_operation.radioLog(), row, RadioLogColumn::Instant, instant);
}

// Gives an empty reference for a row outside the order table; otherwise gives the tag's id and
// current version.
OrderRef Applier::orderAt(int row)
{
    tagOrders();
    if (row < 0 || row >= static_cast<int>(m_orders.size()))
        return {};
    const OrderTag& tag = m_orders[static_cast<std::size_t>(row)];
    return {tag.id, tag.version};
}

namespace
{

// An id as a name and a count. Only a count written as a count is one, so that the id reads
// back as it came; any other id is a name alone.
std::pair<QStringView, qint64> nameAndCount(const QString& id)
{
    // Splits at the last colon: "hier:12" gives ("hier", 12). "a:o5" and "x:007" are names alone
    // with count -1, because "007" would read back as "x:7". An id with no colon, or one whose
    // digits overflow toLongLong, also keeps its whole text.
    const qsizetype colon = id.lastIndexOf(QLatin1Char(':'));
    const QStringView digits = QStringView(id).sliced(colon + 1);
    bool counted =
        colon >= 0 && !digits.isEmpty() && (digits.size() == 1 || digits[0] != u'0') &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const qint64 count = counted ? digits.toLongLong(&counted) : -1;
    if (!counted)
        return {id, -1};
    return {QStringView(id).left(colon), count};
}

} // namespace

// Each distinct name is stored once in m_names. A row keeps only that name's index and its count.
void Applier::LogRowIds::clear()
{
    m_rows.clear();
    m_names.clear();
    m_nameIndex.clear();
}

void Applier::LogRowIds::append(const QString& id)
{
    // A row without an id gets a default entry, which at() reads back as an empty id.
    if (id.isEmpty()) {
        m_rows.emplace_back();
        return;
    }
    const auto [name, count] = nameAndCount(id);
    auto known = m_nameIndex.constFind(name.toString());
    if (known == m_nameIndex.cend()) {
        known = m_nameIndex.insert(name.toString(), static_cast<qint32>(m_names.size()));
        m_names.append(name.toString());
    }
    m_rows.push_back({known.value(), count});
}

QString Applier::LogRowIds::at(std::size_t row) const
{
    const Id& id = m_rows[row];
    if (id.name < 0)
        return {};
    // Rebuilds the id from its parts. Because nameAndCount only counts canonical digits, this
    // gives back the same text that was appended.
    const QString& name = m_names[id.name];
    return id.count < 0 ? name : name + QLatin1Char(':') + QString::number(id.count);
}

int Applier::LogRowIds::find(const QString& id) const
{
    // An empty id or an unknown name is never searched for, so neither can match a row with no id.
    if (id.isEmpty())
        return -1;
    const auto [name, count] = nameAndCount(id);
    const auto known = m_nameIndex.constFind(name.toString());
    if (known == m_nameIndex.cend())
        return -1;
    const Id wanted{known.value(), count};
    // From the end: a correction mostly names a recent row.
    for (std::size_t i = m_rows.size(); i-- > 0;) {
        if (m_rows[i] == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

// Tags first, so a row added from outside reads as an empty id rather than falling out of range.
QString Applier::logRowAt(int row)
{
    tagLogRows();
    if (row < 0 || row >= static_cast<int>(m_logRows.size()))
        return {};
    return m_logRows.at(static_cast<std::size_t>(row));
}

void Applier::tagLogRows()
{
    // When there are more ids than rows, rows were removed from outside and nothing shows which
    // ones, so every id is dropped. For example, 5 ids with 3 rows leaves 3 entries with no id,
    // and a later find() for any earlier id fails.
    const auto rows = static_cast<std::size_t>(m_operation.radioLog().count());
    if (m_logRows.size() > rows)
        m_logRows.clear();
    m_logRows.resize(rows);
}

void Applier::appendLogRow(const QString& id, const QString& time, const QString& type,
                           const QString& channel, const QString& text, const QString* initials)
{
    using Column = RadioLogColumn;
    RadioLogValues values;
    values[Column::Time] = time;
    values[Column::Type] = type;
    values[Column::Channel] = channel;
    values[Column::Text] = text;
    // Explicit initials win; otherwise the desk's initials in force are used. The desk and instant
    // come from the origin that apply() set.
    values[Column::Initials] =
        initials ? *initials : initialsInForce(m_operation.radioLog(), m_origin.desk);
    values[Column::Desk] = m_origin.desk;
    values[Column::Instant] = m_origin.instant;
    appendRadioLogRow(m_operation.radioLog(), std::move(values));
    // Stays at the same index as its row only because apply() has already tagged the log.
    m_logRows.append(id);
}

void Applier::tagOrders()
{
    // Orders added from outside get made-up ids "vorhanden:N", with the version equal to the id. N
    // keeps rising across calls, so a cleared list does not reuse earlier ids.
    const auto rows = static_cast<std::size_t>(m_operation.orders().count());
    if (m_orders.size() > rows)
        m_orders.clear();
    while (m_orders.size() < rows) {
        const QString id = QStringLiteral("vorhanden:%1").arg(++m_untagged);
        m_orders.push_back({id, id});
    }
}

int Applier::orderRow(const QString& id)
{
    // Linear search; the first tag with the id wins.
    for (std::size_t i = 0; i < m_orders.size(); ++i) {
        if (m_orders[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void Applier::appendOrder(const QString& id, const QString& time, const QString& priority,
                          const QString& text)
{
    appendOrderRow(m_operation.orders(), time, priority, text);
    // A new order's version starts as its own id.
    m_orders.push_back({id, id});
}

Outcome Applier::moveVehicle(const QString& id, JournalTable& from, JournalTable& to,
                             const QString& callSign, int row, const QString& time,
                             const QString& logSuffix)
{
    // Moved or removed first by another seat: nothing to do, as with no row selected.
    const int at = findVehicle(from, callSign, row);
    if (at < 0)
        return Outcome::NoSuchVehicle;
    addVehicle(to, callSign);
    // The log row is written under this command's id, before the vehicle leaves the source table.
    appendLogRow(id, time, QStringLiteral("Doku"), QStringLiteral("-"), callSign + logSuffix);
    from.remove(at);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString&, const SetField& c)
{
    m_operation.setField(c.field, c.text);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString& id, const RadioMessage& c)
{
    appendLogRow(id, c.time, c.type, c.channel, c.text);
    if (c.takeOverAsOrder)
        appendOrder(id, c.orderTime, QStringLiteral("-"), c.text);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString& id, const EnterOrder& c)
{
    appendOrder(id, c.time, c.priority, c.text);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString&, const DeleteOrder& c)
{
    const int row = orderRow(c.order);
    if (row < 0)
        return Outcome::NoSuchOrder;
    // The version is the id of the last command that changed the text or priority. An order "a:o3"
    // whose text was set by "b:7" refuses a DeleteOrder that carries "a:o3" as its version,
    // returning OrderChanged.
    if (m_orders[static_cast<std::size_t>(row)].version != c.version)
        return Outcome::OrderChanged;
    m_operation.orders().remove(row);
    m_orders.erase(m_orders.begin() + row);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString& id, const SetOrderText& c)
{
    const int row = orderRow(c.order);
    if (row < 0)
        return Outcome::NoSuchOrder;
    setCell(m_operation.orders(), row, OrderColumn::Text, c.text);
    // Text and priority are set without checking the version, and the new version is this
    // command's id.
    m_orders[static_cast<std::size_t>(row)].version = id;
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString& id, const SetOrderPriority& c)
{
    const int row = orderRow(c.order);
    if (row < 0)
        return Outcome::NoSuchOrder;
    setCell(m_operation.orders(), row, OrderColumn::Priority, c.priority);
    m_orders[static_cast<std::size_t>(row)].version = id;
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString&, const AddVehicle& c)
{
    addVehicle(m_operation.station(), c.callSign);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString&, const StationList& c)
{
    // Every seat offers the station list of its master data when it joins; the operation
    // keeps the first one in server order.
    if (m_stationListed)
        return Outcome::StationListed;
    m_stationListed = true;
    // Only the first list applied is kept, until reset() clears the flag.
    m_operation.station().appendCaptions(c.callSigns);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString&, const RemoveVehicle& c)
{
    const int row = findVehicle(m_operation.station(), c.callSign, c.row);
    if (row < 0)
        return Outcome::NoSuchVehicle;
    m_operation.station().remove(row);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString& id, const Deploy& c)
{
    return moveVehicle(id, m_operation.station(), m_operation.deployed(), c.callSign, c.row, c.time,
                       QStringLiteral(" dem Einsatz zugeteilt"));
}

Outcome Applier::operator()(const QString& id, const Return& c)
{
    return moveVehicle(id, m_operation.deployed(), m_operation.station(), c.callSign, c.row, c.time,
                       QStringLiteral(" aus dem Einsatz enfernt"));
}

Outcome Applier::operator()(const QString& id, const Correct& c)
{
    // Without a row id, the number given by the command is used as it stands.
    QString number = c.number;
    if (!c.row.isEmpty()) {
        // The row the operator saw, under the number the order applied here gives it.
        const int row = m_logRows.find(c.row);
        if (row < 0)
            return Outcome::NoSuchRow;
        // The caption is taken from this applier's log, so the number follows the order in which
        // rows were applied here.
        number = m_operation.radioLog().caption(row);
    }
    appendLogRow(id, c.time, kCorrectionType.toString(), QStringLiteral("-"),
                 correctionText(number, c.text));
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString&, const SetReportInterval& c)
{
    m_operation.setField(Operation::Field::ReportInterval, c.minutes);
    return Outcome::Applied;
}

Outcome Applier::operator()(const QString& id, const HandOver& c)
{
    // The row is the new operator's own: it carries their initials.
    const QString previous = initialsInForce(m_operation.radioLog(), m_origin.desk);
    // The previous initials are read before the row is appended. The new operator's initials are
    // passed in explicitly rather than looked up.
    appendLogRow(id, c.time, kHandOverType.toString(), QStringLiteral("-"),
                 handOverText(c.initials, previous), &c.initials);
    return Outcome::Applied;
}

} // namespace journal
