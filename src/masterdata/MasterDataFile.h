// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace masterdata
{

// Files larger than this count as unreadable: a master data file is a few kilobytes, and a
// runaway file must not take the program's memory with it.
inline constexpr qint64 kMaxFileSize = qint64(256) * 1024 * 1024;
// Likewise for the entries: each one costs far more memory in a list than its line on disk, so
// a file of empty lines must not be taken in either.
inline constexpr qint64 kMaxEntries = 2'000'000;

// The entries of the file `name` in `dir`, read whole and read-only. Throws journal::Error when the
// file is missing, is not a regular file (a directory, a pipe that would block, a device), is
// too large or holds too many entries, or cannot be opened or read.
QStringList readMasterDataFile(const QDir& dir, const QString& name);

} // namespace masterdata
