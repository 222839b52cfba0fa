// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SeatNotice.h"

namespace ui
{

SeatNotice::SeatNotice(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("seatNotice"));
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setMargin(6);
    setAccessibleName(QStringLiteral("Gemeinsamer Einsatz"));
    hide();
    // The timer runs once per notice, and its timeout hides the banner only while the seat is
    // joined; a notice told while not joined outlives its timer and stays shown.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDurationMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_joined)
            hide();
    });
}

void SeatNotice::tell(const QString& text)
{
    setText(text);
    setAccessibleDescription(text);
    // Painted before showing, so the banner appears at once in the colour of the current joined
    // state.
    paint();
    show();
    m_timer.start();
}

void SeatNotice::setJoined(bool joined)
{
    m_joined = joined;
    paint();
    // Rejoining starts a full countdown for a notice still shown; a countdown already running is
    // left as it is.
    if (joined && isVisible() && !m_timer.isActive())
        m_timer.start();
}

void SeatNotice::paint()
{
    // White on a dark colour reads the same in light and dark desktop palettes.
    QPalette palette = this->palette();
    // One background colour while joined, another while not; the text is white on both.
    palette.setColor(QPalette::Window,
                     m_joined ? QColor(0x1e, 0x4f, 0x7a) : QColor(0x8a, 0x4b, 0x00));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
}

} // namespace ui
