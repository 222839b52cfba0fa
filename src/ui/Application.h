// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QApplication;

namespace ui
{

// What the program entry sets up before the first window: the application title, its name,
// version and menu entry, German texts for Qt's own dialogs, and fonts standing in for the
// Windows ones.
void setUpApplication(QApplication& app);

} // namespace ui
