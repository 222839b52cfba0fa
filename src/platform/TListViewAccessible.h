// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class TListView;

namespace platform
{

// Lets screen readers see every TListView as a table: column headers, then the cells row by
// row. QAbstractItemView alone shows them an unnamed pane with scroll bars.
void installListViewAccessibility();

// The position of a cell among the table's accessible children (row -1: the column header).
int accessibleChildIndex(const TListView* view, int row, int column);

} // namespace platform
