// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/LineEdit.h"

// A one-line edit with a flat frame in the colour of button faces. It uses the font of its
// window like every other control.
class TFlatEdit : public LineEdit
{
    Q_OBJECT

public:
    explicit TFlatEdit(QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionFrame* option) const override;
    void paintEvent(QPaintEvent* event) override;
};
