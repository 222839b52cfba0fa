// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Command.h"

#include <algorithm>

namespace shared
{

QString commandId(const QString& seat, qint64 localId)
{
    // Seat and running count joined by a colon: seat "a" with 7 gives "a:7".
    return seat + QLatin1Char(':') + QString::number(localId);
}

bool fitsTheServer(const journal::EncodedCommand& encoded)
{
    return std::all_of(encoded.values.begin(), encoded.values.end(),
                       [](const QString& text) { return text.size() <= kMaxTextLength; });
}

Taken take(const LoggedCommand& logged)
{
    Taken taken;
    journal::EncodedCommand encoded{logged.kind, {}};
    // The checks run in order: values never fetched, values not readable, a text over the limit.
    // Only a command that passes all three is decoded, and the decoder's command and problem are
    // taken as they come.
    if (logged.oversized) {
        taken.tooLong = true;
    } else if (!journal::decodeValues(QByteArrayView(logged.values), encoded.values)) {
        taken.problem = QStringLiteral("ein Eintrag der Art %1, dessen Werte nicht lesbar sind")
                            .arg(logged.kind);
    } else if (!fitsTheServer(encoded)) {
        taken.tooLong = true;
    } else {
        journal::Decoded decoded = journal::decode(encoded);
        taken.command = std::move(decoded.command);
        taken.problem = decoded.problem;
    }
    return taken;
}

} // namespace shared
