// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Applier.h"

#include <QString>

namespace journal
{
class Operation;
}

namespace shared
{

// Whether the operator is told of that outcome of a command entered here: the record refused
// it. The station list is offered at every join and kept only once; that is no refusal.
bool isRefusal(journal::Outcome outcome);

// A sentence for the operator: what the command entered here was to do and why the record did
// not take it when it was applied, with the order as it stands now where there is one.
QString refusalNotice(const journal::Command& command, journal::Outcome outcome,
                      const journal::Operation& operation, journal::Applier& applier);

} // namespace shared
