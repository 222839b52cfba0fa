#include "platform/TFlatCheckBox.h"

TFlatCheckBox::TFlatCheckBox(QWidget* parent) : QCheckBox(parent) {}
