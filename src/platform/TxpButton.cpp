#include "platform/TxpButton.h"

TxpButton::TxpButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAutoDefault(false);
}
