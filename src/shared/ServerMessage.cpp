// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/ServerMessage.h"

#include <QStringList>

namespace shared
{

// Each line is cleaned, trimmed and dropped when empty, and a line not ending in . : ; ! or ? gets
// a semicolon before the next: "could not connect\n\tIs the server running?" gives "could not
// connect; Is the server running?".
QString oneLine(const char* libpqText)
{
    QStringList parts;
    for (const QString& raw : QString::fromUtf8(libpqText).split(QLatin1Char('\n'))) {
        QString line;
        for (QChar c : raw) {
            // Control characters and line or paragraph separators become spaces, which simplified
            // then collapses.
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                c.category() == QChar::Separator_Paragraph)
                line += QLatin1Char(' ');
            // What the server quotes may come from anyone: an invisible character that turns
            // the text around is written out instead.
            else if (c.category() == QChar::Other_Format)
                line += QStringLiteral("[U+%1]").arg(
                    QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            else
                line += c;
        }
        // Trims the ends and collapses inner runs of whitespace, so a tab-indented hint loses its
        // indent and a blank line becomes empty.
        line = line.simplified();
        if (line.isEmpty())
            continue;
        // A line of its own was a sentence of its own.
        if (!parts.isEmpty() && !QStringLiteral(".:;!?").contains(parts.last().back()))
            parts.last() += QLatin1Char(';');
        parts << line;
    }
    // The kept lines are joined with a single space.
    return parts.join(QLatin1Char(' '));
}

QString connectionFailure(const QString& server, const char* libpqText)
{
    const QString detail = oneLine(libpqText);
    QString text = QStringLiteral("Der Server %1 ist nicht erreichbar oder lehnt die Anmeldung ab")
                       .arg(server);
    // When libpq gave nothing, or only whitespace, the sentence ends without a detail.
    if (!detail.isEmpty())
        text += QStringLiteral(" (Meldung der Datenbank: %1)").arg(detail);
    return text;
}

QString statementFailure(const char* sqlState, const char* libpqText)
{
    // A null state reads as empty and so matches no branch, falling to the last sentence.
    const QByteArray state(sqlState ? sqlState : "");
    QString sentence;
    // Exact codes are tested before the class prefix that would also match them: 55P03 gets its
    // own sentence only because it comes before the test for states starting with 55.
    if (state == "25006")
        sentence = QStringLiteral("Die Datenbank des gemeinsamen Einsatzes nimmt gerade nur "
                                  "Lesezugriffe an");
    else if (state == "42501")
        sentence = QStringLiteral("Der Anmeldung dieses Platzes fehlt ein Recht an der Datenbank "
                                  "des gemeinsamen Einsatzes");
    else if (state.startsWith("57") || state.startsWith("08"))
        sentence = QStringLiteral("Der Server des gemeinsamen Einsatzes ist nicht mehr "
                                  "erreichbar");
    else if (state.startsWith("53"))
        sentence = QStringLiteral("Dem Server des gemeinsamen Einsatzes fehlen gerade Mittel "
                                  "(Speicher, Platz oder Verbindungen)");
    else if (state == "55P03")
        sentence = QStringLiteral("Eine andere Verbindung hält den gemeinsamen Einsatz auf dem "
                                  "Server gerade fest");
    else if (state.startsWith("40") || state.startsWith("55"))
        sentence = QStringLiteral("Der Server des gemeinsamen Einsatzes kann den Auftrag gerade "
                                  "nicht ausführen");
    else if (state == "SK001")
        sentence =
            QStringLiteral("Dieser Platz ist im gemeinsamen Einsatz schon unter einer "
                           "anderen Anmeldung eingetragen; ein Platz behält seine Anmeldung");
    else if (state == "SK004")
        sentence = QStringLiteral("Der Server führt diesen Platz nicht mehr als angemeldet");
    else if (state == "SK006")
        sentence = QStringLiteral("Im gemeinsamen Einsatz steht unter der Nummer eines Eintrags "
                                  "dieses Platzes schon ein anderer Eintrag; er stammt nicht von "
                                  "diesem Platz");
    else if (state == "SK007")
        sentence = QStringLiteral("Der Server kennt für diesen Platz einen anderen Schlüssel. Hat "
                                  "der Verwalter den Schlüssel des Platzes nicht zurückgesetzt, "
                                  "gibt sich eine andere Anmeldung als dieser Platz aus");
    else if (state == "SK008")
        sentence = QStringLiteral("Der Server erkennt die Unterschrift eines Eintrags dieses "
                                  "Platzes nicht an");
    else if (state == "22023")
        sentence = QStringLiteral("Der Server hat einen Eintrag dieses Platzes als ungültig "
                                  "abgewiesen");
    else if (state.startsWith("23"))
        sentence = QStringLiteral("Der gemeinsame Einsatz auf dem Server enthält Einträge, die "
                                  "dieses Programm nicht geschrieben hat");
    else
        sentence = QStringLiteral("Der gemeinsame Einsatz auf dem Server ist nicht lesbar");
    // The server's words are added the same way as in connectionFailure and left out when empty.
    const QString detail = oneLine(libpqText);
    if (!detail.isEmpty())
        sentence += QStringLiteral(" (Meldung der Datenbank: %1)").arg(detail);
    return sentence;
}

} // namespace shared
