// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TURLLabel.h"

#include <algorithm>
#include <cmath>
#include <QEvent>

namespace
{

double luminance(const QColor& colour)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixed(const QColor& from, const QColor& to, double share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

} // namespace

TURLLabel::TURLLabel(QWidget* parent) : TURLControl(parent)
{
    followBackground();
    // Only the underline is set here; family and size still come from the window.
    QFont underlined;
    underlined.setUnderline(true);
    setFont(underlined);
}

QColor TURLLabel::linkColour(const QColor& background)
{
    constexpr double kReadable = 4.5;
    const QColor blue(Qt::blue);
    // Towards white on a dark background, towards black on a light one that blue does not suit.
    const QColor away = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 0; step <= 20; ++step) {
        const QColor candidate = mixed(blue, away, step / 20.0);
        if (contrast(candidate, background) >= kReadable)
            return candidate;
    }
    return away;
}

void TURLLabel::changeEvent(QEvent* event)
{
    TURLControl::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        followBackground();
}

void TURLLabel::followBackground()
{
    // The label draws no background of its own: it stands on its parent's.
    const QColor wanted = linkColour(palette().color(QPalette::Window));
    if (palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette link = palette();
    link.setColor(QPalette::WindowText, wanted);
    setPalette(link);
}
