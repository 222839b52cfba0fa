// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/RtfWriter.h"

#include "journal/Windows1252.h"

#include <algorithm>
#include <array>
#include <QBuffer>
#include <QIODevice>

namespace protocol
{

namespace
{

constexpr qsizetype kChunk = 64 * 1024;
// Room behind a full chunk for what is put between two checks: a batch of characters, each
// escaped the longest way, and the control words around a paragraph.
constexpr qsizetype kLongestEscape = 9; // \u-12345?
constexpr qsizetype kBatch = 400;
constexpr qsizetype kControls = 128;
constexpr qsizetype kSlack = kBatch * kLongestEscape + kControls;

} // namespace

class RtfStream
{
public:
    explicit RtfStream(QIODevice& device) : m_device(device) {}

    void put(const char* text)
    {
        while (*text)
            m_buffer[m_used++] = *text++;
    }
    void put(char c) { m_buffer[m_used++] = c; }
    void putNumber(int n)
    {
        char digits[12];
        int count = 0;
        unsigned magnitude = n < 0 ? 0u - unsigned(n) : unsigned(n);
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (n < 0)
            put('-');
        while (count)
            put(digits[--count]);
    }

    bool flushWhenFull() { return m_used < kChunk || flush(); }

    void putText(QStringView text)
    {
        const char16_t* c = text.utf16();
        const char16_t* const end = c + text.size();
        while (c != end) {
            if (!flushWhenFull())
                return;
            // As many characters as surely fit, even if each needs the longest escape.
            const char16_t* const stop = c + std::min<qsizetype>(end - c, kBatch);
            for (; c != stop; ++c)
                putCharacter(c, end);
        }
    }

    bool flush()
    {
        if (m_failed)
            return false;
        if (m_used > 0 && m_device.write(m_buffer.data(), m_used) != m_used)
            m_failed = true;
        m_used = 0;
        return !m_failed;
    }

private:
    void putCharacter(const char16_t* c, const char16_t* end)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        const char16_t u = *c;
        if (u >= 0x20 && u < 0x7F && u != '\\' && u != '{' && u != '}') {
            m_buffer[m_used++] = static_cast<char>(u);
        } else if (u == '\\' || u == '{' || u == '}') {
            put('\\');
            put(static_cast<char>(u));
        } else if (u == '\t') {
            put("\\tab ");
        } else if (u == '\n' || u == 0x2028 || u == 0x2029) {
            put("\\line ");
        } else if (u == '\r') {
            if (c + 1 == end || c[1] != '\n')
                put("\\line ");
        } else if (const int byte = journal::toWindows1252(u); byte >= 0) {
            put("\\'");
            put(kHex[byte >> 4]);
            put(kHex[byte & 0xF]);
        } else {
            // RTF's \u takes a signed 16-bit number; surrogates go in one by one.
            put("\\u");
            putNumber(static_cast<int16_t>(u));
            put('?');
        }
    }

    QIODevice& m_device;
    std::array<char, kChunk + kSlack> m_buffer;
    qsizetype m_used = 0;
    bool m_failed = false;
};

namespace
{

void putParagraph(RtfStream& out, const Document::Paragraph& paragraph)
{
    // Every paragraph states its whole format, so a reader never depends on what came before.
    out.put("\\pard");
    if (paragraph.paragraphFormat.hangingIndent != 0) {
        const int twips = paragraph.paragraphFormat.hangingIndent * 20;
        out.put("\\li");
        out.putNumber(twips);
        out.put("\\fi");
        out.putNumber(-twips);
    }
    out.put(paragraph.paragraphFormat.alignment == Alignment::Centre ? "\\qc" : "\\ql");
    out.put("\\plain\\f0\\fs");
    out.putNumber(paragraph.format.pointSize * 2);
    const FontStyle& style = paragraph.format.style;
    if (style.bold)
        out.put("\\b");
    if (style.italic)
        out.put("\\i");
    if (style.underline)
        out.put("\\ul");
    if (style.strikeOut)
        out.put("\\strike");
    out.put(' ');
    if (paragraph.struck > 0 && !style.strikeOut) {
        out.put("\\strike ");
        out.putText(paragraph.text.first(paragraph.struck));
        out.put("\\strike0 ");
        out.putText(paragraph.text.sliced(paragraph.struck));
    } else {
        out.putText(paragraph.text);
    }
    out.put("\\par\n");
}

} // namespace

RtfWriter::RtfWriter(QIODevice& device, const Seal* seal)
    : m_out(std::make_unique<RtfStream>(device))
{
    RtfStream& out = *m_out;
    out.put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\\deflang1031\n{\\fonttbl{\\f0\\fmodern\\fprq1"
            "\\fcharset0 ");
    out.put(kFontFamily);
    out.put(";}}\n{\\*\\generator Sprechkladde;}\n");
    if (seal) {
        out.put("{\\info{\\doccomm ");
        out.putText(seal->toText());
        out.put("}}\n");
    }
    // A4 with margins narrow enough for the 92 columns of the rule at 10 pt. The foot keeps the
    // same narrow border below the page number and room above it, so the body never meets it.
    out.put("\\paperw11906\\paperh16838\\margl397\\margr397\\margt397\\margb964\n");
    out.put("\\viewkind4\\f0\\fs");
    out.putNumber(kBaseSize * 2);
    out.put('\n');
    out.put("\\sectd\\footery397\n");
    // "Seite x von y" on every page, filled in by the word processor. Each field's result is a
    // blank that only gives the number its font (an empty one takes the reader's default font);
    // a number of ours would be wrong on every page but one.
    out.put("{\\footer\\pard\\qc\\plain\\f0\\fs");
    out.putNumber(kBaseSize * 2);
    out.put(" Seite {\\field{\\*\\fldinst PAGE}{\\fldrslt  }} von {\\field{\\*\\fldinst NUMPAGES}"
            "{\\fldrslt  }}\\par}\n");
}

RtfWriter::~RtfWriter() = default;

bool RtfWriter::add(const Document::Paragraph& paragraph)
{
    if (m_failed)
        return false;
    putParagraph(*m_out, paragraph);
    m_failed = !m_out->flushWhenFull();
    return !m_failed;
}

bool RtfWriter::finish()
{
    if (m_failed)
        return false;
    m_out->put("}\n");
    m_failed = !m_out->flush();
    return !m_failed;
}

bool writeRtf(const Document& doc, QIODevice& device, const Seal* seal)
{
    RtfWriter writer(device, seal);
    for (qsizetype i = 0; i < doc.paragraphCount(); ++i) {
        if (!writer.add(doc.paragraph(i)))
            return false;
    }
    return writer.finish();
}

QByteArray toRtf(const Document& doc, const Seal* seal)
{
    QByteArray rtf;
    QBuffer buffer(&rtf);
    buffer.open(QIODevice::WriteOnly);
    writeRtf(doc, buffer, seal);
    return rtf;
}

} // namespace protocol
