// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QTimer>

namespace ui
{

// What the shared operation tells the operator (the server away, back again, a seat that
// stopped sharing), as a banner across the window. The operator types without looking at the
// screen: it takes no focus and no key, so nothing typed ever goes into it. A notice given
// while the seat is joined goes after a while; one given while it is not stays until it is.
class SeatNotice : public QLabel
{
    Q_OBJECT

public:
    explicit SeatNotice(QWidget* parent);

    void tell(const QString& text);
    // Whether the seat is joined: a notice of a seat that is not stays.
    void setJoined(bool joined);
    // How long a notice of a joined seat stays.
    void setDuration(int milliseconds) { m_timer.setInterval(milliseconds); }
    static constexpr int kDurationMs = 60000;

private:
    void paint();

    QTimer m_timer;
    bool m_joined = true;
};

} // namespace ui
