// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ApplicationTitle.h"

#include <QCoreApplication>
#include <QVariant>

namespace platform
{

namespace
{
// Name of a dynamic Qt property on the application object that holds the title.
constexpr char kProperty[] = "sprechkladdeApplicationTitle";
}

void setApplicationTitle(const QString& title)
{
    // Before a QCoreApplication exists the title is not stored, and applicationTitle then gives
    // the empty text.
    if (auto* app = QCoreApplication::instance())
        app->setProperty(kProperty, title);
}

QString applicationTitle()
{
    if (auto* app = QCoreApplication::instance())
        return app->property(kProperty).toString();
    return {};
}

} // namespace platform
