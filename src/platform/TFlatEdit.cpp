#include "platform/TFlatEdit.h"

TFlatEdit::TFlatEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setStyleSheet(QStringLiteral("TFlatEdit { border: 1px solid palette(mid); "
                                 "background: palette(button); padding: 0 2px; }"));
}
