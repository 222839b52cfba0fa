// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/ExportRows.h"

#include "journal/Columns.h"
#include "journal/HandOver.h"
#include "journal/Stamps.h"
#include "protocol/ProtocolBuilder.h"

namespace protocol
{

namespace
{

using Column = journal::RadioLogColumn;

// Desks and dates are passed in, so that protocolRows builds them once for all rows and not once
// per row.
ProtocolRow rowOf(const journal::Operation& operation, int row, const journal::DeskNames& desks,
                  journal::LocalDates& dates)
{
    const journal::JournalTable& log = operation.radioLog();
    ProtocolRow fields;
    fields.number = journal::cell(log, row, Column::Number);
    // The date is derived from the row's instant through the shared LocalDates.
    fields.date = dates.dateOf(journal::cellView(log, row, Column::Instant));
    fields.time = journal::cell(log, row, Column::Time);
    fields.type = journal::cell(log, row, Column::Type);
    fields.channel = journal::cell(log, row, Column::Channel);
    fields.text = journal::cell(log, row, Column::Text);
    fields.initials = journal::cell(log, row, Column::Initials);
    fields.desk = desks.nameOf(journal::cellView(log, row, Column::Desk));
    // A negative value means no row corrects this one; otherwise the caption of the row it returns
    // fills correctedBy.
    const int by = operation.corrections().correctedBy(row);
    if (by >= 0)
        fields.correctedBy = log.captionView(by).toString();
    return fields;
}

} // namespace

ProtocolRow protocolRow(const journal::Operation& operation, int row)
{
    // Builds the desk names and a fresh LocalDates for this single row; for many rows,
    // protocolRows shares them instead.
    const journal::DeskNames desks(operation.radioLog());
    journal::LocalDates dates;
    return rowOf(operation, row, desks, dates);
}

std::vector<ProtocolRow> protocolRows(const journal::Operation& operation)
{
    const journal::DeskNames desks(operation.radioLog());
    journal::LocalDates dates;
    std::vector<ProtocolRow> rows;
    rows.reserve(static_cast<std::size_t>(operation.radioLog().count()));
    for (int i = 0; i < operation.radioLog().count(); ++i)
        rows.push_back(rowOf(operation, i, desks, dates));
    return rows;
}

QString printedLine(const ProtocolRow& row)
{
    // Built with the protocol builder's rowLine and appendRowEnd, so the exports' line follows the
    // printed one; sealRows hashes exactly this line.
    QString line = rowLine(journal::Row{row.number, {row.time, row.type, row.channel, row.text}});
    appendRowEnd(line, row.initials, row.desk, row.correctedBy);
    return line;
}

} // namespace protocol
