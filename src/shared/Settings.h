// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QProcessEnvironment>
#include <QString>
#include <utility>
#include <vector>

namespace shared
{

// Where the shared operation is: a libpq connection string, parsed. Passwords come only from
// libpq's own means (~/.pgpass, PGPASSFILE), so a string that carries one is refused.
class Settings
{
public:
    // The string from SPRECHKLADDE_DATENBANK, else from
    // $XDG_CONFIG_HOME/sprechkladde/datenbank.conf (~/.config when unset). Nothing when neither
    // is set: the seat is a single seat. Throws journal::Error with a German sentence when the
    // setting is there but cannot be used.
    static std::optional<Settings> fromEnvironment(const QProcessEnvironment& environment);
    // Throws journal::Error as above.
    static Settings parse(const QString& connectionString);

    // Keywords and values for libpq, with our defaults for what the string leaves open.
    const std::vector<std::pair<QByteArray, QByteArray>>& parameters() const
    {
        return m_parameters;
    }
    // For the operator: host, port, database and user, never anything secret.
    QString shown() const { return m_shown; }

    // How long a statement may take before the server counts as away: room for a server under
    // load, and short enough that the operator notices within seconds.
    // SPRECHKLADDE_ANTWORTFRIST_MS sets it (tests make it short).
    static constexpr int kDeadlineMs = 5000;
    int deadlineMs() const { return m_deadlineMs; }
    void setDeadlineMs(int milliseconds) { m_deadlineMs = milliseconds; }

private:
    std::vector<std::pair<QByteArray, QByteArray>> m_parameters;
    QString m_shown;
    int m_deadlineMs = kDeadlineMs;
};

} // namespace shared
