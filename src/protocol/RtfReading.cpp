// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/RtfReading.h"

#include "journal/Windows1252.h"

#include <QSet>
#include <vector>

namespace protocol
{

namespace
{

// Where the text of a group goes: into the body's paragraphs, into the comment of the document
// properties, or nowhere.
enum class Target { Body, Comment, Nothing };

struct GroupState {
    Target target = Target::Body;
    int unicodeSkip = 1;
};

// Groups whose text is not part of the body.
bool isSkippedDestination(const QByteArray& word)
{
    static const QSet<QByteArray> skipped{
        "fonttbl", "colortbl",  "stylesheet", "info",       "pict",      "object",
        "header",  "headerl",   "headerr",    "headerf",    "footer",    "footerl",
        "footerr", "footerf",   "footnote",   "fldinst",    "listtable", "listoverridetable",
        "filetbl", "revtbl",    "listtext",   "pntext",     "pntxta",    "pntxtb",
        "rsidtbl", "generator", "xmlnstbl",   "annotation", "atnid",     "atnauthor",
        "author",  "operator",  "title",      "subject",    "keywords",  "company"};
    return skipped.contains(word);
}

class Reader
{
public:
    explicit Reader(const QByteArray& rtf) : m_rtf(rtf) {}

    std::optional<RtfContent> read()
    {
        // Only input that begins with "{\rtf" is read; anything else, even with leading blanks,
        // gives nothing.
        if (!m_rtf.startsWith("{\\rtf"))
            return std::nullopt;
        // The bottom entry is the outermost group, so its closing brace (stack size 1) ends the
        // reading and any bytes after it are ignored.
        std::vector<GroupState> stack{GroupState{}};
        GroupState state;
        int pendingSkip = 0;
        // Set by \* and cleared at every brace and after the next control word, so only the word
        // right after \* turns its group off.
        bool starred = false;
        const qsizetype n = m_rtf.size();
        qsizetype i = 0;
        while (i < n) {
            const char c = m_rtf.at(i);
            if (c == '{') {
                stack.push_back(state);
                starred = false;
                ++i;
                continue;
            }
            if (c == '}') {
                if (stack.size() <= 1)
                    break;
                state = stack.back();
                stack.pop_back();
                starred = false;
                ++i;
                continue;
            }
            // Raw line breaks in RTF are not text; only \par and a backslash before a line break
            // end a paragraph.
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            if (c != '\\') {
                put(state, pendingSkip,
                    QChar(journal::fromWindows1252(static_cast<unsigned char>(c))));
                ++i;
                continue;
            }
            // A control symbol or word.
            if (i + 1 >= n)
                break;
            const char next = m_rtf.at(i + 1);
            // \'hh is one Windows-1252 byte in two hex digits, e.g. \'e4 gives byte 0xE4; a pair
            // that is not hex reads as 0, and i always moves on by four.
            if (next == '\'') {
                const bool ok = i + 3 < n;
                const int byte = ok ? m_rtf.mid(i + 2, 2).toInt(nullptr, 16) : 0;
                put(state, pendingSkip,
                    QChar(journal::fromWindows1252(static_cast<unsigned char>(byte))));
                i += 4;
                continue;
            }
            if (next == '*') {
                starred = true;
                i += 2;
                continue;
            }
            // Control symbols: an escaped backslash or brace stands for itself, \~ for a no-break
            // space, \_ for a hyphen; any other symbol is dropped.
            if (!std::isalpha(static_cast<unsigned char>(next))) {
                i += 2;
                if (next == '\\' || next == '{' || next == '}')
                    put(state, pendingSkip, QChar(next));
                else if (next == '~')
                    put(state, pendingSkip, QChar(0xA0));
                else if (next == '_')
                    put(state, pendingSkip, QChar(u'-'));
                else if (next == '\n' || next == '\r')
                    endParagraph(state);
                continue;
            }
            // A control word is letters followed by an optional signed number: "\fs20 " gives fs
            // and 20. A '-' with no digits after it is no number and stays in the input as text.
            qsizetype end = i + 1;
            while (end < n && std::isalpha(static_cast<unsigned char>(m_rtf.at(end))))
                ++end;
            const QByteArray word = m_rtf.mid(i + 1, end - i - 1);
            qsizetype numberEnd = end;
            if (numberEnd < n && m_rtf.at(numberEnd) == '-')
                ++numberEnd;
            while (numberEnd < n && std::isdigit(static_cast<unsigned char>(m_rtf.at(numberEnd))))
                ++numberEnd;
            const bool hasNumber =
                numberEnd > end && !(numberEnd == end + 1 && m_rtf.at(end) == '-');
            const int number = hasNumber ? m_rtf.mid(end, numberEnd - end).toInt() : 0;
            i = hasNumber ? numberEnd : end;
            // One blank after a control word is its delimiter, not text.
            if (i < n && m_rtf.at(i) == ' ')
                ++i;
            control(state, pendingSkip, word, hasNumber, number, starred);
            starred = false;
        }
        // A last paragraph without a closing \par is still kept.
        if (!m_paragraph.isEmpty())
            m_content.paragraphs.append(m_paragraph);
        return m_content;
    }

private:
    void put(const GroupState& state, int& pendingSkip, QChar c)
    {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (state.target == Target::Body)
            m_paragraph += c;
        else if (state.target == Target::Comment)
            m_content.comment += c;
    }

    void endParagraph(const GroupState& state)
    {
        if (state.target != Target::Body)
            return;
        m_content.paragraphs.append(m_paragraph);
        m_paragraph.clear();
    }

    void control(GroupState& state, int& pendingSkip, const QByteArray& word, bool hasNumber,
                 int number, bool starred)
    {
        // Checked before the skipped destinations, so the \doccomm group inside the skipped \info
        // group still sets its own state to Comment and is read.
        if (word == "doccomm") {
            state.target = Target::Comment;
            return;
        }
        // Turns off only the current group's state, which lasts until its '}' and is inherited by
        // any group nested in it.
        if (starred || isSkippedDestination(word)) {
            state.target = Target::Nothing;
            return;
        }
        if (word == "par") {
            endParagraph(state);
        } else if (word == "line" || word == "page") {
            put(state, pendingSkip, QChar(u' '));
        } else if (word == "tab") {
            put(state, pendingSkip, QChar(u'\t'));
        } else if (word == "uc" && hasNumber) {
            state.unicodeSkip = number;
        } else if (word == "u" && hasNumber) {
            put(state, pendingSkip, QChar(static_cast<char16_t>(static_cast<int16_t>(number))));
            pendingSkip = state.unicodeSkip;
        } else if (word == "emdash") {
            put(state, pendingSkip, QChar(0x2014));
        } else if (word == "endash") {
            put(state, pendingSkip, QChar(0x2013));
        } else if (word == "lquote") {
            put(state, pendingSkip, QChar(0x2018));
        } else if (word == "rquote") {
            put(state, pendingSkip, QChar(0x2019));
        } else if (word == "ldblquote") {
            put(state, pendingSkip, QChar(0x201C));
        } else if (word == "rdblquote") {
            put(state, pendingSkip, QChar(0x201D));
        } else if (word == "bullet") {
            put(state, pendingSkip, QChar(0x2022));
        }
    }

    // Only a reference: the array must outlive the Reader, as it does for the single call in
    // readRtf.
    const QByteArray& m_rtf;
    RtfContent m_content;
    QString m_paragraph;
};

} // namespace

std::optional<RtfContent> readRtf(const QByteArray& rtf)
{
    return Reader(rtf).read();
}

} // namespace protocol
