// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QPalette>

class QTabBar;

namespace platform
{

// The contrast of two colours as the web's accessibility guidelines measure it, from 1 (none)
// to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// `wanted`, or the colour of its hue nearest to it that reaches `minimum` against each of
// `backgrounds`; black or white where no colour of that hue does.
QColor readableOn(const QColor& wanted, const QList<QColor>& backgrounds, double minimum = 4.5);

// The colour of a tab's text under the mouse: the palette's highlight where it can be read on a
// tab, else the nearest colour of its hue that can.
QColor hotTrackColour(const QPalette& palette);

// The tabs' texts take that colour under the mouse, for the palette of the moment.
void setHotTracking(QTabBar* tabs);

} // namespace platform
