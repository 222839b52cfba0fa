// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/ExportRows.h"

#include "journal/Columns.h"
#include "protocol/ProtocolBuilder.h"

namespace protocol
{

ProtocolRow protocolRow(const journal::Operation& operation, int row)
{
    using Column = journal::RadioLogColumn;
    const journal::JournalTable& log = operation.radioLog();
    ProtocolRow fields;
    fields.number = journal::cell(log, row, Column::Number);
    fields.time = journal::cell(log, row, Column::Time);
    fields.type = journal::cell(log, row, Column::Type);
    fields.channel = journal::cell(log, row, Column::Channel);
    fields.text = journal::cell(log, row, Column::Text);
    return fields;
}

std::vector<ProtocolRow> protocolRows(const journal::Operation& operation)
{
    std::vector<ProtocolRow> rows;
    rows.reserve(static_cast<std::size_t>(operation.radioLog().count()));
    for (int i = 0; i < operation.radioLog().count(); ++i)
        rows.push_back(protocolRow(operation, i));
    return rows;
}

QString printedLine(const ProtocolRow& row)
{
    return rowLine(journal::Row{row.number, {row.time, row.type, row.channel, row.text}});
}

} // namespace protocol
