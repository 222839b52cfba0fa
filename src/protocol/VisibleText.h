// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QString>
#include <QStringView>

namespace protocol
{

// How every output (protocol file, printout, exports) writes a text of the record: characters
// that a reader would not see, or that would change how the line around them is shown (control
// characters such as NUL or a tab, the right-to-left override U+202E and the other format
// characters, line and paragraph separators, half a character, non-characters), are written as
// their code in brackets, "[U+202E]"; a "[" that begins "[U+" of the text itself is written
// "[U+005B]", so that every "[U+" of an output is such a code. A text without these characters
// and without "[U+" comes out exactly as it is. The record itself keeps them unchanged.
// doc/VisibleCharacters.md tells the rule for readers of the outputs.

// Whether the character with this code is written as its code.
bool isWrittenAsCode(char32_t code);

// Appends `text` as outputs write it.
void appendVisible(QString& out, QStringView text);
QString visible(QStringView text);

// The text an output's `visible` form came from; nothing for a "[U+" that is no code of the
// rule.
std::optional<QString> fromVisible(QStringView visible);

} // namespace protocol
