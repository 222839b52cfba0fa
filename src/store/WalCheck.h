// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace store
{

// Whether SQLite's write-ahead log beside a record is whole. SQLite stops reading a log at the
// first frame whose checksum or salts fail and takes the frames after its last commit before
// that as never written. That is right for a commit a crash cut short, however its frames
// reached the disk; it is damage when a commit after the break had finished, shown by frames
// of the same generation written after its commit frame: SQLite would silently read a shorter
// record, or an empty one. A missing log is whole.
bool isWalWhole(const QString& walPath);

} // namespace store
