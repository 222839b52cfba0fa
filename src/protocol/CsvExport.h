// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Operation.h"
#include "protocol/ExportRows.h"
#include "protocol/Seal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace protocol
{

class SigningKey;

// The header line of the radio log's file.
inline const QString kRadioLogCsvHeader =
    QStringLiteral("Lfd. Nr.;Datum;Uhrzeit;Typ;Über;Text;Zeichen;Platz;Berichtigt durch");

// What the CSV export writes, taken from the operation at one moment, so that the files can be
// written on another thread while the operation goes on.
struct CsvSnapshot {
    std::vector<ProtocolRow> radioLog;
    std::vector<QStringList> orders;
    std::vector<QStringList> vehicleMoves;
};
CsvSnapshot csvSnapshot(const journal::Operation& operation);

// The three files of an export named `name`: "NAME.csv", "NAME-Auftraege.csv",
// "NAME-Fahrzeuge.csv"; ".csv" at the end of the name, in any case, is not doubled.
struct CsvFileNames {
    QString radioLog;
    QString orders;
    QString vehicles;
};
CsvFileNames csvFileNames(const QString& name);

// One cell: quoted, quotes doubled, the text as outputs write it except that line feeds and
// tabs stay as they are (a carriage return is written as its code). A cell a spreadsheet would take
// for a formula (it begins with "=",
// "+", "@", or "-" followed by more) gets a leading apostrophe, and so does one that begins with
// an apostrophe itself, so that a reader can always take it off again.
QString csvCell(QStringView text);
void appendCsvCell(QString& out, QStringView text);
// The text of a cell as csvCell wrote it (quotes already taken off); nothing when it holds a
// "[U+" that is no code of the rule.
std::optional<QString> fromCsvCell(QStringView cell);

// The radio log's file: UTF-8 with BOM, ";", CR LF, every cell quoted, the seal as a last
// comment line ("#" and the seal).
QByteArray radioLogCsv(const std::vector<ProtocolRow>& rows, const Seal& seal);
QByteArray ordersCsv(const std::vector<QStringList>& orders);
QByteArray vehiclesCsv(const std::vector<QStringList>& moves);

// The seal over these rows.
Seal sealRows(const std::vector<ProtocolRow>& rows, const SigningKey& key);

// Writes the three files as one set (saveFileSet). Throws journal::Error.
void exportCsv(const CsvSnapshot& snapshot, const QString& name, const SigningKey& key);

// The fields of each record of a CSV text (after its BOM), up to its first comment line, and
// that line. Nothing when the text is not CSV as the export writes it.
struct CsvContent {
    std::vector<QStringList> records;
    QString comment;
};
std::optional<CsvContent> readCsv(QStringView text);

} // namespace protocol
