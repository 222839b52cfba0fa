// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Reading what a seat process dumped (its protocol text, then its tables).
namespace seatdumps
{

inline const QStringList kStations = {"Florian 1", "Florian 2", "Rotkreuz 3"};

inline QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

inline bool isDateLine(const QString& line)
{
    return line.startsWith(QStringLiteral("Datum: "));
}

// The protocol's note behind a corrected row, " (berichtigt durch Nr. k)".
inline const QRegularExpression
    kCorrectedNote(QStringLiteral(" \\(berichtigt durch Nr\\. (\\d+)\\)$"));

// Where a row was written, at the end of its line in a shared operation: "Platz 2".
inline QString deskOf(const QString& radioLine)
{
    static const QRegularExpression signature(QStringLiteral(
        " \\[(?:[^\\]]*, )?(Platz \\d+)\\](?= \\(berichtigt durch Nr\\. \\d+\\)$|$)"));
    return signature.match(radioLine).captured(1);
}

inline QString withoutSignature(const QString& radioLine)
{
    // Who wrote a row stands before the note of its correction.
    static const QRegularExpression signature(
        QStringLiteral(" \\[[^\\]]*\\](?= \\(berichtigt durch Nr\\. \\d+\\)$|$)"));
    QString line = radioLine;
    return line.remove(signature);
}

// The radio log rows of a dumped protocol: the lines after the rule, up to the orders, without
// the date lines between them (the server's time may be another day than a seat's clock).
inline QStringList radioLines(const QStringList& dump)
{
    const qsizetype rule = dump.indexOf(QString(92, QLatin1Char('-')));
    const qsizetype end = dump.indexOf(QStringLiteral("--"));
    if (rule < 0 || end < rule)
        return {};
    QStringList lines = dump.mid(rule + 1, end - rule - 1);
    lines.removeIf(isDateLine);
    return lines;
}

// A dump as a single seat would have written it: without dates and who wrote each row.
inline QStringList asSingleSeat(const QStringList& dump)
{
    QStringList lines;
    for (const QString& line : dump) {
        if (!isDateLine(line))
            lines.append(withoutSignature(line));
    }
    return lines;
}

// The row's text as the record has it, without who wrote it and the protocol's note of its
// correction.
inline QString textOf(const QString& radioLine)
{
    return withoutSignature(radioLine).remove(kCorrectedNote).mid(46);
}

// The number the protocol names as correcting the row, or 0.
inline int correctedByOf(const QString& radioLine)
{
    return kCorrectedNote.match(radioLine).captured(1).toInt();
}

inline int numberOf(const QString& radioLine)
{
    return radioLine.left(10).trimmed().toInt();
}

} // namespace seatdumps
