// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/TURLControl.h"

// A label that opens its URL when clicked, blue and underlined like a link.
class TURLLabel : public TURLControl
{
    Q_OBJECT

public:
    explicit TURLLabel(QWidget* parent = nullptr);
};
