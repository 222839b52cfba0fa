// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/ProtocolBuilder.h"

#include "journal/Columns.h"
#include "protocol/VisibleText.h"

#include <array>

namespace protocol
{

namespace
{

const QString kHeading = QStringLiteral("+ + + S P R E C H K L A D D E + + +");
const QString kStartLabel = QStringLiteral("Einsatzbeginn            ");
const QString kLocationLabel = QStringLiteral("Einsatzort               ");
const QString kKeywordLabel = QStringLiteral("Stichwort                ");
const QString kSectionHeading = QStringLiteral("E I N S A T Z V E R L A U F");
const QString kColumnHeader = QStringLiteral("Lfd. Nr.  Uhrzeit   Typ             Über      Text");
const QString kRule = QString(92, QLatin1Char('-'));

constexpr int kHeadingSize = 14;
constexpr int kHangingIndent = 70;

// The style of the never shown font dialog `fontd` (MS Sans Serif 8 pt bold); nothing changes
// it, so every style request is a bold one.
constexpr FontStyle kFontdStyle{.bold = true};

using Column = journal::RadioLogColumn;
constexpr std::array kColumns{Column::Number, Column::Time, Column::Type, Column::Channel,
                              Column::Text};

// A row's fields as the protocol line takes them, by column; missing sub-items are empty.
struct RowFields {
    std::array<QStringView, kColumns.size()> fields;
    QStringView operator[](Column column) const { return fields[std::size_t(column)]; }
};

RowFields fieldsOf(const journal::Row& row)
{
    RowFields fields{};
    fields.fields[0] = row.caption;
    for (qsizetype i = 0; i + 1 < qsizetype(kColumns.size()) && i < row.subItems.size(); ++i)
        fields.fields[std::size_t(i + 1)] = row.subItems.at(i);
    return fields;
}

RowFields fieldsOf(const journal::JournalTable& table, int row)
{
    RowFields fields{};
    for (Column column : kColumns)
        fields.fields[std::size_t(column)] = journal::cellView(table, row, column);
    return fields;
}

// Where the fields start on the line, counted from 0; the type follows the time after two
// blanks, wherever the time ends.
constexpr int kTimeStart = 10;
constexpr int kChannelStart = 36;
constexpr int kTextStart = 46;

// Fills columns on a fixed-pitch page, where a character outside the BMP still takes one
// column.
class RowLine
{
public:
    explicit RowLine(QString& line) : m_line(line) {}

    // A field of the record, as outputs write it.
    void add(QStringView field)
    {
        const qsizetype from = m_line.size();
        appendVisible(m_line, field);
        for (qsizetype i = from; i < m_line.size(); ++i)
            m_surrogates += m_line.at(i).isLowSurrogate() ? 1 : 0;
    }
    // One of the line's own texts.
    void addOwn(QStringView text) { m_line += text; }
    void fillTo(qsizetype width)
    {
        const qsizetype missing = width - (m_line.size() - m_start - m_surrogates);
        if (missing > 0)
            m_line.resize(m_line.size() + missing, QLatin1Char(' '));
    }

private:
    QString& m_line;
    const qsizetype m_start = m_line.size();
    qsizetype m_surrogates = 0;
};

void appendRowLine(QString& line, const RowFields& row)
{
    RowLine fields(line);
    fields.add(row[Column::Number]);
    fields.fillTo(kTimeStart);
    fields.add(row[Column::Time]);
    fields.addOwn(u"  ");
    fields.add(row[Column::Type]);
    fields.fillTo(kChannelStart);
    fields.add(row[Column::Channel]);
    fields.fillTo(kTextStart);
    appendVisible(line, row[Column::Text]);
}

} // namespace

QString rowLine(const journal::Row& row)
{
    QString line;
    appendRowLine(line, fieldsOf(row));
    return line;
}

Document buildProtocol(const journal::Operation& operation)
{
    const journal::JournalTable& radioLog = operation.radioLog();
    // Room for all of it at once: a long log must not be copied over and over while it grows.
    qsizetype characters = 1024;
    for (int i = 0; i < radioLog.count(); ++i) {
        characters += 48 + radioLog.captionView(i).size();
        for (int item = 0; item < radioLog.subItemCount(i); ++item)
            characters += radioLog.subItemView(i, item).size();
    }
    Document doc;
    doc.reserve(radioLog.count() + 12, characters);

    doc.setHangingIndent(kHangingIndent);
    doc.setStyle(kFontdStyle);
    doc.setSize(kHeadingSize);
    doc.setAlignment(Alignment::Centre);
    doc.addLine(kHeading);
    doc.setAlignment(Alignment::Left);
    doc.setStyle(kFontdStyle);
    doc.addLine(QString());
    doc.addLine(kStartLabel + visible(operation.startDate()) + QLatin1Char(' ') +
                visible(operation.startTime()));
    doc.addLine(QString());
    doc.setStyle(kFontdStyle);
    doc.addLine(kLocationLabel + visible(operation.location()));
    doc.setStyle(kFontdStyle);
    doc.addLine(kKeywordLabel + visible(operation.keyword()));
    doc.addLine(QString());
    doc.addLine(QString());
    doc.setStyle(kFontdStyle);
    doc.setSize(kHeadingSize);
    doc.addLine(kSectionHeading);
    doc.addLine(QString());
    doc.setStyle(kFontdStyle);
    doc.addLine(kColumnHeader);
    doc.addLine(kRule);
    QString line;
    line.reserve(1024);
    for (int i = 0; i < radioLog.count(); ++i) {
        line.resize(0); // keeps the capacity
        appendRowLine(line, fieldsOf(radioLog, i));
        doc.addRowLine(line);
    }
    return doc;
}

} // namespace protocol
