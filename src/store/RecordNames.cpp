// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/RecordNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace store
{

namespace
{

// The suffix lets the record filter and lock-file names tell the kinds apart by name alone.
const QString kRecordSuffix = QStringLiteral(".sqlite");
const QString kLockSuffix = QStringLiteral(".lock");

QString withoutSuffix(const QString& path, const QString& suffix)
{
    // A path without the suffix comes back unchanged, so lockPathOf then simply appends ".lock" to
    // the whole name.
    return path.endsWith(suffix) ? path.chopped(suffix.size()) : path;
}

} // namespace

QString recordPath(const QString& folder, qint64 pid, const QDateTime& started, int n)
{
    // The moment goes in as UTC to the millisecond, so the name does not change with the local
    // zone.
    QString name = QStringLiteral("sitzung-%1-%2")
                       .arg(started.toUTC().toString(u"yyyyMMdd-HHmmss-zzz"))
                       .arg(pid);
    // With n = 0 nothing is added, so only a later try, say n = 2, gets "-2" after the pid.
    if (n > 0)
        name += QStringLiteral("-%1").arg(n);
    return QDir(folder).filePath(name + kRecordSuffix);
}

QDateTime startedOfRecordPath(const QString& recordPath)
{
    static const QString prefix = QStringLiteral("sitzung-");
    const QString name = QFileInfo(recordPath).fileName();
    if (!name.startsWith(prefix))
        return {};
    // Date and time apart: as one local moment it could fall into a gap of the local clock.
    const QDate date = QDate::fromString(name.mid(prefix.size(), 8), QStringLiteral("yyyyMMdd"));
    const QTime time =
        QTime::fromString(name.mid(prefix.size() + 9, 10), QStringLiteral("HHmmss-zzz"));
    if (!date.isValid() || !time.isValid())
        return {};
    // Read back as UTC, matching the conversion in recordPath().
    return QDateTime(date, time, Qt::UTC);
}

QString recordFilter()
{
    return QStringLiteral("sitzung-*") + kRecordSuffix;
}

QString lockFilter()
{
    return QStringLiteral("sitzung-*") + kLockSuffix;
}

QString lockPathOf(const QString& recordPath)
{
    return withoutSuffix(recordPath, kRecordSuffix) + kLockSuffix;
}

QString recordPathOfLock(const QString& lockPath)
{
    return withoutSuffix(lockPath, kLockSuffix) + kRecordSuffix;
}

QString setAsidePathOf(const QString& recordPath)
{
    // The suffix goes after ".sqlite", so the new name no longer matches recordFilter().
    return recordPath + QStringLiteral(".defekt");
}

bool entryExists(const QString& path)
{
    struct stat info {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString setAside(const QString& path)
{
    QString target = setAsidePathOf(path);
    // Checks "-wal" too: a log left under the target would otherwise be paired with the renamed
    // file.
    for (int n = 2; entryExists(target) || entryExists(target + QStringLiteral("-wal")); ++n)
        target = setAsidePathOf(path) + QString::number(n);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (!entryExists(path + suffix))
            continue;
        // Only a failed rename of the file itself gives up; if that happens, its companions have
        // not been moved yet.
        if (::rename(QFile::encodeName(path + suffix).constData(),
                     QFile::encodeName(target + suffix).constData()) != 0 &&
            suffix.isEmpty())
            return {};
    }
    return target;
}

QString describeSystemError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Der Datenträger ist voll");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfades ist kein Ordner");
    case ENOENT:
        return QStringLiteral("Der Ordner fehlt");
    default:
        // Any other code gives its number with the system's own text for it.
        return QStringLiteral("Systemfehler %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace store
