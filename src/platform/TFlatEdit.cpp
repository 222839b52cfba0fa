// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TFlatEdit.h"

#include <QPainter>
#include <QStyleOptionFrame>

TFlatEdit::TFlatEdit(QWidget* parent) : LineEdit(parent)
{
    // No style sheet: uic makes the pages without a parent, and a style sheet set then freezes
    // the application font into the edit instead of letting it take the window's.
    setFrame(false);
    // Room for the one-pixel border, so that an 81-pixel edit shows a whole 12-hour time.
    setTextMargins(1, 1, 1, 1);
}

void TFlatEdit::initStyleOption(QStyleOptionFrame* option) const
{
    LineEdit::initStyleOption(option);
    option->palette.setBrush(QPalette::Base, option->palette.button());
}

void TFlatEdit::paintEvent(QPaintEvent* event)
{
    LineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
