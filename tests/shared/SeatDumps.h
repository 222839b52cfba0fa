// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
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

inline QString textOf(const QString& radioLine)
{
    return radioLine.mid(46);
}

inline int numberOf(const QString& radioLine)
{
    return radioLine.left(10).trimmed().toInt();
}

} // namespace seatdumps
