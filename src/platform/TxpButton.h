// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

// A push button that the Tab key never reaches; its caption's accelerator clicks it. Once a
// mouse click has given it the focus, Enter clicks it too, as Space does.
class TxpButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TxpButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
