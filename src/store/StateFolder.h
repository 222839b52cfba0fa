// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace store
{

// Where the records of the runs live: $XDG_STATE_HOME/sprechkladde, or
// ~/.local/state/sprechkladde when that variable is unset or not an absolute path.
QString defaultStateFolder();

// Where the protocol of every operation closed by the operator is kept:
// $XDG_DATA_HOME/sprechkladde/Protokolle, or ~/.local/share/sprechkladde/Protokolle.
QString defaultArchiveFolder();

} // namespace store
