// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Command.h"

#include <algorithm>

namespace shared
{

QString commandId(const QString& seat, qint64 localId)
{
    return seat + QLatin1Char(':') + QString::number(localId);
}

bool fitsTheServer(const journal::EncodedCommand& encoded)
{
    return std::all_of(encoded.values.begin(), encoded.values.end(),
                       [](const QString& text) { return text.size() <= kMaxTextLength; });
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
