// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Columns.h"

#include <initializer_list>
#include <map>
#include <QList>
#include <QString>
#include <QStringList>

namespace testing
{

// A row as a test expects it, field by field and named by column: only the fields it names are
// compared, so that a column added to the table leaves every expectation that does not speak
// of it as it was.
template <class Column> class Expected
{
public:
    Expected() = default;
    Expected(std::initializer_list<std::pair<Column, QString>> fields)
    {
        for (const auto& [column, text] : fields)
            m_fields[column] = text;
    }

    Expected& with(Column column, const QString& text)
    {
        m_fields[column] = text;
        return *this;
    }

    // Empty when row `row` has every named field; otherwise each that differs.
    QString differences(const journal::JournalTable& table, int row) const
    {
        QStringList found;
        for (const auto& [column, text] : m_fields) {
            const QString actual = journal::cell(table, row, column);
            if (actual != text)
                found.append(QStringLiteral("row %1, %2: \"%3\", expected \"%4\"")
                                 .arg(row)
                                 .arg(name(column), actual, text));
        }
        return found.join(QStringLiteral("; "));
    }

private:
    static QString name(Column column)
    {
        if constexpr (std::is_same_v<Column, journal::RadioLogColumn>) {
            const QString header = QString::fromUtf16(journal::radioLogHeader(column));
            if (!header.isEmpty())
                return header;
        }
        return QStringLiteral("column %1").arg(static_cast<int>(column));
    }

    std::map<Column, QString> m_fields;
};

using ExpectedLogRow = Expected<journal::RadioLogColumn>;

// A radio log row by the fields every row has had from the start.
inline ExpectedLogRow logRow(const QString& number, const QString& time, const QString& type,
                             const QString& channel, const QString& text)
{
    using C = journal::RadioLogColumn;
    return {{C::Number, number},
            {C::Time, time},
            {C::Type, type},
            {C::Channel, channel},
            {C::Text, text}};
}

// The same without the running number, for rows whose number does not matter where they stand.
inline ExpectedLogRow logEntry(const QString& time, const QString& type, const QString& channel,
                               const QString& text)
{
    using C = journal::RadioLogColumn;
    return {{C::Time, time}, {C::Type, type}, {C::Channel, channel}, {C::Text, text}};
}

// Empty when the table holds exactly these rows (first to last, each as expected); otherwise
// what differs. Use as QCOMPARE(testing::differences(table, rows), QString()).
template <class Column>
QString differences(const journal::JournalTable& table, const QList<Expected<Column>>& rows,
                    int from = 0)
{
    QStringList found;
    if (table.count() - from != rows.size())
        found.append(
            QStringLiteral("%1 rows, expected %2").arg(table.count() - from).arg(rows.size()));
    for (qsizetype i = 0; i < rows.size() && from + i < table.count(); ++i) {
        const QString row = rows.at(i).differences(table, from + int(i));
        if (!row.isEmpty())
            found.append(row);
    }
    return found.join(QStringLiteral("\n"));
}

inline QString differences(const journal::JournalTable& table, const QList<ExpectedLogRow>& rows,
                           int from = 0)
{
    return differences<journal::RadioLogColumn>(table, rows, from);
}

// One row.
template <class Column>
QString differences(const journal::JournalTable& table, int row, const Expected<Column>& expected)
{
    if (row < 0 || row >= table.count())
        return QStringLiteral("no row %1 of %2").arg(row).arg(table.count());
    return expected.differences(table, row);
}

} // namespace testing
