// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TFlatCheckBox.h"

// Only passes the parent on; there is nothing else to set up.
TFlatCheckBox::TFlatCheckBox(QWidget* parent) : QCheckBox(parent) {}
