#include "ui/TURLImage.h"

TURLImage::TURLImage(QWidget* parent) : TURLControl(parent) {}
