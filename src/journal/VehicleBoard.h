// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

namespace journal
{

// Appends a vehicle to a sorted list; returns where it landed.
int addVehicle(JournalTable& list, const QString& callSign);

// The row of a vehicle list whose caption is `callSign`: `hint` when that row has it, else the
// first such row, or -1.
int findVehicle(const JournalTable& list, const QString& callSign, int hint = -1);

} // namespace journal
