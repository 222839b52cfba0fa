// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

#include <array>
#include <QStringList>
#include <utility>

namespace journal
{

// The columns of the two tables that have more than one, in the order the rows keep them.
// Column 0 is a row's caption, column i its sub-item i - 1. `Count` is no column: it counts
// them, so that every array and list made from a table's columns grows with the enum.
// A radio log row also says who wrote it and where and when: the initials in force at its desk,
// the desk (the seat of a shared operation; empty at a single seat) and its instant (a UTC time,
// instantStamp()), none of them printed as a column. A row of an older record lacks them.
enum class RadioLogColumn { Number, Time, Type, Channel, Text, Initials, Desk, Instant, Count };
enum class OrderColumn { Time, Priority, Text, Count };
// The deployment list stores call signs only; the time since the last report is computed.
enum class DeployedColumn { CallSign, LastReport, Count };

template <class Column>
constexpr std::size_t kColumnCount = static_cast<std::size_t>(Column::Count);

// Every column of a table, first to last.
template <class Column> constexpr std::array<Column, kColumnCount<Column>> allColumns()
{
    return []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<Column, sizeof...(I)>{static_cast<Column>(I)...};
    }
    (std::make_index_sequence<kColumnCount<Column>>{});
}

// The header a view shows for a radio log column; an empty one for a column the view does not
// show. No default: a new column does not compile until it says whether the window shows it.
constexpr const char16_t* radioLogHeader(RadioLogColumn column)
{
    switch (column) {
    case RadioLogColumn::Number:
        return u"Lfd. Nr.";
    case RadioLogColumn::Time:
        return u"Uhrzeit";
    case RadioLogColumn::Type:
        return u"Typ";
    case RadioLogColumn::Channel:
        return u"Über";
    case RadioLogColumn::Text:
        return u"Text";
    case RadioLogColumn::Initials:
        return u"Zeichen";
    case RadioLogColumn::Desk:
    case RadioLogColumn::Instant:
    case RadioLogColumn::Count:
        break;
    }
    return u"";
}

// The values of one row, by column: what a row is made of, so that a row built anywhere has
// every column.
template <class Column> struct RowValues {
    std::array<QString, kColumnCount<Column>> values{};

    QString& operator[](Column column) { return values[static_cast<std::size_t>(column)]; }
    const QString& operator[](Column column) const
    {
        return values[static_cast<std::size_t>(column)];
    }
    // The sub-items after the caption, in the order of the columns.
    QStringList subItems() const
    {
        QStringList items;
        items.reserve(qsizetype(values.size()) - 1);
        for (std::size_t i = 1; i < values.size(); ++i)
            items.append(values[i]);
        return items;
    }
    bool operator==(const RowValues&) const = default;
};
using RadioLogValues = RowValues<RadioLogColumn>;

template <class Column> constexpr int subItemOf(Column column)
{
    return static_cast<int>(column) - 1;
}

template <class Column> QString cell(const JournalTable& table, int row, Column column)
{
    return column == Column{} ? table.caption(row) : table.subItem(row, subItemOf(column));
}

template <class Column> QStringView cellView(const JournalTable& table, int row, Column column)
{
    return column == Column{} ? table.captionView(row) : table.subItemView(row, subItemOf(column));
}

// A row's values as the table holds them; a column the row does not have (a row of an older
// record) is empty.
template <class Column> RowValues<Column> rowValues(const JournalTable& table, int row)
{
    RowValues<Column> values;
    for (Column column : allColumns<Column>())
        values[column] = cell(table, row, column);
    return values;
}

// Only sub-items: a caption is set once, when the row is made. A row of an older record that
// lacks the sub-item gets the ones before it empty.
template <class Column>
void setCell(JournalTable& table, int row, Column column, const QString& text)
{
    while (table.subItemCount(row) <= subItemOf(column))
        table.addSubItem(row, QString());
    table.setSubItem(row, subItemOf(column), text);
}

} // namespace journal
