#pragma once

#include <QString>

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
        Clear = 5
    };

    Kind kind = Kind::Append;
    int row = -1;
    int index = -1;
    QString text;

    bool operator==(const TableOp&) const = default;
};

// Applies one operation. Throws std::out_of_range when the table has no such row or sub-item,
// which means the operations do not belong to this table.
void apply(journal::JournalTable& table, const TableOp& op);

} // namespace store
