// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"
#include "journal/RadioLogTable.h"

#include <array>
#include <optional>
#include <QObject>
#include <QString>

namespace journal
{

// The record of one operation: its header and the four tables. The window shows it, the
// durable record follows it, and the protocol is built from it.
class Operation : public QObject
{
    Q_OBJECT

public:
    // The header fields, named in the record as the window's fields are. The report-back
    // interval has no field in the window and is not printed; it is kept for the next start.
    enum class Field { Location, Keyword, Date, Time, ReportInterval };
    static constexpr std::array kFields{Field::Location, Field::Keyword, Field::Date, Field::Time,
                                        Field::ReportInterval};
    static QString fieldName(Field field);

    explicit Operation(QObject* parent = nullptr);

    JournalTable& radioLog() { return m_radioLog; }
    const JournalTable& radioLog() const { return m_radioLog; }
    // Which radio log rows later rows corrected.
    const Corrections& corrections() const { return m_radioLog.corrections(); }
    JournalTable& orders() { return m_orders; }
    const JournalTable& orders() const { return m_orders; }
    JournalTable& station() { return m_station; }
    const JournalTable& station() const { return m_station; }
    JournalTable& deployed() { return m_deployed; }
    const JournalTable& deployed() const { return m_deployed; }

    // The tables under their names in the record: "lv", "alv", "wache", "einsatz".
    static constexpr std::array<const char*, 4> kTableNames{"lv", "alv", "wache", "einsatz"};
    JournalTable* table(const QString& name);
    const JournalTable* table(const QString& name) const
    {
        return const_cast<Operation*>(this)->table(name);
    }

    QString field(Field field) const { return m_fields[index(field)]; }
    // Announces the change only when the text differs.
    void setField(Field field, const QString& text);
    QString location() const { return field(Field::Location); }
    QString keyword() const { return field(Field::Keyword); }
    QString startDate() const { return field(Field::Date); }
    QString startTime() const { return field(Field::Time); }
    // Minutes without a report before a deployed vehicle is overdue; an operation that has not
    // set them has the default.
    static constexpr int kDefaultReportInterval = 20;
    int reportInterval() const;
    // A whole number of minutes from 1 to a day, or nothing.
    static std::optional<int> readReportInterval(const QString& text);

    // Whether the operation holds anything beyond its start stamps and the station list the
    // master data filled: something the operator entered.
    bool holdsEntries() const;

signals:
    void fieldChanged(journal::Operation::Field field, const QString& text);

private:
    static std::size_t index(Field field) { return static_cast<std::size_t>(field); }

    RadioLogTable m_radioLog;
    JournalTable m_orders;
    JournalTable m_station;
    JournalTable m_deployed;
    std::array<QString, kFields.size()> m_fields;
};

} // namespace journal
