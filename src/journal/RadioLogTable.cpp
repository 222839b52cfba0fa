// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/RadioLogTable.h"

#include "journal/Columns.h"
#include "journal/HandOver.h"
#include "journal/Stamps.h"

#include <QFont>

namespace journal
{

RadioLogTable::RadioLogTable(QObject* parent) : JournalTable(parent)
{
    // A change in the corrections redraws the whole row, for the strike-out and the description
    // only; a table with no columns has no index to name, so nothing is sent.
    connect(&m_corrections, &Corrections::changed, this, [this](int row) {
        if (columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1),
                             {Qt::FontRole, Qt::AccessibleDescriptionRole});
    });
}

QString RadioLogTable::provenance(int row) const
{
    if (row < 0 || row >= count())
        return {};
    // Only the parts the row has are joined: a row with a date and initials but no desk gives
    // "Datum: …, Namenszeichen: …".
    QStringList said;
    const QString date = LocalDates().dateOf(cellView(*this, row, RadioLogColumn::Instant));
    if (!date.isEmpty())
        said.append(QStringLiteral("Datum: %1").arg(date));
    const QString desk = DeskNames(*this, row).nameOf(cellView(*this, row, RadioLogColumn::Desk));
    if (!desk.isEmpty())
        said.append(desk);
    const QString initials = cell(*this, row, RadioLogColumn::Initials);
    if (!initials.isEmpty())
        said.append(QStringLiteral("Namenszeichen: %1").arg(initials));
    return said.join(QStringLiteral(", "));
}

QVariant RadioLogTable::data(const QModelIndex& index, int role) const
{
    // The tooltip comes from provenance(); an invalid variant rather than an empty string lets the
    // view show no tooltip at all.
    if (role == Qt::ToolTipRole && index.isValid()) {
        const QString said = provenance(index.row());
        return said.isEmpty() ? QVariant() : QVariant(said);
    }
    // Every role but the two for corrections is answered by the base table, annotations included.
    if (role != Qt::FontRole && role != Qt::AccessibleDescriptionRole)
        return JournalTable::data(index, role);
    // -1 stands for an uncorrected row and for an invalid index alike; both answer an invalid
    // variant, which leaves the view's own font.
    const int by = index.isValid() ? m_corrections.correctedBy(index.row()) : -1;
    if (by < 0)
        return {};
    if (role == Qt::AccessibleDescriptionRole)
        return QStringLiteral("Berichtigt durch Nr. %1").arg(captionView(by));
    // Only the strike-out: the view's own font stays as it is otherwise.
    QFont struck;
    struck.setStrikeOut(true);
    return struck;
}

} // namespace journal
