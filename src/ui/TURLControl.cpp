// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TURLControl.h"

#include "ui/URLComps.h"

#include <QMouseEvent>

TURLControl::TURLControl(QWidget* parent) : QLabel(parent) {}

void TURLControl::Click()
{
    ui::openAddress(m_url);
}

void TURLControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void TURLControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // A click is a press and a release on the control; dragging off it cancels.
    const bool click = m_pressed && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        Click();
}
