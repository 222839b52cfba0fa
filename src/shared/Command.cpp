// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Command.h"

namespace shared
{

QString commandId(const QString& seat, qint64 localId)
{
    return seat + QLatin1Char(':') + QString::number(localId);
}

journal::Decoded decode(const LoggedCommand& logged)
{
    if (logged.unreadable)
        return {std::nullopt,
                QStringLiteral("ein Eintrag der Art %1, dessen Werte nicht lesbar sind")
                    .arg(logged.encoded.kind)};
    return journal::decode(logged.encoded);
}

} // namespace shared
