// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Orders.h"

#include "journal/Stamps.h"

namespace journal
{

int appendOrderRow(JournalTable& orders, const QString& time, const QString& priority,
                   const QString& text)
{
    const int row = orders.append();
    orders.setCaption(row, time);
    orders.addSubItem(row, priority);
    orders.addSubItem(row, text);
    return row;
}

int enterOrder(JournalTable& orders, const QString& priority, const QString& text)
{
    return appendOrderRow(orders, timeStamp(), priority, text);
}

} // namespace journal
