// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ListScrollBar.h"

#include <QPaintEvent>
#include <QStyleOptionSlider>

ListScrollBar::ListScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

// A range change is passed over only while the last paint of the whole bar shows the look the bar
// has now. Look holds no range values, so a longer list whose slider stays put repaints nothing,
// and every other change goes to QScrollBar.
void ListScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderRangeChange && m_painted && *m_painted == look())
        return; // what is on screen is what a repaint would draw
    QScrollBar::sliderChange(change);
}

void ListScrollBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    // Only a paint that covers the whole bar records its look. A partial paint clears it, so no
    // range change is skipped until the whole bar has been painted again.
    if (event->region().contains(rect()))
        m_painted = look();
    else
        m_painted.reset();
}

ListScrollBar::Look ListScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.size = size();
    look.slider =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.state = option.state;
    look.active = option.activeSubControls;
    // The range enters the look only through these three flags, so a bar that gains or loses its
    // range, or reaches an end, still repaints.
    look.rangeless = option.minimum == option.maximum;
    look.atMinimum = option.sliderPosition == option.minimum;
    look.atMaximum = option.sliderPosition == option.maximum;
    return look;
}
