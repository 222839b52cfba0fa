// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Application.h"

#include "platform/ApplicationTitle.h"
#include "platform/DesktopStyle.h"
#include "Version.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui
{

void setUpApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("sprechkladde"));
    app.setApplicationVersion(QStringLiteral(SPRECHKLADDE_VERSION));
    app.setOrganizationName(QStringLiteral("Trelvo Software"));
    // The menu entry's name: Wayland matches the window to it, and so to the icon.
    app.setDesktopFileName(QStringLiteral(SPRECHKLADDE_APP_ID));
    platform::setApplicationTitle(QStringLiteral("Trelvo Sprechkladde"));

    app.setStyle(new DesktopStyle);

    // Qt's standard dialogs and context menus speak German too.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_de"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);

    // Same metrics as the Windows fonts the window descriptions name.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

} // namespace ui
