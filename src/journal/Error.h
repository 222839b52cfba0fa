// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <stdexcept>

namespace journal
{

// The one error type of the program's own code: a save or print that could not be done, a
// record that cannot be written or read, a master data file that cannot be read. The message
// is a German sentence for the operator, shown as it stands.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message, bool damage = false)
        : std::runtime_error(message.toStdString()), m_damage(damage)
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    // The data themselves are broken, rather than the means to reach them (a full disk, a
    // missing right): trying again later cannot help.
    bool isDamage() const { return m_damage; }

private:
    bool m_damage = false;
};

} // namespace journal
