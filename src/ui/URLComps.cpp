// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/URLComps.h"

#include <QProcess>
#include <QString>

namespace ui
{

void openAddress(const QString& url)
{
    // An argument vector, not a command line: blanks, umlauts and quotes arrive as they are.
    // QDesktopServices::openUrl would re-encode the text first.
    QProcess::startDetached(QStringLiteral("xdg-open"), {url});
}

} // namespace ui
