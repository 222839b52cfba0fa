// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/Unit1.h"

#include <QLabel>
#include <QString>

// What the window shows of the shared operation.

// The first panel of the status bar.
inline QString panelText(TForm1& form)
{
    auto* panel = form.ui.StatusBar1->findChild<QLabel*>();
    return panel ? panel->text() : QStringLiteral("<no panel>");
}

// What the banner of the shared operation says, or nothing while it is hidden.
inline QString noticeText(TForm1& form)
{
    auto* notice = form.findChild<QLabel*>(QStringLiteral("seatNotice"));
    return notice && notice->isVisible() ? notice->text() : QString();
}
