// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace journal
{

class JournalTable;
class Operation;
class ReportTimes;

// The type of the radio log row that records a hand-over.
inline constexpr QStringView kHandOverType = u"Ablösung";

// An operator's initials ("Namenszeichen"): 1 to 5 letters, digits or dots.
bool areInitials(QStringView text);

// The text of the hand-over row; `previous` is empty for the first operator at the desk.
QString handOverText(QStringView initials, QStringView previous);

// The initials in force at `desk` after the rows so far: those of its last row. Empty when the
// desk has no row yet or nobody has taken it over.
QString initialsInForce(const JournalTable& log, QStringView desk);

// The desks of a radio log as the protocol and the window name them: "Platz n", numbered in
// the order of their first rows, which every seat of a shared operation sees alike. Empty for
// the desk of a single seat.
class DeskNames
{
public:
    explicit DeskNames(const JournalTable& log, int upToRow = -1);
    // Empty for a desk not in the log.
    const QString& nameOf(QStringView desk) const;
    bool any() const { return !m_desks.isEmpty(); }

private:
    QStringList m_desks;
    QStringList m_names;
    QString m_none;
};

// What an operator taking the desk takes over, as lines for the summary: the open orders with
// their priority, the deployed vehicles with their last report and which are overdue.
struct HandOverSummary {
    QStringList orders;
    QStringList vehicles;
    int overdue = 0;
    QString text() const;
};
HandOverSummary handOverSummary(const Operation& operation, const ReportTimes& reportTimes);

} // namespace journal
