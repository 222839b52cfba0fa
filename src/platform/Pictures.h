// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QString>

namespace platform
{

// A picture of the window descriptions, at its size in the window's own units. On a scaled
// screen it comes from the rendering with twice the pixels (name@2x.png) where there is one:
// Qt's own loading of a form's picture takes the plain file and would scale it up, blurred.
QPixmap picture(const QString& file);

} // namespace platform
