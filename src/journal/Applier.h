// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/CommandSink.h"

#include <QHash>
#include <QStringList>
#include <vector>

namespace journal
{

class Operation;
class JournalTable;

// Where and when a command was given, as whoever put it in order says: the desk is the seat
// the server recorded for it (empty at a single seat), the instant a UTC time as instantStamp()
// writes it (the server's in a shared operation). Without an instant the command is stamped
// when it is applied.
struct Origin {
    QString desk = {};
    QString instant = {};
};

// Applies commands to an operation, the one place where each command's effect is written.
// Seats that apply the same commands in the same order reach the same record: a command is
// judged against the record as it stands when it is applied, not as it stood at the seat that
// gave it. Running numbers follow from that order.
class Applier
{
public:
    explicit Applier(Operation& operation) : m_operation(operation) {}

    // Empties the four tables, forgets the orders and the report-back interval; the header
    // stays.
    void reset();
    // `id` names the command wherever it is applied.
    Outcome apply(const QString& id, const Command& command, const Origin& origin = {});

    // The radio log row of command `id` takes the instant whoever put it in order gave it: a
    // seat's own row, shown before the server had it, gets the server's time.
    void restamp(const QString& id, const QString& instant);

    OrderRef orderAt(int row);
    // The id of the command that made radio log row `row`; empty for a row that came without
    // one (a record restored at start).
    QString logRowAt(int row);

private:
    struct OrderTag {
        QString id;
        QString version;
    };

public:
    // What the applier knows beside the tables (which order each row of the order list is), to
    // go back to together with them.
    struct Memory {
        std::vector<OrderTag> orders;
        bool stationListed = false;
    };
    Memory memory() const { return {m_orders, m_stationListed}; }
    void recall(Memory memory)
    {
        m_orders = std::move(memory.orders);
        m_stationListed = memory.stationListed;
    }

private:
    Outcome operator()(const QString& id, const command::SetField& c);
    Outcome operator()(const QString& id, const command::RadioMessage& c);
    Outcome operator()(const QString& id, const command::EnterOrder& c);
    Outcome operator()(const QString& id, const command::DeleteOrder& c);
    Outcome operator()(const QString& id, const command::SetOrderText& c);
    Outcome operator()(const QString& id, const command::SetOrderPriority& c);
    Outcome operator()(const QString& id, const command::AddVehicle& c);
    Outcome operator()(const QString& id, const command::StationList& c);
    Outcome operator()(const QString& id, const command::RemoveVehicle& c);
    Outcome operator()(const QString& id, const command::Deploy& c);
    Outcome operator()(const QString& id, const command::Return& c);
    Outcome operator()(const QString& id, const command::Correct& c);
    Outcome operator()(const QString& id, const command::SetReportInterval& c);
    Outcome operator()(const QString& id, const command::HandOver& c);

    // Rows that came without a command (a record restored at start) get ids of their own.
    void tagOrders();
    int orderRow(const QString& id);
    void appendOrder(const QString& id, const QString& time, const QString& priority,
                     const QString& text);
    // The id of the command that made each radio log row, in the same order. An id is a seat's
    // name and its count ("seat:12"); the names are few, so a row keeps the index of its name
    // and the count: a long log holds no text per row for them.
    class LogRowIds
    {
    public:
        void clear();
        std::size_t size() const { return m_rows.size(); }
        // Rows added or taken away without a command have no id.
        void resize(std::size_t rows) { m_rows.resize(rows); }
        void append(const QString& id);
        QString at(std::size_t row) const;
        // The last row made by `id`, or -1.
        int find(const QString& id) const;

    private:
        struct Id {
            // -1: no id.
            qint32 name = -1;
            // -1: the name is the whole id.
            qint64 count = -1;
            bool operator==(const Id&) const = default;
        };

        std::vector<Id> m_rows;
        QStringList m_names;
        QHash<QString, qint32> m_nameIndex;
    };

    // Radio log rows that came without a command have no id: a correction names them by number.
    void tagLogRows();
    // A row of the command being applied, with the initials in force at its desk unless given.
    void appendLogRow(const QString& id, const QString& time, const QString& type,
                      const QString& channel, const QString& text,
                      const QString* initials = nullptr);
    Outcome moveVehicle(const QString& id, JournalTable& from, JournalTable& to,
                        const QString& callSign, int row, const QString& time,
                        const QString& logSuffix);

    Operation& m_operation;
    // One tag per row of the order list, in the same order.
    std::vector<OrderTag> m_orders;
    LogRowIds m_logRows;
    qint64 m_untagged = 0;
    bool m_stationListed = false;
    // Of the command being applied.
    Origin m_origin;
};

// What can be told of a command without the record: a radio message and a correction need their
// text, and only the fields the operator types in are set by commands. Applied when nothing
// speaks against it.
Outcome check(const Command& command);

} // namespace journal
