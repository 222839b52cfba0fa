// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QPageSize>
#include <QString>

namespace platform
{

// The paper of the user's locale: its LC_PAPER (as `paperLocale` names it), unless that is the
// C locale, which says nothing of paper; then the system's choice in `systemFile` (libpaper's
// /etc/papersize: a name such as "a4" or "letter"). Nothing when neither tells.
std::optional<QPageSize> localePaperSize(const QString& paperLocale, const QString& systemFile);
// The same for this process: its LC_PAPER and /etc/papersize.
std::optional<QPageSize> localePaperSize();

} // namespace platform
