// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>

// A QCheckBox under its own class name, adding no members.
class TFlatCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit TFlatCheckBox(QWidget* parent = nullptr);
};
