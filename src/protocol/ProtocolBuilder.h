// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"
#include "journal/Operation.h"
#include "protocol/Document.h"

namespace protocol
{

// The protocol of the operation: heading, header and every radio log row, first to last. The
// record's texts are written as every output writes them (protocol/VisibleText.h).
Document buildProtocol(const journal::Operation& operation);
// The same into `doc`, which may be one that hands each line on as it comes.
void buildProtocol(const journal::Operation& operation, Document& doc);

// One radio log row in fixed columns. Nothing is cut: a field that is too long pushes the rest
// of the line to the right.
QString rowLine(const journal::Row& row);
// What the protocol adds to a row's line: who wrote it, " [AB, Platz 2]", where initials or a
// desk are given, and the note of its correction, " (berichtigt durch Nr. k)", where it has one.
void appendRowEnd(QString& line, QStringView initials, const QString& desk,
                  QStringView correctedBy);

// The lines of a protocol that are no rows among and after them: the date where the day
// changes, and the heading of the operators at the end, after the last row.
bool isDateLine(QStringView line);
bool isOperatorsHeading(QStringView line);

} // namespace protocol
