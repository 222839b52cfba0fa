// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Pictures.h"

#include <QGuiApplication>

namespace platform
{

QPixmap picture(const QString& file)
{
    // Without a GUI application, or at ratio 1, only the plain file is loaded.
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1) {
        QString twice = file;
        const qsizetype dot = twice.lastIndexOf(QLatin1Char('.'));
        twice.insert(dot < 0 ? twice.size() : dot, QLatin1String("@2x"));
        QPixmap sharp(twice);
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2);
            return sharp;
        }
    }
    return QPixmap(file);
}

} // namespace platform
