// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/VehicleBoard.h"

#include "journal/RadioLog.h"

namespace journal
{

namespace
{

void moveVehicle(JournalTable& from, JournalTable& to, JournalTable& log, int row,
                 const QString& logSuffix)
{
    const QString callSign = from.caption(row);
    addVehicle(to, callSign);
    appendRadioLogRow(log, "Doku", "-", callSign + logSuffix);
    from.remove(row);
}

} // namespace

int addVehicle(JournalTable& list, const QString& callSign)
{
    return list.setCaption(list.append(), callSign);
}

void deployVehicle(JournalTable& station, JournalTable& deployed, JournalTable& log, int row)
{
    moveVehicle(station, deployed, log, row, " dem Einsatz zugeteilt");
}

void returnVehicle(JournalTable& deployed, JournalTable& station, JournalTable& log, int row)
{
    moveVehicle(deployed, station, log, row, " aus dem Einsatz enfernt");
}

} // namespace journal
