// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Applier.h"

#include "journal/Operation.h"
#include "journal/Orders.h"
#include "journal/RadioLog.h"
#include "journal/VehicleBoard.h"

namespace shared
{

using Kind = Command::Kind;

// Linear search by caption; the first matching row, or -1.
int findVehicle(const journal::JournalTable& list, const QString& callSign)
{
    for (int row = 0; row < list.count(); ++row) {
        if (list.caption(row) == callSign)
            return row;
    }
    return -1;
}

// Clears the station-list flag too, so the next StationList is taken again.
void Applier::reset()
{
    m_operation.radioLog().clear();
    m_operation.orders().clear();
    m_operation.station().clear();
    m_operation.deployed().clear();
    m_orders.clear();
    m_stationListed = false;
}

// m_orders runs parallel to the orders table, row for row; a row outside it gives an empty id.
QString Applier::orderId(int row) const
{
    return row >= 0 && row < static_cast<int>(m_orders.size())
               ? m_orders[static_cast<std::size_t>(row)].id
               : QString();
}

// The version is the id of the last command that made or changed the order.
QString Applier::orderVersion(int row) const
{
    return row >= 0 && row < static_cast<int>(m_orders.size())
               ? m_orders[static_cast<std::size_t>(row)].version
               : QString();
}

int Applier::orderRow(const QString& id) const
{
    for (std::size_t i = 0; i < m_orders.size(); ++i) {
        if (m_orders[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void Applier::appendOrder(const QString& id, const QString& time, const QString& priority,
                          const QString& text)
{
    journal::appendOrderRow(m_operation.orders(), time, priority, text);
    // A new order's id and first version are both the creating command's id.
    m_orders.push_back({id, id});
}

// Adds to the target, logs, then removes from the source; false when the call sign is not in
// `from`.
bool Applier::moveVehicle(journal::JournalTable& from, journal::JournalTable& to,
                          const QString& callSign, const QString& time, const QString& logSuffix)
{
    // Another seat moved it first: nothing to do, as with no row selected.
    const int row = findVehicle(from, callSign);
    if (row < 0)
        return false;
    journal::addVehicle(to, callSign);
    journal::appendRadioLogRow(m_operation.radioLog(), time, QStringLiteral("Doku"),
                               QStringLiteral("-"), callSign + logSuffix);
    from.remove(row);
    return true;
}

// Returns true only when the command changed the operation; a wrong count of values or nothing to
// act on gives false and changes nothing.
bool Applier::apply(const QString& id, const Command& command)
{
    const QStringList& v = command.values;
    // An exact count: extra values reject the command as well.
    const auto needs = [&v](qsizetype n) { return v.size() == n; };
    switch (command.kind) {
    case Kind::SetField:
        if (!needs(2))
            return false;
        if (v[0] == journal::Operation::fieldName(journal::Operation::Field::Location))
            m_operation.setField(journal::Operation::Field::Location, v[1]);
        else if (v[0] == journal::Operation::fieldName(journal::Operation::Field::Keyword))
            m_operation.setField(journal::Operation::Field::Keyword, v[1]);
        else
            return false;
        return true;
    case Kind::RadioMessage:
        // Values: time, two columns of the log, the text, "1" to make it an order too, and that
        // order's time; an order made here gets priority "-".
        if (!needs(6) || v[3].isEmpty())
            return false;
        journal::appendRadioLogRow(m_operation.radioLog(), v[0], v[1], v[2], v[3]);
        if (v[4] == QLatin1String("1"))
            appendOrder(id, v[5], QStringLiteral("-"), v[3]);
        return true;
    case Kind::Order:
        if (!needs(3))
            return false;
        appendOrder(id, v[0], v[1], v[2]);
        return true;
    case Kind::DeleteOrder: {
        if (!needs(2))
            return false;
        // Example: an order made by command "a" has version "a"; SetOrderText with id "b" makes it
        // "b"; then DeleteOrder ["a","a"] does nothing and ["a","b"] removes it.
        const int row = orderRow(v[0]);
        // Deleted meanwhile, or changed since the operator saw it: the deletion was meant for
        // what the operator saw, so it does nothing.
        if (row < 0 || m_orders[static_cast<std::size_t>(row)].version != v[1])
            return false;
        m_operation.orders().remove(row);
        m_orders.erase(m_orders.begin() + row);
        return true;
    }
    case Kind::SetOrderText:
    case Kind::SetOrderPriority: {
        if (!needs(2))
            return false;
        const int row = orderRow(v[0]);
        if (row < 0)
            return false;
        // Text is column 1, priority column 0; either change makes this command's id the version,
        // which stale deletions are checked against.
        m_operation.orders().setSubItem(row, command.kind == Kind::SetOrderText ? 1 : 0, v[1]);
        m_orders[static_cast<std::size_t>(row)].version = id;
        return true;
    }
    case Kind::AddVehicle:
        if (!needs(1))
            return false;
        journal::addVehicle(m_operation.station(), v[0]);
        return true;
    case Kind::StationList:
        // Every seat offers the station list of its master data when it joins; the operation
        // keeps the first one in server order.
        if (m_stationListed)
            return false;
        m_stationListed = true;
        // Every value becomes a caption, with no count check.
        m_operation.station().appendCaptions(v);
        return true;
    case Kind::RemoveVehicle: {
        if (!needs(1))
            return false;
        const int row = findVehicle(m_operation.station(), v[0]);
        if (row < 0)
            return false;
        m_operation.station().remove(row);
        return true;
    }
    case Kind::Deploy:
        // needs(2) is checked first, so moveVehicle never sees a short list; v[0] is the call
        // sign, v[1] the time.
        return needs(2) && moveVehicle(m_operation.station(), m_operation.deployed(), v[0], v[1],
                                       QStringLiteral(" dem Einsatz zugeteilt"));
    case Kind::Return:
        return needs(2) && moveVehicle(m_operation.deployed(), m_operation.station(), v[0], v[1],
                                       QStringLiteral(" aus dem Einsatz enfernt"));
    }
    // Reached only by a kind the switch does not name.
    return false;
}

} // namespace shared
