// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSocketNotifier>

namespace shared
{

// Stops and lets go of a connection's socket notifier; it may be the very notifier whose signal
// is being delivered, so it is deleted later, not now.
inline void dropNotifier(QSocketNotifier*& notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

} // namespace shared
