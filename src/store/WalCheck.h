// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace store
{

// Whether SQLite's write-ahead log beside a record is whole. SQLite stops reading a log at the
// first frame whose checksum fails and takes what follows as never written: after damage in the
// middle, the record would silently look shorter, or empty. A log whose chain breaks while
// frames of the same generation follow is damaged; a break at the very end is a write the
// crash cut short, and what SQLite reads up to it is the record. A missing log is whole.
bool isWalWhole(const QString& walPath);

} // namespace store
