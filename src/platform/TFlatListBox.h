// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListWidget>

// A flat list box; like the XP buttons it is not a tab stop.
class TFlatListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit TFlatListBox(QWidget* parent = nullptr);
};
