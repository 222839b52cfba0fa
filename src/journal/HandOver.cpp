// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/HandOver.h"

#include "journal/Columns.h"
#include "journal/Operation.h"
#include "journal/ReportTimes.h"

#include <algorithm>

namespace journal
{

// Accepts any Unicode letter or digit as QChar classifies it, plus dots. Size counts UTF-16 units,
// so "A.B." passes while "" and a six-character text fail.
bool areInitials(QStringView text)
{
    return !text.isEmpty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isLetterOrNumber() || c == u'.'; });
}

QString handOverText(QStringView initials, QStringView previous)
{
    if (previous.isEmpty())
        return QStringLiteral("Ablösung: %1 übernimmt").arg(initials);
    return QStringLiteral("Ablösung: %1 übernimmt von %2").arg(initials, previous);
}

QString initialsInForce(const JournalTable& log, QStringView desk)
{
    // From the end: the desk's last row is mostly the last row or close to it.
    for (int row = log.count(); row-- > 0;) {
        if (cellView(log, row, RadioLogColumn::Desk) == desk)
            return cell(log, row, RadioLogColumn::Initials);
    }
    return {};
}

// A negative `upToRow` reads the whole log; otherwise rows 0 to `upToRow` inclusive are read,
// clamped to the log, so `upToRow` 2 on ten rows reads three rows.
DeskNames::DeskNames(const JournalTable& log, int upToRow)
{
    const int rows = upToRow < 0 ? log.count() : std::min(upToRow + 1, log.count());
    for (int row = 0; row < rows; ++row) {
        const QStringView desk = cellView(log, row, RadioLogColumn::Desk);
        // The comparison with the last desk skips the list search for runs of rows from one desk.
        // Rows with an empty desk are never named, so a single seat's log leaves both lists empty.
        if (!desk.isEmpty() && (m_desks.isEmpty() || m_desks.last() != desk) &&
            !m_desks.contains(desk)) {
            m_desks.append(desk.toString());
            m_names.append(QStringLiteral("Platz %1").arg(m_desks.size()));
        }
    }
}

// The empty desk and unknown desks give a reference to the empty member, which lives as long as
// this object.
const QString& DeskNames::nameOf(QStringView desk) const
{
    const qsizetype at = desk.isEmpty() ? -1 : m_desks.indexOf(desk);
    return at < 0 ? m_none : m_names.at(at);
}

HandOverSummary handOverSummary(const Operation& operation, const ReportTimes& reportTimes)
{
    HandOverSummary summary;
    const JournalTable& orders = operation.orders();
    for (int row = 0; row < orders.count(); ++row)
        summary.orders.append(QStringLiteral("%1  %2  %3")
                                  .arg(cell(orders, row, OrderColumn::Priority),
                                       cell(orders, row, OrderColumn::Time),
                                       cell(orders, row, OrderColumn::Text)));
    const JournalTable& deployed = operation.deployed();
    for (int row = 0; row < deployed.count(); ++row) {
        const QString callSign = deployed.caption(row);
        const std::optional<int> minutes = reportTimes.minutesSince(callSign);
        QString line = callSign + QStringLiteral("  Letzte Meldung: ");
        if (!minutes) {
            line += QStringLiteral("keine");
        } else {
            line += QStringLiteral("vor %1 min").arg(*minutes);
            // Overdue from the interval itself on: with an interval of 30, a vehicle last heard 30
            // minutes ago counts. A vehicle with no report at all is listed but not counted as
            // overdue.
            if (*minutes >= operation.reportInterval()) {
                line += QStringLiteral("  (überfällig)");
                ++summary.overdue;
            }
        }
        summary.vehicles.append(line);
    }
    return summary;
}

QString HandOverSummary::text() const
{
    // Counts head each section, and every listed line is indented by three spaces.
    QString text = QStringLiteral("Offene Aufträge: %1\n").arg(orders.size());
    for (const QString& line : orders)
        text += QStringLiteral("   ") + line + QLatin1Char('\n');
    text += QStringLiteral("\nFahrzeuge im Einsatz: %1, davon überfällig: %2\n")
                .arg(vehicles.size())
                .arg(overdue);
    for (const QString& line : vehicles)
        text += QStringLiteral("   ") + line + QLatin1Char('\n');
    return text;
}

} // namespace journal
