// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Command.h"

#include <memory>
#include <vector>

namespace shared
{

// A command in the order the server accepted it, as the server keeps it. Its id (seat and the
// seat's own running count) names it everywhere, also before the server has seen it.
struct LoggedCommand {
    qint64 seq = 0;
    QString seat;
    qint64 localId = 0;
    int kind = 0;
    // The values as the server keeps them, a JSON array of texts, read only when applied: a
    // long log held read would take several times the memory of what it shows.
    QByteArray values;
    // The running hash of the log up to and with this command.
    QByteArray hash;
    // Its seat's proof, as the server checked it; empty for commands from before proofs.
    QByteArray proof;
    // The values were too long to be fetched at all (kMaxValuesLength).
    bool oversized = false;
    // When the server accepted it, in UTC as journal::instantStamp() writes a time.
    QString accepted;
};

// A long log is read, kept and applied a piece at a time, and each piece is given back once
// every one who needs it is through with it, so that the log is never held whole beside the
// tables it fills.
using LogPiece = std::shared_ptr<const std::vector<LoggedCommand>>;

// What a logged command is to this program.
struct Taken {
    std::optional<journal::Command> command;
    // A text longer than kMaxTextLength: applied by no seat.
    bool tooLong = false;
    // Why this program cannot read it, when it is neither.
    QString problem;
};
Taken take(const LoggedCommand& logged);

// The longest text a command may carry to or from the server, in characters: far beyond any
// radio message, and short of what would stall every seat that shows it.
constexpr qsizetype kMaxTextLength = 100'000;
// The longest list of values the seat fetches at all, in characters of its stored form: room
// for the station list of a very large roster.
constexpr qsizetype kMaxValuesLength = 32 * 1024 * 1024;

// Whether every text of the command fits kMaxTextLength.
bool fitsTheServer(const journal::EncodedCommand& encoded);

QString commandId(const QString& seat, qint64 localId);

} // namespace shared
