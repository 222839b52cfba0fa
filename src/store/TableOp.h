// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace journal
{
class JournalTable;
}

namespace store
{

// One operation on a journal table, as the table announced it. Replaying the operations of a
// table in order on an empty table with the same sorted flag rebuilds it exactly.
struct TableOp {
    // Stored as numbers in the record: never renumber.
    enum class Kind {
        Append = 0,
        SetCaption = 1,
        AddSubItem = 2,
        SetSubItem = 3,
        Remove = 4,
        Clear = 5,
        // A sorted table is recorded by value, since where a row stands depends on the
        // collation of the run: a new row with caption `text`, and the removal of one row whose
        // caption is `text`.
        AddRow = 6,
        RemoveCaption = 7,
        // New rows of a sorted table in one go, their captions in `text`, each ended by a line
        // break (none of them holds one): a long station list is one value in the record, not
        // a million.
        AddRows = 8,
        // A whole new row of a table that is not sorted, as a command appended it, in `text` as
        // the table keeps it (JournalTable::packedRow): one value for what would be an append,
        // a caption and its sub-items.
        AppendRow = 9,
    };
    static constexpr int kLastKind = 9;

    Kind kind = Kind::Append;
    int row = -1;
    int index = -1;
    QString text;

    bool operator==(const TableOp&) const = default;
};

// Applies one operation. Throws std::out_of_range when the table has no such row or sub-item,
// which means the operations do not belong to this table.
void apply(journal::JournalTable& table, const TableOp& op);

// Applies the operations of a record in order. Runs of new rows for one table go in with one
// sort, so a long station list replays in linear time.
class Replay
{
public:
    void apply(journal::JournalTable& table, const TableOp& op);
    // Call once after the last operation.
    void finish();

private:
    journal::JournalTable* m_table = nullptr;
    QStringList m_captions;
};

} // namespace store
