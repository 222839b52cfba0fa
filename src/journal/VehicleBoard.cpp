// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/VehicleBoard.h"

namespace journal
{

int addVehicle(JournalTable& list, const QString& callSign)
{
    // Appends an empty row, sets its caption, and returns the row that setCaption reports, which
    // can differ from the appended one in a sorted list.
    return list.setCaption(list.append(), callSign);
}

int findVehicle(const JournalTable& list, const QString& callSign, int hint)
{
    // The hint is tried first, and only when it is in range. Otherwise the list is scanned from
    // row 0, so with duplicate call signs the first one wins.
    if (hint >= 0 && hint < list.count() && list.captionView(hint) == callSign)
        return hint;
    for (int row = 0; row < list.count(); ++row) {
        if (list.captionView(row) == callSign)
            return row;
    }
    return -1;
}

} // namespace journal
