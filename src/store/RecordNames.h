// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// How the records of the runs are named in the state folder: one SQLite file per run, named
// after the moment it started and its process, with a lock file beside it that its program
// holds while it runs.
namespace store
{

// `n` > 0 tells apart records of one process begun in the same millisecond.
QString recordPath(const QString& folder, qint64 pid, const QDateTime& started, int n = 0);
// The moment a record's name gives, as recordPath() made it; invalid for any other name.
QDateTime startedOfRecordPath(const QString& recordPath);
// The name filter that finds the records in a folder.
QString recordFilter();
QString lockFilter();
QString lockPathOf(const QString& recordPath);
QString recordPathOfLock(const QString& lockPath);
// The name a record that cannot be read is kept under, so it is not met again.
QString setAsidePathOf(const QString& recordPath);
// Whether the folder has an entry under that name, whatever it is: a link that leads nowhere,
// or to itself, counts.
bool entryExists(const QString& path);
// Renames a SQLite file with its companions, keeping SQLite's pairing of the names; the entries
// themselves, links included, never what they lead to. Returns the new name of the file, or an
// empty one when it could not be renamed.
QString setAside(const QString& path);

// A German sentence for an errno value.
QString describeSystemError(int error);

} // namespace store
