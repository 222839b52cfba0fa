// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StateFolder.h"

#include <QDir>

namespace store
{

namespace
{

QString xdgFolder(const char* variable, const QString& fallback, const QString& below)
{
    // Relative values are to be ignored, so a stray setting cannot scatter files around.
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + fallback;
    return QDir::cleanPath(base + below);
}

} // namespace

QString defaultStateFolder()
{
    return xdgFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"),
                     QStringLiteral("/sprechkladde"));
}

QString defaultArchiveFolder()
{
    return xdgFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"),
                     QStringLiteral("/sprechkladde/Protokolle"));
}

} // namespace store
