// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Error.h"

#include <exception>
#include <QString>
#include <stdexcept>
#include <utility>

class QWidget;

namespace platform
{

using Error = journal::Error;

// The text of the error box: a full stop is appended when the message's last character comes
// after "." in character order (a letter or a digit, but not "!").
QString errorBoxText(const QString& message);

// Shows an escaped exception the way the application's default handler does.
void showException(QWidget* parent, const std::exception& error);

// Every handler runs through this, so that no exception crosses a Qt frame: the command ends,
// the error is shown, and the program goes on.
template <class Handler> void guarded(QWidget* parent, Handler&& handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        showException(parent, error);
    }
}

} // namespace platform
