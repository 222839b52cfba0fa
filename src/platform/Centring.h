// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace platform
{

// Keeps a window, frame included, in the middle of its screen's available area each time it
// is shown. The window manager's frame is known only once the window is mapped: until then the
// frame of a window already on screen stands in for it, and the first exposure corrects it.
// With `firstShowingOnly`, later showings stay where the user left the window.
void centreOnScreen(QWidget* window, bool firstShowingOnly = false);

} // namespace platform
