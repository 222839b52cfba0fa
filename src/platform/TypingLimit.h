// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QLineEdit;

namespace platform
{

// Limits what the user can type or paste into the edit to `limit` characters: a paste that
// would pass the limit inserts its first characters that fit beside the text that stays.
// Unlike QLineEdit::setMaxLength, text set by code or picked from a list is never cut; it can
// be shortened, and replaced by at most `limit` characters. 0 lifts the limit.
void setTypingLimit(QLineEdit* edit, int limit);
int typingLimit(const QLineEdit* edit);

} // namespace platform
