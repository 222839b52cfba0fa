#pragma once

#include "journal/JournalTable.h"
#include "protocol/Document.h"

namespace protocol
{

// The operation header as the main window shows it.
struct Header {
    QString date;
    QString time;
    QString location;
    QString keyword;
};

// The protocol of the operation: heading, header and every radio log row, first to last.
Document buildProtocol(const Header& header, const journal::JournalTable& radioLog);

// One radio log row in fixed columns. Nothing is cut: a field that is too long pushes the rest
// of the line to the right.
QString rowLine(const journal::Row& row);

} // namespace protocol
