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

// Whether the log is shorter than it was, as far as SQLite's shared index beside it (-shm)
// remembers: it names the frames of the last commit, and those not yet copied into the record
// file must be in the log, under the salts the index holds. A kill leaves the index as it was;
// it is never synced, so after a power cut it may be older, never newer than the synced log.
// An index that is missing or not readable tells nothing.
bool isWalShorterThanItWas(const QString& walPath, const QString& shmPath);

} // namespace store
