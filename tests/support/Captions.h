// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

#include <QStringList>

namespace testing
{

// The captions of a table's rows, in display order.
inline QStringList captions(const journal::JournalTable& table)
{
    QStringList result;
    for (int i = 0; i < table.count(); ++i)
        result.append(table.caption(i));
    return result;
}

} // namespace testing
