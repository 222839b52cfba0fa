// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_Unit2.h"

#include <QDialog>

// The info dialog: program, version, a hint on the master data and the maker's links. Shown at
// start and from "&Info"; closing it only hides it.
class Tinfo : public QDialog
{
    Q_OBJECT

public:
    explicit Tinfo(QWidget* parent = nullptr);

    Ui::Tinfo ui;

    void xpButton1Click();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
