// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QScrollBar>
#include <QStyle>

// The list view's vertical scroll bar. It repaints on a change of its range only when the change
// shows: a long log grows below the rows in view, and each entry changes the range without
// moving or resizing the slider. Repainting the bar for nothing cost a quarter of an entry.
class ListScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit ListScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws the bar from, the range aside.
    struct Look {
        QSize size;
        QRect slider;
        QStyle::State state;
        QStyle::SubControls active;
        bool rangeless = false;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    // The look of the last paint of the whole bar, while no paint of a part has followed it.
    std::optional<Look> m_painted;
};
