// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TFlatEdit.h"

#include <limits>
#include <QPainter>
#include <QStyleOptionFrame>

TFlatEdit::TFlatEdit(QWidget* parent) : QLineEdit(parent)
{
    // No style sheet: uic makes the pages without a parent, and a style sheet set then freezes
    // the application font into the edit instead of letting it take the window's.
    setFrame(false);
    // Room for the one-pixel border, so that an 81-pixel edit shows a whole 12-hour time.
    setTextMargins(1, 1, 1, 1);
    // Texts are kept whole, however long: Qt's edit would cut them at 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
}

void TFlatEdit::initStyleOption(QStyleOptionFrame* option) const
{
    QLineEdit::initStyleOption(option);
    option->palette.setBrush(QPalette::Base, option->palette.button());
}

void TFlatEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
