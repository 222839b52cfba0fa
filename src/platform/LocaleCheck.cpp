// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LocaleCheck.h"

#include <locale.h>
#include <QProcessEnvironment>

namespace platform
{

MissingLocale missingTimeLocale(const QProcessEnvironment& environment)
{
    // The variables are checked in the C library's order: the first one that is not empty decides,
    // and those after it are never read.
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        const QString name = environment.value(QLatin1String(variable));
        if (name.isEmpty())
            continue;
        // C, POSIX and names starting with "C." count as found, so nothing is reported for them.
        if (name == QLatin1String("C") || name == QLatin1String("POSIX") ||
            name.startsWith(QLatin1String("C.")))
            return {};
        // Asked of the C library itself, which is where the stamps are formatted.
        locale_t found = newlocale(LC_TIME_MASK, name.toLocal8Bit().constData(), locale_t(0));
        // A null result means the C library could not load that name for LC_TIME. A loaded locale
        // is freed at once, since only whether it loads matters.
        if (found) {
            freelocale(found);
            return {};
        }
        // With LANG=de_DE.UTF-8 not generated and the other two unset, the result is
        // {"de_DE.UTF-8", "LANG"}.
        return {name, QLatin1String(variable)};
    }
    return {};
}

QString missingLocaleNotice(const MissingLocale& missing)
{
    // %1 appears twice, and arg fills both with the name and %2 with the variable.
    return QStringLiteral(
               "Die Regionaleinstellungen „%1“ (verlangt über %2) sind auf diesem System nicht "
               "eingerichtet. Datum und Uhrzeit erscheinen deshalb im Grundformat, das Datum etwa "
               "als 12/17/26 statt 17.12.2026.\n\nAbhilfe als Administrator (root): "
               "„dpkg-reconfigure locales“ ausführen (Paket locales), dort %1 auswählen und "
               "Sprechkladde neu starten.")
        .arg(missing.name, missing.variable);
}

} // namespace platform
