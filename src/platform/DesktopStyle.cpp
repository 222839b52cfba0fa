// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DesktopStyle.h"

int DesktopStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    // 1 turns on the menu bar's Alt navigation. Every other hint goes to the wrapped style.
    if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
