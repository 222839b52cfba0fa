// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

namespace journal
{

// Appends an order row: time, priority, text. Returns its index.
int appendOrderRow(JournalTable& orders, const QString& time, const QString& priority,
                   const QString& text);

} // namespace journal
