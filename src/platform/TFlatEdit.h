#pragma once

#include <QLineEdit>

// A one-line edit with a flat frame in the colour of button faces.
class TFlatEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TFlatEdit(QWidget* parent = nullptr);
};
