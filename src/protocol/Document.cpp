// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Document.h"

#include <algorithm>

namespace protocol
{

void Document::clear()
{
    m_text.clear();
    m_entries.clear();
    m_pending = {};
    m_paragraph = {};
}

void Document::reserve(qsizetype paragraphs, qsizetype characters)
{
    // A document with a sink keeps no text, so reserving would only waste memory.
    if (m_sink)
        return;
    m_entries.reserve(static_cast<std::size_t>(paragraphs));
    m_text.reserve(characters);
}

void Document::addLine(QStringView text)
{
    add(text, 0, false);
}

void Document::addLine(QStringView text, qsizetype struck)
{
    add(text, struck, false);
}

void Document::addRowLine(QStringView text, qsizetype struck)
{
    add(text, struck, true);
}

void Document::add(QStringView text, qsizetype struck, bool row)
{
    // Keeps paragraph() within the line: struck 9 on a 5-character line becomes 5, and -1 becomes
    // 0.
    struck = std::clamp<qsizetype>(struck, 0, text.size());
    if (m_sink) {
        m_sink({text, m_pending, m_paragraph, struck, row});
        m_pending = {};
        return;
    }
    // start is taken before appending, so each entry points at its own text in the shared buffer;
    // length leaves out the break that follows.
    m_entries.push_back({m_text.size(), text.size(), m_pending, m_paragraph, struck, row});
    m_text.append(text);
    m_text.append(QLatin1Char('\n'));
    m_pending = {};
}

Document::Paragraph Document::paragraph(qsizetype index) const
{
    // at() throws for an index out of range; with a sink there are no entries at all.
    const Entry& entry = m_entries.at(static_cast<std::size_t>(index));
    return {QStringView(m_text).mid(entry.start, entry.length), entry.format, entry.paragraphFormat,
            entry.struck, entry.row};
}

} // namespace protocol
