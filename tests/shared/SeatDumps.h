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

// The radio log rows of a dumped protocol: the lines after the rule, up to the orders.
inline QStringList radioLines(const QStringList& dump)
{
    const qsizetype rule = dump.indexOf(QString(92, QLatin1Char('-')));
    const qsizetype end = dump.indexOf(QStringLiteral("--"));
    if (rule < 0 || end < rule)
        return {};
    return dump.mid(rule + 1, end - rule - 1);
}

// The protocol's note behind a corrected row, " (berichtigt durch Nr. k)".
inline const QRegularExpression
    kCorrectedNote(QStringLiteral(" \\(berichtigt durch Nr\\. (\\d+)\\)$"));

// The row's text as the record has it, without the protocol's note of its correction.
inline QString textOf(const QString& radioLine)
{
    return radioLine.mid(46).remove(kCorrectedNote);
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
