// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Operation.h"

namespace journal
{

QString Operation::fieldName(Field field)
{
    switch (field) {
    case Field::Location:
        return QStringLiteral("eort");
    case Field::Keyword:
        return QStringLiteral("st");
    case Field::Date:
        return QStringLiteral("dat");
    case Field::Time:
        return QStringLiteral("uhr");
    case Field::ReportInterval:
        return QStringLiteral("rueckmeldefrist");
    }
    return {};
}

// The station list and the deployed list keep their rows sorted by caption; the radio log and the
// orders stay in the order their rows came in.
Operation::Operation(QObject* parent) : QObject(parent)
{
    // The column headers belong to the views that show the tables.
    m_station.setSorted(true);
    m_deployed.setSorted(true);
}

// The array must list the tables in the order of kTableNames, since the two are matched by
// position; a name that is not one of the four gives nullptr.
JournalTable* Operation::table(const QString& name)
{
    JournalTable* tables[] = {&m_radioLog, &m_orders, &m_station, &m_deployed};
    for (std::size_t i = 0; i < kTableNames.size(); ++i) {
        if (name == QLatin1String(kTableNames[i]))
            return tables[i];
    }
    return nullptr;
}

void Operation::setField(Field field, const QString& text)
{
    // Writes into the stored text itself, so the comparison below sees the value held before this
    // call.
    QString& current = m_fields[index(field)];
    if (current == text)
        return;
    current = text;
    emit fieldChanged(field, text);
}

// Accepts 1 to 1440 minutes, a whole day at most; the comparison with QString::number also refuses
// texts that toInt reads but that are not written plainly, such as "020", which reads as 20.
std::optional<int> Operation::readReportInterval(const QString& text)
{
    bool ok = false;
    const int minutes = text.toInt(&ok);
    if (!ok || minutes < 1 || minutes > 24 * 60 || text != QString::number(minutes))
        return std::nullopt;
    return minutes;
}

int Operation::reportInterval() const
{
    // An unset field or one that readReportInterval refuses gives the default of 20 minutes.
    return readReportInterval(field(Field::ReportInterval)).value_or(kDefaultReportInterval);
}

bool Operation::holdsEntries() const
{
    // The station list and the date and time fields are left out: they are filled without the
    // operator entering anything.
    return m_radioLog.count() > 0 || m_orders.count() > 0 || m_deployed.count() > 0 ||
           !location().isEmpty() || !keyword().isEmpty();
}

} // namespace journal
