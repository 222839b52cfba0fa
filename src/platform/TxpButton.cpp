// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TxpButton.h"

#include <QKeyEvent>

TxpButton::TxpButton(QWidget* parent) : QPushButton(parent)
{
    // Click focus only: Tab skips the button, yet a mouse click focuses it.
    setFocusPolicy(Qt::ClickFocus);
    setAutoDefault(false);
}

void TxpButton::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is ignored, so holding Enter clicks once rather than repeatedly.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}
