// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Orders.h"

namespace journal
{

int appendOrderRow(JournalTable& orders, const QString& time, const QString& priority,
                   const QString& text)
{
    // Each call sends its own signal, so the row is recorded as four operations: appended,
    // captionSet and two subItemAdded.
    const int row = orders.append();
    orders.setCaption(row, time);
    orders.addSubItem(row, priority);
    orders.addSubItem(row, text);
    return row;
}

} // namespace journal
