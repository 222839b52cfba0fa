// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/ServerMessage.h"

#include <QStringList>

namespace shared
{

QString oneLine(const char* libpqText)
{
    QStringList parts;
    for (QString line : QString::fromUtf8(libpqText).split(QLatin1Char('\n'))) {
        for (QChar& c : line) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                c.category() == QChar::Separator_Paragraph)
                c = QLatin1Char(' ');
        }
        line = line.simplified();
        if (line.isEmpty())
            continue;
        // A line of its own was a sentence of its own.
        if (!parts.isEmpty() && !QStringLiteral(".:;!?").contains(parts.last().back()))
            parts.last() += QLatin1Char(';');
        parts << line;
    }
    return parts.join(QLatin1Char(' '));
}

QString connectionFailure(const QString& server, const char* libpqText)
{
    const QString detail = oneLine(libpqText);
    QString text = QStringLiteral("Der Server %1 ist nicht erreichbar oder lehnt die Anmeldung ab")
                       .arg(server);
    if (!detail.isEmpty())
        text += QStringLiteral(" (Meldung der Datenbank: %1)").arg(detail);
    return text;
}

} // namespace shared
