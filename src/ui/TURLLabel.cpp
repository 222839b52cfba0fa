// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TURLLabel.h"

TURLLabel::TURLLabel(QWidget* parent) : TURLControl(parent)
{
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    setPalette(blue);
    // Only the underline is set here; family and size still come from the window.
    QFont underlined;
    underlined.setUnderline(true);
    setFont(underlined);
}
