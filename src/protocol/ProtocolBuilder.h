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

} // namespace protocol
