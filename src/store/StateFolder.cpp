#include "store/StateFolder.h"

#include <QDir>

namespace store
{

QString defaultStateFolder()
{
    // Relative values are to be ignored, so a stray setting cannot scatter records around.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/sprechkladde"));
}

} // namespace store
