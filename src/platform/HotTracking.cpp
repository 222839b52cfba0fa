// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HotTracking.h"

#include <algorithm>
#include <cmath>
#include <QApplication>
#include <QEvent>
#include <QTabBar>

namespace platform
{

namespace
{

double luminance(const QColor& colour)
{
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double worstContrast(const QColor& colour, const QList<QColor>& backgrounds)
{
    double worst = 21;
    for (const QColor& background : backgrounds)
        worst = std::min(worst, contrastRatio(colour, background));
    return worst;
}

// Sets its tab bar's style sheet afresh whenever the palette changes.
class HotTracker : public QObject
{
public:
    explicit HotTracker(QTabBar* tabs) : QObject(tabs), m_tabs(tabs)
    {
        tabs->setAttribute(Qt::WA_Hover);
        tabs->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange)
            apply();
        return false;
    }

private:
    void apply()
    {
        // The application's palette: the tab bar's own carries what the style sheet set.
        const QString sheet = QStringLiteral("QTabBar::tab:hover { color: %1; }")
                                  .arg(hotTrackColour(QApplication::palette(m_tabs)).name());
        // Setting it changes the palette again.
        if (sheet != m_tabs->styleSheet())
            m_tabs->setStyleSheet(sheet);
    }

    QTabBar* m_tabs;
};

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QList<QColor>& backgrounds, double minimum)
{
    if (worstContrast(wanted, backgrounds) >= minimum)
        return wanted;
    // Lighter or darker in steps, keeping hue and saturation; the smaller change wins.
    const QColor hsl = wanted.toHsl();
    for (int step = 1; step <= 255; ++step) {
        for (const int sign : {1, -1}) {
            const int lightness = hsl.lightness() + sign * step;
            if (lightness < 0 || lightness > 255)
                continue;
            const QColor candidate =
                QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness).toRgb();
            if (worstContrast(candidate, backgrounds) >= minimum)
                return candidate;
        }
    }
    const QColor black(Qt::black), white(Qt::white);
    return worstContrast(black, backgrounds) >= worstContrast(white, backgrounds) ? black : white;
}

QColor hotTrackColour(const QPalette& palette)
{
    // A tab is drawn in the colour of buttons, or of the window when selected; styles shade it,
    // and lighten it under the mouse (Fusion by a quarter).
    QList<QColor> tabs;
    for (const auto role : {QPalette::Button, QPalette::Window}) {
        const QColor colour = palette.color(QPalette::Active, role);
        tabs << colour << colour.lighter(140) << colour.darker(115);
    }
    return readableOn(palette.color(QPalette::Active, QPalette::Highlight), tabs);
}

void setHotTracking(QTabBar* tabs)
{
    new HotTracker(tabs);
}

} // namespace platform
