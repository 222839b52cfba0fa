// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/ProtocolBuilder.h"

#include "journal/Columns.h"
#include "journal/HandOver.h"
#include "journal/Stamps.h"
#include "protocol/VisibleText.h"

#include <algorithm>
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
constexpr auto kColumns = journal::allColumns<Column>();

// A row's fields as the protocol line takes them, by column; missing sub-items are empty.
struct RowFields {
    std::array<QStringView, kColumns.size()> fields;
    QStringView operator[](Column column) const { return fields[std::size_t(column)]; }
};
static_assert(std::tuple_size_v<decltype(RowFields::fields)> == journal::kColumnCount<Column>);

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

// Where each column goes on the line, in the order of the columns. No default: a new column
// does not compile until it says whether and where the protocol shows it.
void place(RowLine& line, Column column, QStringView field)
{
    switch (column) {
    case Column::Number:
        line.add(field);
        return;
    case Column::Time:
        line.fillTo(kTimeStart);
        line.add(field);
        line.addOwn(u"  ");
        return;
    case Column::Type:
        line.add(field);
        return;
    case Column::Channel:
        line.fillTo(kChannelStart);
        line.add(field);
        return;
    case Column::Text:
        line.fillTo(kTextStart);
        line.add(field);
        return;
    // After the text, and only where the operation uses them (appendSignature).
    case Column::Initials:
    case Column::Desk:
    case Column::Instant:
    case Column::Count:
        return;
    }
}

void appendRowLine(QString& line, const RowFields& row)
{
    RowLine fields(line);
    for (Column column : kColumns)
        place(fields, column, row[column]);
}

// Who wrote a row, at the end of its line: " [AB]", " [AB, Platz 2]", " [Platz 2]".
void appendSignature(QString& line, QStringView initials, const QString& desk)
{
    if (initials.isEmpty() && desk.isEmpty())
        return;
    line += u" [";
    appendVisible(line, initials);
    if (!initials.isEmpty() && !desk.isEmpty())
        line += u", ";
    line += desk;
    line += u']';
}

// One operator's time at a desk, from the row that first carries their initials there to the
// row of the one who took over from them, or the desk's last row.
struct Term {
    QString initials;
    QString desk;
    int fromRow = 0;
    QString fromDate;
    int toRow = 0;
    QString toDate;
};

// What the lines of who wrote a row and on which day need to know of the rows, read in one pass
// beside them, from the fields the row line reads anyway: nothing is copied per row.
class Provenance
{
public:
    explicit Provenance(const journal::JournalTable& log) : m_desks(log)
    {
        for (int row = 0; row < log.count() && !m_signed; ++row)
            m_signed = !journal::cellView(log, row, Column::Initials).isEmpty() ||
                       !journal::cellView(log, row, Column::Desk).isEmpty();
    }

    // Whether rows end with who wrote them: only where initials or desks are in use.
    bool signedRows() const { return m_signed; }
    // The date of a row, or the one before it where the row does not tell.
    const QString& dateOf(const RowFields& row, const QString& before)
    {
        const QString date = m_dates.dateOf(row[Column::Instant]);
        if (!date.isEmpty())
            m_date = date;
        else if (m_date.isEmpty())
            m_date = before;
        return m_date;
    }
    const QString& deskOf(const RowFields& row) const { return m_desks.nameOf(row[Column::Desk]); }
    void follow(int row, const RowFields& fields, const QString& desk, const QString& date)
    {
        const QStringView initials = fields[Column::Initials];
        auto at = std::find_if(m_open.begin(), m_open.end(),
                               [&](std::size_t t) { return m_terms[t].desk == desk; });
        if (at != m_open.end()) {
            Term& term = m_terms[*at];
            term.toRow = row;
            term.toDate = date;
            if (term.initials == initials)
                return;
            m_open.erase(at);
        }
        // Rows of a desk nobody named holds belong to no term.
        if (initials.isEmpty())
            return;
        m_open.push_back(m_terms.size());
        m_terms.push_back({initials.toString(), desk, row, date, row, date});
    }
    const std::vector<Term>& terms() const { return m_terms; }

private:
    journal::DeskNames m_desks;
    journal::LocalDates m_dates;
    QString m_date;
    bool m_signed = false;
    std::vector<Term> m_terms;
    // The terms still running, one per desk.
    std::vector<std::size_t> m_open;
};

const QString kDateLabel = QStringLiteral("Datum: ");
const QString kOperatorsHeading = QStringLiteral("N A M E N S Z E I C H E N");

QString padded(QString text, qsizetype width)
{
    if (text.size() < width)
        text.resize(width, QLatin1Char(' '));
    return text;
}

