// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Settings.h"

#include "journal/Error.h"

#include <algorithm>
#include <libpq-fe.h>
#include <map>
#include <QDir>
#include <QFile>

namespace shared
{

namespace
{

QString configHome(const QProcessEnvironment& environment)
{
    // XDG_CONFIG_HOME counts only when absolute; a relative value such as "cfg" falls back to
    // $HOME/.config, and without HOME in the environment to Qt's home path.
    const QString home = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home;
    return environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
}

} // namespace

namespace
{

std::optional<Settings> connectionFrom(const QProcessEnvironment& environment)
{
    const QString variable = environment.value(QStringLiteral("SPRECHKLADDE_DATENBANK"));
    // The variable wins over the file; a value of only whitespace counts as unset.
    if (!variable.trimmed().isEmpty())
        return Settings::parse(variable.trimmed());
    const QString path = configHome(environment) + QStringLiteral("/sprechkladde/datenbank.conf");
    QFile file(path);
    // A missing file means a single seat; a file that exists but cannot be opened is an error.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw journal::Error(QStringLiteral("Die Datei „%1“ kann nicht gelesen werden: %2")
                                 .arg(path, file.errorString()));
    // One string; lines starting with # are remarks.
    QStringList lines;
    // Remarks and blank lines are dropped and the rest joined with spaces, so keyword=value pairs
    // may be spread over several lines.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('#')))
            lines.append(text);
    }
    // A file holding only remarks is treated like a missing one.
    if (lines.isEmpty())
        return std::nullopt;
    return Settings::parse(lines.join(QLatin1Char(' ')));
}

} // namespace

std::optional<Settings> Settings::fromEnvironment(const QProcessEnvironment& environment)
{
    std::optional<Settings> settings = connectionFrom(environment);
    const QString deadline = environment.value(QStringLiteral("SPRECHKLADDE_ANTWORTFRIST_MS"));
    // The deadline is read only when a connection is set, so without one even an invalid value is
    // ignored.
    if (settings && !deadline.isEmpty()) {
        bool number = false;
        const int milliseconds = deadline.toInt(&number);
        // Accepted from 100 to 600000 inclusive; "50", "abc" and "700000" all throw.
        if (!number || milliseconds < 100 || milliseconds > 600000)
            throw journal::Error(QStringLiteral("SPRECHKLADDE_ANTWORTFRIST_MS ist eine Zahl von "
                                                "Millisekunden von 100 bis 600000"));
        settings->setDeadlineMs(milliseconds);
    }
    return settings;
}

Settings Settings::parse(const QString& connectionString)
{
    char* error = nullptr;
    // On success libpq returns one entry for every keyword it knows, with val null for those the
    // string leaves open; on failure it sets error, which must be freed with PQfreemem.
    PQconninfoOption* options = PQconninfoParse(connectionString.toUtf8().constData(), &error);
    if (!options) {
        // libpq's message quotes no value of the string, so it may be shown.
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QString();
        PQfreemem(error);
        throw journal::Error(
            QStringLiteral("Die Angabe der gemeinsamen Datenbank ist ungültig: %1").arg(reason));
    }
    Settings settings;
    bool hasPassword = false;
    std::map<QByteArray, QString> shownValues;
    // The array ends at the entry with a null keyword.
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const QByteArray keyword(option->keyword);
        if (keyword == "password") {
            // Only a non-empty password counts; a password value is never copied into the
            // parameters or the shown text.
            hasPassword = hasPassword || *option->val;
            continue;
        }
        // Parameters follow libpq's order of keywords, not the order in the string.
        settings.m_parameters.emplace_back(keyword, QByteArray(option->val));
        shownValues[keyword] = QString::fromUtf8(option->val);
    }
    PQconninfoFree(options);
    if (hasPassword)
        throw journal::Error(QStringLiteral(
            "Die Angabe der gemeinsamen Datenbank enthält ein Passwort. Passwörter gehören in die "
            "Datei ~/.pgpass (oder die Datei, die PGPASSFILE nennt), nicht in die Einstellung"));
    // The seat must never wait long on a server that is gone: libpq's own defaults would block
    // a command for minutes.
    const std::pair<const char*, const char*> defaults[] = {
        {"connect_timeout", "5"},
        {"tcp_user_timeout", "5000"},
        {"keepalives", "1"},
        {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},
        {"keepalives_count", "2"},
        {"application_name", "Sprechkladde"},
    };
    // A default is added only when the string did not give that keyword, so a given
    // connect_timeout=10 stays 10.
    for (const auto& [keyword, value] : defaults) {
        const bool given = std::any_of(settings.m_parameters.begin(), settings.m_parameters.end(),
                                       [&](const auto& p) { return p.first == keyword; });
        if (!given)
            settings.m_parameters.emplace_back(keyword, value);
    }
    QStringList shown;
    // Only these five keywords are shown, in this fixed order, with absent ones left out: "host=db
    // port=5432 user=x sslmode=require" shows as "host=db port=5432 user=x".
    for (const char* keyword : {"host", "hostaddr", "port", "dbname", "user"}) {
        const auto found = shownValues.find(keyword);
        if (found != shownValues.end())
            shown.append(QString::fromLatin1(keyword) + QLatin1Char('=') + found->second);
    }
    settings.m_shown = shown.join(QLatin1Char(' '));
    return settings;
}

} // namespace shared
