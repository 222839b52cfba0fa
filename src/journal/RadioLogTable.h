// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Corrections.h"
#include "journal/JournalTable.h"

namespace journal
{

// The radio log's rows, which also tell a view which of them a later row corrected: such a row
// is drawn struck out, still legible, and says which row corrected it.
class RadioLogTable : public JournalTable
{
    Q_OBJECT

public:
    explicit RadioLogTable(QObject* parent = nullptr);

    const Corrections& corrections() const { return m_corrections; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Which day, desk and operator row `row` belongs to, for hovering and screen readers; empty
    // for a row that tells none of them.
    QString provenance(int row) const;

private:
    Corrections m_corrections{*this};
};

} // namespace journal
