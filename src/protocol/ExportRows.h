// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Operation.h"

#include <QString>
#include <vector>

namespace protocol
{

// One radio log row as the exports give it, field by field, in the record's own text. Every
// export and the check take a row's fields through protocolRow and give its printed line
// through printedLine, so a field the protocol gains is taken up by both at once.
struct ProtocolRow {
    QString number;
    QString date;
    QString time;
    QString type;
    QString channel;
    QString text;
    QString initials;
    QString desk;
    QString correctedBy;
};

ProtocolRow protocolRow(const journal::Operation& operation, int row);
std::vector<ProtocolRow> protocolRows(const journal::Operation& operation);

// The row's line as the protocol prints it.
QString printedLine(const ProtocolRow& row);

} // namespace protocol
