// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

namespace journal
{
class Operation;
}

namespace protocol
{

// What a row contributes to the seal: its printed line with each run of white space as one
// blank, so that wrapping, pages and a word processor's re-save leave it as it is.
QString canonicalRow(QStringView printedLine);
void appendCanonicalRow(QString& out, QStringView printedLine);

using Digest = std::array<unsigned char, 32>;

// The hash over the rows, first to last, each step over the one before and the row; the first
// 64 bits after every row are kept, for the page footers and to find the first row that changed.
class RunningHash
{
public:
    RunningHash();

    void add(QStringView printedLine);
    // The first 64 bits the hash would have after adding the line; the hash stays as it is.
    quint64 codeWith(QStringView printedLine) const;

    int count() const { return static_cast<int>(m_codes.size()) - 1; }
    const Digest& digest() const { return m_digest; }
    // The first 64 bits of the hash after `rows` rows (0 for none at all).
    quint64 codeAfter(int rows) const { return m_codes.at(static_cast<std::size_t>(rows)); }

private:
    Digest next(QStringView printedLine) const;

    Digest m_digest;
    std::vector<quint64> m_codes;
};

// "1A2B-3C4D-5E6F-7A8B", as footers print codes and fingerprints.
QString formatCode(quint64 code);
std::optional<quint64> parseCode(QStringView text);

// The key's fingerprint: the first 64 bits of its hash, as a code.
QString fingerprint(const QByteArray& publicKey);

// A signature over the running hash of a protocol's rows, with the key that made it and, for
// each row, 32 bits of the hash after it, so that a check names the first row that no longer
// matches. One line of text without blanks inside its parts, ";", braces or backslashes: it
// goes unchanged into RTF properties, a CSV comment and a PDF attachment.
struct Seal {
    int rows = 0;
    Digest digest{};
    QByteArray publicKey;
    QByteArray signature;
    QByteArray tags; // 4 bytes a row

    // What the key signs.
    QByteArray message() const;
    bool signatureValid() const;

    QString toText() const;
    // Nothing when the text is no seal of ours.
    static std::optional<Seal> fromText(QStringView text);
};

// The 32 bits a seal keeps of the hash after row `row` (from 1).
quint32 tagAt(const QByteArray& tags, int row);
QByteArray tagsOf(const RunningHash& hash);

class Document;
// The running hash over the document's rows.
RunningHash runningHashOf(const Document& doc);
// The same over the operation's protocol, built as it is hashed.
RunningHash runningHashOf(const journal::Operation& operation);

} // namespace protocol
