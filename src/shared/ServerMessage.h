// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace shared
{

// libpq's own words as one clean line: it breaks its messages over lines, indents hints with a
// tab and lists each host it tried; shown in a message box, all of that must read as one line.
QString oneLine(const char* libpqText);

// What the operator reads when a seat cannot reach the server or is refused: a German sentence
// naming the server (host, port, database and user only), then libpq's words as the detail,
// which may be English or German depending on the locale.
QString connectionFailure(const QString& server, const char* libpqText);

// What the operator reads when the server refuses or fails a statement: a German sentence for
// the kind of error its SQLSTATE names, then the server's own words as the detail.
QString statementFailure(const char* sqlState, const char* libpqText);

} // namespace shared
