// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/CsvExport.h"

#include "journal/Columns.h"
#include "protocol/Saving.h"
#include "protocol/SigningKey.h"
#include "protocol/VisibleText.h"

#include <array>
#include <QIODevice>

namespace protocol
{

namespace
{

const QString kOrdersHeader = QStringLiteral("Uhrzeit;Priorität;Auftrag");
const QString kVehiclesHeader = QStringLiteral("Lfd. Nr.;Uhrzeit;Rufname;Bewegung");
// The endings the vehicle board puts on its log rows; csvSnapshot cuts them off to leave the
// vehicle's name for the Rufname cell.
const QString kDeployed = QStringLiteral(" dem Einsatz zugeteilt");
const QString kReturned = QStringLiteral(" aus dem Einsatz enfernt");
// bytes() writes this ahead of the UTF-8 text; readCsv expects its caller to have taken it off
// first.
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// A spreadsheet keeps these as they are; a carriage return it would turn into a line feed,
// so that one is written as its code.
bool isBreakOrTab(QChar c)
{
    return c == u'\n' || c == u'\t';
}

bool looksLikeFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    // A lone "-" is no formula and stays plain, while "-5" gets the apostrophe. A leading
    // apostrophe counts too, so that fromCsvCell can always take exactly one off.
    return first == u'=' || first == u'+' || first == u'@' || first == u'\'' ||
           (first == u'-' && text.size() > 1);
}

// Collects the whole file as one QString, one CR LF ended line per record, and encodes it only
// once, in bytes().
class CsvText
{
public:
    explicit CsvText(const QString& header, qsizetype characters = 0)
    {
        m_text.reserve(header.size() + characters + 2);
        m_text += header;
        m_text += QStringLiteral("\r\n");
    }

    template <class Cells> void addRecord(const Cells& cells)
    {
        bool first = true;
        for (const auto& cell : cells) {
            if (!first)
                m_text += u';';
            first = false;
            appendCsvCell(m_text, cell);
        }
        m_text += QStringLiteral("\r\n");
    }
    // The comment line is not quoted; readCsv takes the first line of a record that starts with
    // "#" as the comment and stops reading there.
    void addComment(const QString& line) { m_text += u'#' + line + QStringLiteral("\r\n"); }

    QByteArray bytes() const
    {
        QByteArray bytes;
        // About 10% over the UTF-16 length leaves room for multi-byte characters; toUtf8 gives the
        // exact size anyway.
        bytes.reserve(m_text.size() * 11 / 10 + kBom.size());
        bytes += kBom;
        bytes += m_text.toUtf8();
        return bytes;
    }

private:
    QString m_text;
};

} // namespace

CsvSnapshot csvSnapshot(const journal::Operation& operation)
{
    CsvSnapshot snapshot;
    snapshot.radioLog = protocolRows(operation);
    const journal::JournalTable& orders = operation.orders();
    for (int row = 0; row < orders.count(); ++row) {
        using Column = journal::OrderColumn;
        snapshot.orders.push_back({journal::cell(orders, row, Column::Time),
                                   journal::cell(orders, row, Column::Priority),
                                   journal::cell(orders, row, Column::Text)});
    }
    // The moves of the vehicles are the radio log's rows that the vehicle board wrote.
    for (const ProtocolRow& row : snapshot.radioLog) {
        // Only rows of type "Doku" over "-" are board entries; another row whose text ends the
        // same way is no move.
        if (row.type != u"Doku" || row.channel != u"-")
            continue;
        // Example: "ABC dem Einsatz zugeteilt" gives the name "ABC" and the move "in den Einsatz".
        // Rows with neither ending are skipped.
        if (row.text.endsWith(kDeployed))
            snapshot.vehicleMoves.push_back({row.number, row.time,
                                             row.text.chopped(kDeployed.size()),
                                             QStringLiteral("in den Einsatz")});
        else if (row.text.endsWith(kReturned))
            snapshot.vehicleMoves.push_back({row.number, row.time,
                                             row.text.chopped(kReturned.size()),
                                             QStringLiteral("aus dem Einsatz")});
    }
    return snapshot;
}

CsvFileNames csvFileNames(const QString& name)
{
    // The test ignores case, so "Log.CSV" gives "Log.csv", "Log-Auftraege.csv" and
    // "Log-Fahrzeuge.csv".
    const QString stem =
        name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? name.chopped(4) : name;
    return {stem + QStringLiteral(".csv"), stem + QStringLiteral("-Auftraege.csv"),
            stem + QStringLiteral("-Fahrzeuge.csv")};
}

QString csvCell(QStringView text)
{
    QString cell;
    appendCsvCell(cell, text);
    return cell;
}

void appendCsvCell(QString& out, QStringView text)
{
    out += u'"';
    // The apostrophe goes inside the opening quote, in front of the text, which is where
    // fromCsvCell looks for it.
    if (looksLikeFormula(text))
        out += u'\'';
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isBreakOrTab(text.at(i)))
            continue;
        const qsizetype begin = out.size();
        // Each stretch between line feeds and tabs goes through appendVisible; the line feed or
        // tab itself is appended unchanged just below.
        appendVisible(out, text.sliced(from, i - from));
        // Quotes are doubled only in what appendVisible just wrote, from begin on, so the opening
        // quote stays single; after each insert the search resumes at q + 2, past both quotes.
        for (qsizetype q = out.indexOf(u'"', begin); q >= 0; q = out.indexOf(u'"', q + 2))
            out.insert(q, u'"');
        if (i < text.size())
            out += text.at(i);
        from = i + 1;
    }
    out += u'"';
}

