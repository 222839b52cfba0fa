// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

namespace journal
{

// The columns of the two tables that have more than one, in the order the views show them.
// Column 0 is a row's caption, column i its sub-item i - 1.
enum class RadioLogColumn { Number, Time, Type, Channel, Text };
enum class OrderColumn { Time, Priority, Text };
// The deployment list stores call signs only; the time since the last report is computed.
enum class DeployedColumn { CallSign, LastReport };

template <class Column> constexpr int subItemOf(Column column)
{
    return static_cast<int>(column) - 1;
}

template <class Column> QString cell(const JournalTable& table, int row, Column column)
{
    return column == Column{} ? table.caption(row) : table.subItem(row, subItemOf(column));
}

template <class Column> QStringView cellView(const JournalTable& table, int row, Column column)
{
    return column == Column{} ? table.captionView(row) : table.subItemView(row, subItemOf(column));
}

// Only sub-items: a caption is set once, when the row is made.
template <class Column>
void setCell(JournalTable& table, int row, Column column, const QString& text)
{
    table.setSubItem(row, subItemOf(column), text);
}

} // namespace journal
