#pragma once

class QLineEdit;

namespace platform
{

// Limits what the user can type into the edit to `limit` characters. Unlike
// QLineEdit::setMaxLength, text set by code or picked from a list is never cut; typing into
// such a longer text is refused while it would make it longer still. 0 lifts the limit.
void setTypingLimit(QLineEdit* edit, int limit);
int typingLimit(const QLineEdit* edit);

} // namespace platform