std::optional<QString> fromCsvCell(QStringView cell)
{
    // The exact inverse of appendCsvCell: the apostrophe comes off only when the rest would itself
    // have been guarded, so "''x" reads back as "'x" and "'x" stays "'x".
    if (cell.startsWith(u'\'') && looksLikeFormula(cell.sliced(1)))
        cell = cell.sliced(1);
    // Line breaks and tabs stand as they are between the parts written as outputs write text.
    QString text;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= cell.size(); ++i) {
        if (i < cell.size() && !isBreakOrTab(cell.at(i)))
            continue;
        // One stretch that fromVisible rejects makes the whole cell unreadable.
        const std::optional<QString> part = fromVisible(cell.sliced(from, i - from));
        if (!part)
            return std::nullopt;
        text += *part;
        if (i < cell.size())
            text += cell.at(i);
        from = i + 1;
    }
    return text;
}

QByteArray radioLogCsv(const std::vector<ProtocolRow>& rows, const Seal& seal)
{
    // An estimate of the text: each row's main fields plus 40 for quotes, separators and the
    // shorter fields; the extra 64 KiB leaves room for the seal line and for escaping.
    qsizetype characters = 0;
    for (const ProtocolRow& row : rows)
        characters += row.number.size() + row.time.size() + row.type.size() + row.channel.size() +
                      row.text.size() + 40;
    CsvText csv(kRadioLogCsvHeader, characters + 64 * 1024);
    for (const ProtocolRow& row : rows) {
        const std::array<QStringView, 9> cells{row.number,   row.date,    row.time,
                                               row.type,     row.channel, row.text,
                                               row.initials, row.desk,    row.correctedBy};
        csv.addRecord(cells);
    }
    csv.addComment(seal.toText());
    return csv.bytes();
}

QByteArray ordersCsv(const std::vector<QStringList>& orders)
{
    CsvText csv(kOrdersHeader);
    for (const QStringList& order : orders)
        csv.addRecord(order);
    return csv.bytes();
}

QByteArray vehiclesCsv(const std::vector<QStringList>& moves)
{
    CsvText csv(kVehiclesHeader);
    for (const QStringList& move : moves)
        csv.addRecord(move);
    return csv.bytes();
}

Seal sealRows(const std::vector<ProtocolRow>& rows, const SigningKey& key)
{
    RunningHash hash;
    for (const ProtocolRow& row : rows)
        hash.add(printedLine(row));
    // Each row's printed line is added in the rows' order, so the seal covers the same text the
    // protocol prints.
    return key.sign(hash);
}

void exportCsv(const CsvSnapshot& snapshot, const QString& name, const SigningKey& key)
{
    const CsvFileNames names = csvFileNames(name);
    // All three files' bytes are made before saveFileSet is called; a writer reports success only
    // if every byte was written.
    const auto bytesWriter = [](QByteArray bytes) {
        return [bytes = std::move(bytes)](QIODevice& device) {
            return device.write(bytes) == bytes.size();
        };
    };
    saveFileSet({{names.radioLog,
                  bytesWriter(radioLogCsv(snapshot.radioLog, sealRows(snapshot.radioLog, key)))},
                 {names.orders, bytesWriter(ordersCsv(snapshot.orders))},
                 {names.vehicles, bytesWriter(vehiclesCsv(snapshot.vehicleMoves))}});
}

std::optional<CsvContent> readCsv(QStringView text)
{
    CsvContent content;
    QStringList record;
    QString cell;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // "#" counts as a comment only at the start of a record. The text up to the line end is
        // the comment, and everything after it is ignored.
        if (record.isEmpty() && cell.isEmpty() && text.at(i) == u'#') {
            qsizetype end = i;
            while (end < n && text.at(end) != u'\r' && text.at(end) != u'\n')
                ++end;
            content.comment = text.sliced(i + 1, end - i - 1).toString();
            return content;
        }
        // One cell, quoted or not.
        if (text.at(i) == u'"') {
            ++i;
            for (;;) {
                // A quote that is never closed means the text is not CSV as the export writes it.
                if (i >= n)
                    return std::nullopt;
                if (text.at(i) == u'"') {
                    // Within quotes, a doubled quote is one literal quote, and a single quote ends
                    // the cell.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        cell += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += text.at(i++);
            }
        } else {
            while (i < n && text.at(i) != u';' && text.at(i) != u'\r' && text.at(i) != u'\n')
                cell += text.at(i++);
        }
        record.append(cell);
        cell.clear();
        if (i < n && text.at(i) == u';') {
            ++i;
            continue;
        }
        // CR LF, a lone CR or a lone LF each end the record.
        if (i < n && text.at(i) == u'\r')
            ++i;
        if (i < n && text.at(i) == u'\n')
            ++i;
        content.records.push_back(record);
        record.clear();
    }
    // Without a comment line, all records come back with an empty comment; an empty text gives no
    // records.
    return content;
}

} // namespace protocol
