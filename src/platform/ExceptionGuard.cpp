// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ExceptionGuard.h"

#include "platform/Dialogs.h"

namespace platform
{

QString errorBoxText(const QString& message)
{
    // Compared by code unit: "Datei fehlt" gains a full stop, while "fertig.", "Fehler!" and ")"
    // (all at or below ".") stay as they are. An empty message stays empty.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showException(QWidget* parent, const std::exception& error)
{
    // The exception's text is read as UTF-8 and shown with the application title and the error
    // icon.
    showError(parent, errorBoxText(QString::fromUtf8(error.what())));
}

} // namespace platform
