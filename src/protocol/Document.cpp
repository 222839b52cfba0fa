// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Document.h"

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
    m_entries.reserve(static_cast<std::size_t>(paragraphs));
    m_text.reserve(characters);
}

void Document::addLine(QStringView text)
{
    m_entries.push_back({m_text.size(), text.size(), m_pending, m_paragraph});
    m_text.append(text);
    m_text.append(QLatin1Char('\n'));
    m_pending = {};
}

void Document::addRowLine(QStringView text)
{
    addLine(text);
    m_entries.back().row = true;
}

Document::Paragraph Document::paragraph(qsizetype index) const
{
    const Entry& entry = m_entries.at(static_cast<std::size_t>(index));
    return {QStringView(m_text).mid(entry.start, entry.length), entry.format, entry.paragraphFormat,
            entry.row};
}

} // namespace protocol
