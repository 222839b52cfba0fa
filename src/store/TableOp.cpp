#include "store/TableOp.h"

#include "journal/JournalTable.h"

#include <stdexcept>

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
    }
    throw std::out_of_range("unknown table operation");
}

} // namespace store
