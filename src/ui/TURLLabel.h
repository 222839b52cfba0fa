// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/TURLControl.h"

#include <QColor>

// A label that opens its URL when clicked, blue and underlined like a link.
class TURLLabel : public TURLControl
{
    Q_OBJECT

public:
    explicit TURLLabel(QWidget* parent = nullptr);

    // Blue where blue can be read on the background; on a dark desktop a blue light enough to be
    // read there (contrast at least 4.5 : 1).
    static QColor linkColour(const QColor& background);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followBackground();
};
