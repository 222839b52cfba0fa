// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TRichEdit.h"

TRichEdit::TRichEdit(QWidget* parent) : QWidget(parent)
{
    // Hidden from construction on; the setVisible override keeps it hidden.
    QWidget::setVisible(false);
}

void TRichEdit::setVisible(bool)
{
    QWidget::setVisible(false);
}
