// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TURLImage.h"

// Adds nothing of its own; clicking comes from TURLControl.
TURLImage::TURLImage(QWidget* parent) : TURLControl(parent) {}
