// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform
{

// The caption of plain message boxes and error boxes. Kept apart from Qt's application display
// name, which Qt would append to every window title.
void setApplicationTitle(const QString& title);
QString applicationTitle();

} // namespace platform
