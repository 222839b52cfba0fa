// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Command.h"

namespace shared
{

// A command in the order the server accepted it, as the server keeps it. Its id (seat and the
// seat's own running count) names it everywhere, also before the server has seen it.
struct LoggedCommand {
    qint64 seq = 0;
    QString seat;
    qint64 localId = 0;
    journal::EncodedCommand encoded;
    // The values were no array of texts.
    bool unreadable = false;
};

QString commandId(const QString& seat, qint64 localId);

// The command, or why this program cannot read it.
journal::Decoded decode(const LoggedCommand& logged);

} // namespace shared
