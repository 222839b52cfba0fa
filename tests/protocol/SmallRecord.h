// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"
#include "journal/RadioLog.h"
#include "protocol/ProtocolBuilder.h"

#include <QFile>
#include <QStringList>

namespace testing
{

inline void setHeader(journal::Operation& operation, const QString& date, const QString& time,
                      const QString& location, const QString& keyword)
{
    using Field = journal::Operation::Field;
    operation.setField(Field::Date, date);
    operation.setField(Field::Time, time);
    operation.setField(Field::Location, location);
    operation.setField(Field::Keyword, keyword);
}

// The operation behind tests/data/protocol/small-record.txt, before its radio log is filled.
struct SmallOperation : journal::Operation {
    SmallOperation()
    {
        setHeader(*this, "19.06.2004", "14:02:10", "", QStringLiteral("Brand 3 – Wohnhaus"));
    }
};

inline void addRow(journal::JournalTable& log, const QString& number, const QStringList& items)
{
    const int row = log.append();
    log.setCaption(row, number);
    for (const QString& item : items)
        log.addSubItem(row, item);
}

inline void fillSmallRecord(journal::JournalTable& log)
{
    addRow(log, "1",
           {"14:05:33", "Spruch", "2m", "Lage: Brand im Erdgeschoss, 2 Personen vermisst"});
    addRow(log, "2",
           {"14:07:10", "Rückmeldung Lage", "4m",
            QStringLiteral("Grüße an {Florian 1} – C:\\Einsatz\\ 100 € Maß")});
    addRow(log, "1234567890", {"14:09:00", "Notruf", "Draht", "Notruf über Leitstelle"});
    addRow(log, "4", {"14:10:00", "Alarmierung Ost", "2m", "Nachalarmierung DLK"});
    addRow(log, "5", {"14:11:00", "Rückmeldung Nordost", "Meldeempfänger", "Text direkt dahinter"});
    addRow(log, "6", {"14:12:00", "", "", "ohne Typ und Weg"});
    addRow(log, "7", {"02:13:00 PM", "Spruch", "2m", ""});
}

// Rows "Meldung-i"; every `longEvery`-th also carries `repeats` clauses and ends in "Ende-i", so
// that it wraps over several lines. Long enough, it fills many pages.
inline void fillNumberedRecord(journal::JournalTable& log, int rows, int longEvery, int repeats)
{
    const QString filler = QStringLiteral("Wasserversorgung über zwei B-Leitungen aufgebaut, ");
    for (int i = 1; i <= rows; ++i)
        journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m",
                                   i % longEvery ? QStringLiteral("Meldung-%1").arg(i)
                                                 : QStringLiteral("Meldung-%1 ").arg(i) +
                                                       filler.repeated(repeats) +
                                                       QStringLiteral("Ende-%1").arg(i));
}

// Three messages and corrections: Nr. 1 corrected once, Nr. 2 twice, the second time from its
// first correction. Struck are 1 (by 3), 2 and 5 (both by 6).
inline void fillCorrectedRecord(journal::JournalTable& log)
{
    const QString correction = QStringLiteral("Berichtigung");
    journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m", "RTW 3 an Einsatzstelle");
    journal::appendRadioLogRow(log, "14:06:00", "Spruch", "4m", "Lage unklar");
    journal::appendRadioLogRow(log, "14:07:00", correction, "-",
                               "Berichtigung zu Nr. 1: RTW 4 an Einsatzstelle");
    journal::appendRadioLogRow(log, "14:08:00", "Spruch", "2m", "Nachforderung DLK");
    journal::appendRadioLogRow(log, "14:09:00", correction, "-",
                               "Berichtigung zu Nr. 2: Lage unter Kontrolle");
    journal::appendRadioLogRow(log, "14:10:00", correction, "-",
                               "Berichtigung zu Nr. 2: Lage unter Kontrolle, 2 Verletzte");
}

inline QString expectedSmallRecord()
{
    QFile file(QStringLiteral(PROTOCOL_TEST_DATA "/small-record.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(file.fileName());
    return QString::fromUtf8(file.readAll());
}

// Text that a careless writer would break or lose: the code page's own letters, RTF's special
// characters, a character beyond Windows-1252 and one beyond the BMP.
inline const QString kTrickyText =
    QStringLiteral("Grüße ÄÖÜ äöü ß 20 € {Klammer} \\Pfad\\ Ж Ω ‰ 🚒 Ende");

// A text with a right-to-left override and a NUL, which would reorder and cut the line in a
// reader, and how the outputs write it.
inline const QString kDeceivingText = QStringLiteral("Lage ") + QChar(0x202E) +
                                      QStringLiteral("kralb") + QChar(0) + QStringLiteral(" Ende");
inline const QString kDeceivingTextWritten = QStringLiteral("Lage [U+202E]kralb[U+0000] Ende");

} // namespace testing
