// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/TURLControl.h"

// A picture that opens its URL when clicked.
class TURLImage : public TURLControl
{
    Q_OBJECT

public:
    explicit TURLImage(QWidget* parent = nullptr);
};
