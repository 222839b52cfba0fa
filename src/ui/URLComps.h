// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The link controls: a label and a picture that open their address when clicked.
#include "ui/TURLImage.h"
#include "ui/TURLLabel.h"

class QString;

namespace ui
{

// What both link controls do when clicked: hand the address unchanged to the desktop's opener.
// Nothing waits for it or looks at the outcome; an address that cannot be opened shows nothing.
void openAddress(const QString& url);

} // namespace ui
