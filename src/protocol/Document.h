// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QString>
#include <QStringView>
#include <vector>

namespace protocol
{

// The four parts of a character style; a style request sets all of them at once.
struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    bool operator==(const FontStyle&) const = default;
};

// The base font of the protocol.
inline constexpr const char* kFontFamily = "Courier New";
inline constexpr int kBaseSize = 10;

struct CharFormat {
    FontStyle style;
    int pointSize = kBaseSize;

    bool operator==(const CharFormat&) const = default;
};

enum class Alignment { Left, Centre };

struct ParagraphFormat {
    Alignment alignment = Alignment::Left;
    // Second and further lines of a wrapped paragraph start this many points right of the first.
    int hangingIndent = 0;

    bool operator==(const ParagraphFormat&) const = default;
};

// The protocol document: paragraphs built by format requests at an insertion point at the end,
// followed by whole lines. All text lives in one buffer, each paragraph followed by its break,
// so a protocol of 100,000 rows is one allocation and not 100,000.
//
// A character request (style, size) lasts for the next added line only; after it the insertion
// point is back at the base format. The build sequence repeats its requests before every line
// that needs them, so each one takes effect exactly where it stands and nothing leaks into the
// radio log rows. A paragraph request (alignment, indent) lasts until the next one: a new
// paragraph takes over the format of the one it was split from.
class Document
{
public:
    // One added line. Its characters share one format: requests only come between lines. The
    // text stays valid until the document changes.
    struct Paragraph {
        QStringView text;
        CharFormat format;
        ParagraphFormat paragraphFormat;
        // The first `struck` characters are struck out besides: a corrected row stays legible,
        // and what follows it on the line says what corrects it.
        qsizetype struck = 0;
        // One of the radio log's rows, which the seal covers.
        bool row = false;
    };

    // Every added line goes to the sink as it is added, and the document keeps none: for an
    // output that writes the protocol as it is built, whatever its length.
    using LineSink = std::function<void(const Paragraph&)>;

    Document() = default;
    explicit Document(LineSink sink) : m_sink(std::move(sink)) {}

    void clear();
    void reserve(qsizetype paragraphs, qsizetype characters);

    void setStyle(const FontStyle& style) { m_pending.style = style; }
    void setSize(int points) { m_pending.pointSize = points; }
    void setAlignment(Alignment alignment) { m_paragraph.alignment = alignment; }
    void setHangingIndent(int points) { m_paragraph.hangingIndent = points; }

    // Adds the text followed by a paragraph break.
    void addLine(QStringView text);
    // The same, with the first `struck` characters struck out.
    void addLine(QStringView text, qsizetype struck);
    // Adds a line that is one of the radio log's rows, the first `struck` characters struck out.
    void addRowLine(QStringView text, qsizetype struck = 0);

    qsizetype paragraphCount() const { return static_cast<qsizetype>(m_entries.size()); }
    Paragraph paragraph(qsizetype index) const;
    // Every line followed by a line break.
    const QString& text() const { return m_text; }

    bool operator==(const Document& other) const
    {
        return m_text == other.m_text && m_entries == other.m_entries &&
               m_pending == other.m_pending && m_paragraph == other.m_paragraph;
    }

private:
    struct Entry {
        qsizetype start;
        qsizetype length;
        CharFormat format;
        ParagraphFormat paragraphFormat;
        qsizetype struck = 0;
        bool row = false;

        bool operator==(const Entry&) const = default;
    };

    QString m_text;
    std::vector<Entry> m_entries;
    CharFormat m_pending;
    ParagraphFormat m_paragraph;
    LineSink m_sink;

    void add(QStringView text, qsizetype struck, bool row);
};

} // namespace protocol
