// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TFlatListBox.h"

TFlatListBox::TFlatListBox(QWidget* parent) : QListWidget(parent)
{
    // Click focus takes focus from the mouse but not from Tab.
    setFocusPolicy(Qt::ClickFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
}
