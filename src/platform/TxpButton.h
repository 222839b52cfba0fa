#pragma once

#include <QPushButton>

// A push button that the Tab key never reaches; its caption's accelerator clicks it.
class TxpButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TxpButton(QWidget* parent = nullptr);
};
