// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Checkpoint.h"

#include "journal/Operation.h"

#include <QHash>
#include <stdexcept>

namespace shared
{

Checkpoint::Checkpoint(const journal::Operation& operation, const journal::Applier& applier)
    : m_radioLog(operation.radioLog().count()), m_orders(rowsOf(operation.orders())),
      m_station(rowsOf(operation.station())), m_deployed(rowsOf(operation.deployed())),
      m_memory(applier.memory())
{
}

QStringList Checkpoint::rowsOf(const journal::JournalTable& table)
{
    QStringList rows;
    rows.reserve(table.count());
    for (int row = 0; row < table.count(); ++row)
        rows.append(table.packedRow(row));
    return rows;
}

void Checkpoint::restore(journal::JournalTable& table, const QStringList& rows)
{
    // Counts the rows that already match from the top. When the table and the kept rows are equal
    // in full, nothing is touched.
    int same = 0;
    while (same < table.count() && same < rows.size() && table.packedRow(same) == rows.at(same))
        ++same;
    if (same == table.count() && same == rows.size())
        return;
    if (table.isSorted()) {
        // A sorted list puts each row in its place: only what differs goes or comes, and every
        // other row stays where the operator has it, selected or not.
        QHash<QString, int> wanted;
        for (const QString& row : rows)
            ++wanted[row];
        // Walks from the bottom so that removing a row does not shift rows still to be visited,
        // and each kept row uses up one count. Example: kept rows A, A, B against table rows A, B,
        // C remove C and leave one A wanted, which the loop below appends.
        for (int row = table.count() - 1; row >= 0; --row) {
            const auto kept = wanted.find(table.packedRow(row));
            if (kept != wanted.end() && kept.value() > 0)
                --kept.value();
            else
                table.remove(row);
        }
        for (auto missing = wanted.cbegin(); missing != wanted.cend(); ++missing) {
            for (int i = 0; i < missing.value(); ++i)
                table.appendPackedRow(missing.key());
        }
        return;
    }
    // Unsorted: every row below the common prefix goes, and the kept rows after it come back in
    // their order. Example: table A, B, C against kept A, B, D drops C and appends D.
    for (int row = table.count() - 1; row >= same; --row)
        table.remove(row);
    for (qsizetype row = same; row < rows.size(); ++row)
        table.appendPackedRow(rows.at(row));
}

void Checkpoint::restore(journal::Operation& operation, journal::Applier& applier) const
{
    journal::JournalTable& log = operation.radioLog();
    // Only trailing rows can be taken back, so a log shorter than the kept count is an error
    // rather than something to repair.
    if (log.count() < m_radioLog)
        throw std::logic_error("the radio log lost rows since the checkpoint");
    for (int row = log.count() - 1; row >= m_radioLog; --row)
        log.remove(row);
    restore(operation.orders(), m_orders);
    restore(operation.station(), m_station);
    restore(operation.deployed(), m_deployed);
    applier.recall(m_memory);
}

} // namespace shared
