// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/TableOp.h"

#include "journal/JournalTable.h"

#include <stdexcept>

namespace
{

// Splits an AddRows text into its captions: each caption ends with a line break, so the split
// leaves one empty string after the last, and removeLast drops it. "a\nb\n" gives "a" and "b"; an
// empty text gives no captions.
QStringList captionsOf(const QString& text)
{
    QStringList captions = text.split(QLatin1Char('\n'));
    captions.removeLast();
    return captions;
}

} // namespace

namespace store
{

void apply(journal::JournalTable& table, const TableOp& op)
{
    switch (op.kind) {
    case TableOp::Kind::Append:
        table.append();
        return;
    case TableOp::Kind::SetCaption:
        table.setCaption(op.row, op.text);
        return;
    case TableOp::Kind::AddSubItem:
        table.addSubItem(op.row, op.text);
        return;
    case TableOp::Kind::SetSubItem:
        table.setSubItem(op.row, op.index, op.text);
        return;
    case TableOp::Kind::Remove:
        table.remove(op.row);
        return;
    case TableOp::Kind::Clear:
        table.clear();
        return;
    case TableOp::Kind::AddRow:
        table.setCaption(table.append(), op.text);
        return;
    case TableOp::Kind::AddRows:
        for (const QString& caption : captionsOf(op.text))
            table.setCaption(table.append(), caption);
        return;
    case TableOp::Kind::AppendRow:
        table.appendPackedRow(op.text);
        return;
    case TableOp::Kind::RemoveCaption:
        // Searching from the end, only the last row with that caption is removed; other rows
        // sharing it stay.
        for (int row = table.count() - 1; row >= 0; --row) {
            if (table.caption(row) == op.text) {
                table.remove(row);
                return;
            }
        }
        throw std::out_of_range("no row with that caption");
    }
    throw std::out_of_range("unknown table operation");
}

void Replay::apply(journal::JournalTable& table, const TableOp& op)
{
    const bool newRows = op.kind == TableOp::Kind::AddRow || op.kind == TableOp::Kind::AddRows;
    // Collects new rows while they keep coming for the same table. Any other operation, or new
    // rows for another table, flushes the collected ones first, so the operations still take
    // effect in record order.
    if (newRows && (m_table == &table || m_captions.isEmpty())) {
        m_table = &table;
        if (op.kind == TableOp::Kind::AddRow)
            m_captions.append(op.text);
        else
            m_captions.append(captionsOf(op.text));
        return;
    }
    finish();
    store::apply(table, op);
}

void Replay::finish()
{
    // All collected captions go in with one call; the reset lets the next run start on any table.
    if (m_table && !m_captions.isEmpty())
        m_table->appendCaptions(m_captions);
    m_captions.clear();
    m_table = nullptr;
}

} // namespace store