// The operators and the lines for the signatures, where anyone set initials.
void addOperators(Document& doc, const journal::JournalTable& log, const std::vector<Term>& terms)
{
    if (terms.empty())
        return;
    const bool desks = std::any_of(terms.begin(), terms.end(),
                                   [](const Term& term) { return !term.desk.isEmpty(); });
    doc.addLine(QString());
    doc.addLine(QString());
    doc.setStyle(kFontdStyle);
    doc.setSize(kHeadingSize);
    doc.addLine(kOperatorsHeading);
    doc.addLine(QString());
    for (const Term& term : terms) {
        QString line = padded(visible(term.initials), 10);
        if (desks)
            line += padded(term.desk, 10);
        const auto at = [&log](const QString& date, int row) {
            return date + QLatin1Char(' ') + visible(journal::cellView(log, row, Column::Time));
        };
        line +=
            at(term.fromDate, term.fromRow) + QStringLiteral(" bis ") + at(term.toDate, term.toRow);
        doc.addLine(line);
    }
    doc.addLine(QString());
    doc.addLine(QString());
    const QString signature(30, QLatin1Char('_'));
    doc.addLine(QStringLiteral("Unterschrift Protokollführer  ") + signature);
    doc.addLine(QString());
    doc.addLine(QStringLiteral("Unterschrift Einsatzleiter    ") + signature);
}

// A corrected row as paper has it: struck through, still legible, and followed by the number
// of the row that corrects it as it stands now.
void appendCorrectionNote(QString& line, QStringView correctedBy)
{
    line += u" (berichtigt durch Nr. ";
    appendVisible(line, correctedBy);
    line += u')';
}

void addCorrectedOrNot(Document& doc, QString& line, const journal::JournalTable& radioLog, int by)
{
    if (by < 0)
        return doc.addRowLine(line);
    const qsizetype struck = line.size();
    appendCorrectionNote(line, radioLog.captionView(by));
    doc.addRowLine(line, struck);
}

} // namespace

QString rowLine(const journal::Row& row)
{
    QString line;
    appendRowLine(line, fieldsOf(row));
    return line;
}

void appendRowEnd(QString& line, QStringView initials, const QString& desk, QStringView correctedBy)
{
    appendSignature(line, initials, desk);
    if (!correctedBy.isEmpty())
        appendCorrectionNote(line, correctedBy);
}

bool isDateLine(QStringView line)
{
    return line.startsWith(kDateLabel);
}

bool isOperatorsHeading(QStringView line)
{
    // However a reader spaces its letters.
    QString letters = line.toString();
    letters.remove(u' ');
    return letters == QString(kOperatorsHeading).remove(u' ');
}

Document buildProtocol(const journal::Operation& operation)
{
    Document doc;
    buildProtocol(operation, doc);
    return doc;
}

void buildProtocol(const journal::Operation& operation, Document& doc)
{
    const journal::JournalTable& radioLog = operation.radioLog();
    // Room for all of it at once: a long log must not be copied over and over while it grows.
    qsizetype characters = 1024;
    for (int i = 0; i < radioLog.count(); ++i) {
        characters += 48 + radioLog.captionView(i).size();
        for (Column column : {Column::Time, Column::Type, Column::Channel, Column::Text})
            characters += journal::cellView(radioLog, i, column).size();
    }
    Provenance provenance(radioLog);
    if (provenance.signedRows())
        characters += 16 * qsizetype(radioLog.count());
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
    // An operation that runs past midnight says which day its times belong to. A start date this
    // locale cannot read (written by a seat in another one) is taken for the first row's day.
    QString date = journal::rereadDate(operation.startDate());
    if (date.isEmpty() && radioLog.count() > 0)
        date = provenance.dateOf(fieldsOf(radioLog, 0), visible(operation.startDate()));
    for (int i = 0; i < radioLog.count(); ++i) {
        const RowFields fields = fieldsOf(radioLog, i);
        const QString& rowDate = provenance.dateOf(fields, date);
        if (rowDate != date) {
            date = rowDate;
            doc.addLine(kDateLabel + date);
        }
        line.resize(0); // keeps the capacity
        appendRowLine(line, fields);
        if (provenance.signedRows()) {
            const QString& desk = provenance.deskOf(fields);
            appendSignature(line, fields[Column::Initials], desk);
            provenance.follow(i, fields, desk, date);
        }
        addCorrectedOrNot(doc, line, radioLog, operation.corrections().correctedBy(i));
    }
    addOperators(doc, radioLog, provenance.terms());
}

} // namespace protocol
