// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

namespace journal
{

// Appends a vehicle to a sorted list; returns where it landed.
int addVehicle(JournalTable& list, const QString& callSign);

// Moves vehicle `row` of the station list to the deployment list and logs it.
void deployVehicle(JournalTable& station, JournalTable& deployed, JournalTable& log, int row);
// Moves vehicle `row` of the deployment list back to the station list and logs it.
void returnVehicle(JournalTable& deployed, JournalTable& station, JournalTable& log, int row);

} // namespace journal
