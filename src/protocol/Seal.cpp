// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Seal.h"

#include "protocol/Document.h"
#include "protocol/ProtocolBuilder.h"

#include <QList>
#include <QStringEncoder>
#include <sodium.h>

namespace protocol
{

namespace
{

// The domain text starts every chain as the first input hashed and opens the signed message; the
// marker is the first of the six fields of a seal's text.
const QByteArray kDomain = QByteArrayLiteral("Sprechkladde-Siegel 1\n");
const QString kMarker = QStringLiteral("Sprechkladde-Siegel-1");

// Writes the lowest `bytes` bytes of the value, most significant first; higher bits are dropped.
// With 0x01020304 and 4 bytes the output is 01 02 03 04.
void putBigEndian(unsigned char* out, quint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

// Reads `count` bytes as one big-endian number, the reverse of putBigEndian; more than 8 would
// shift the first bytes out.
quint64 firstBits(const unsigned char* bytes, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The function-local static runs sodium_init once, on first use, for every caller.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

// A blank is written only before the next visible character and only once one has been written, so
// leading and trailing white space vanish and inner runs shrink to one blank: "  a \t b  " appends
// "a b".
void appendCanonicalRow(QString& out, QStringView printedLine)
{
    bool blank = false;
    bool begun = false;
    for (const QChar c : printedLine) {
        if (c.isSpace()) {
            blank = begun;
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        begun = true;
        out += c;
    }
}

QString canonicalRow(QStringView printedLine)
{
    QString row;
    row.reserve(printedLine.size());
    appendCanonicalRow(row, printedLine);
    return row;
}

// The digest starts as the unkeyed hash of the domain text, and its code is stored as
// codeAfter(0); that is why count() subtracts one.
RunningHash::RunningHash()
{
    sodiumReady();
    crypto_generichash(m_digest.data(), m_digest.size(),
                       reinterpret_cast<const unsigned char*>(kDomain.constData()),
                       static_cast<unsigned long long>(kDomain.size()), nullptr, 0);
    m_codes.push_back(firstBits(m_digest.data(), 8));
}

void RunningHash::add(QStringView printedLine)
{
    m_digest = next(printedLine);
    m_codes.push_back(firstBits(m_digest.data(), 8));
}

quint64 RunningHash::codeWith(QStringView printedLine) const
{
    return firstBits(next(printedLine).data(), 8);
}

// Each step hashes the previous digest, the row's UTF-8 length as 4 big-endian bytes, then the
// row's bytes; the length keeps the boundary between rows from shifting without changing the hash.
// resize(0) keeps the buffers' capacity for the next row.
Digest RunningHash::next(QStringView printedLine) const
{
    // Reused from row to row: a protocol of 100,000 rows must not make 300,000 strings.
    thread_local QString canonical;
    thread_local QByteArray row;
    thread_local QStringEncoder utf8(QStringEncoder::Utf8);
    canonical.resize(0);
    appendCanonicalRow(canonical, printedLine);
    // requiredSpace gives an upper bound; the second resize cuts the buffer to the bytes the
    // encoder actually wrote.
    row.resize(utf8.requiredSpace(canonical.size()));
    row.resize(utf8.appendToBuffer(row.data(), canonical) - row.data());
    unsigned char length[4];
    putBigEndian(length, static_cast<quint64>(row.size()), 4);
    Digest digest;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    crypto_generichash_update(&state, m_digest.data(), m_digest.size());
    crypto_generichash_update(&state, length, sizeof length);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(row.constData()),
                              static_cast<unsigned long long>(row.size()));
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

// Sixteen hex digits, zero-padded and upper case, in groups of four: 0x1A2B3C4D5E6F7A8B gives
// "1A2B-3C4D-5E6F-7A8B".
QString formatCode(quint64 code)
{
    const QString hex = QStringLiteral("%1").arg(code, 16, 16, QLatin1Char('0')).toUpper();
    return hex.mid(0, 4) + u'-' + hex.mid(4, 4) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4);
}

// Dashes and blanks are removed wherever they stand, so "1a2b 3c4d-5e6f7a8b" is read as well;
// exactly 16 digits must remain, and a non-hex digit makes toULongLong fail.
std::optional<quint64> parseCode(QStringView text)
{
    QString hex = text.trimmed().toString();
    hex.remove(u'-');
    hex.remove(u' ');
    if (hex.size() != 16)
        return std::nullopt;
    bool ok = false;
    const quint64 code = hex.toULongLong(&ok, 16);
    return ok ? std::optional(code) : std::nullopt;
}

QString fingerprint(const QByteArray& publicKey)
{
    sodiumReady();
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(publicKey.data()),
                       static_cast<unsigned long long>(publicKey.size()), nullptr, 0);
    return formatCode(firstBits(hash, 8));
}

// Rows count from 1, so row 1 reads bytes 0 to 3; the caller keeps row within 1 and tags.size() /
// 4.
quint32 tagAt(const QByteArray& tags, int row)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(tags.constData()) + 4 * (row - 1);
    return static_cast<quint32>(firstBits(bytes, 4));
}

// Each row keeps the top 32 bits of its 64-bit code; the start code of row 0 is not stored.
QByteArray tagsOf(const RunningHash& hash)
{
    QByteArray tags(4 * hash.count(), Qt::Uninitialized);
    for (int row = 1; row <= hash.count(); ++row)
        putBigEndian(reinterpret_cast<unsigned char*>(tags.data()) + 4 * (row - 1),
                     hash.codeAfter(row) >> 32, 4);
    return tags;
}

// The signed bytes are the domain text, the row count as 4 big-endian bytes, the final digest and
// a hash of all tags, so a changed tag also breaks the signature.
QByteArray Seal::message() const
{
    sodiumReady();
    unsigned char tagHash[32];
    crypto_generichash(tagHash, sizeof tagHash, reinterpret_cast<const unsigned char*>(tags.data()),
                       static_cast<unsigned long long>(tags.size()), nullptr, 0);
    QByteArray message = kDomain;
    unsigned char count[4];
    putBigEndian(count, static_cast<quint64>(rows), 4);
    message.append(reinterpret_cast<const char*>(count), 4);
    message.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    message.append(reinterpret_cast<const char*>(tagHash), sizeof tagHash);
    return message;
}

bool Seal::signatureValid() const
{
    // Sizes are checked before libsodium, whose verify call reads fixed lengths from both buffers.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    const QByteArray signedPart = message();
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(signedPart.constData()),
               static_cast<unsigned long long>(signedPart.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

QString Seal::toText() const
{
    const QByteArray hash(reinterpret_cast<const char*>(digest.data()), digest.size());
    // An empty tag list is written as "-": its Base64 would be empty and fromText, which skips
    // empty parts, would then find only five fields.
    return kMarker + u' ' + QString::number(rows) + u' ' + QString::fromLatin1(hash.toHex()) +
           u' ' + QString::fromLatin1(publicKey.toBase64()) + u' ' +
           QString::fromLatin1(signature.toBase64()) + u' ' +
           QString::fromLatin1(tags.isEmpty() ? QByteArray("-") : tags.toBase64());
}

std::optional<Seal> Seal::fromText(QStringView text)
{
    // Skipping empty parts lets runs of blanks between fields pass.
    const QList<QStringView> parts = text.trimmed().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 6 || parts.at(0) != kMarker)
        return std::nullopt;
    Seal seal;
    bool ok = false;
    seal.rows = parts.at(1).toInt(&ok);
    if (!ok || seal.rows < 0)
        return std::nullopt;
    const QByteArray hash = QByteArray::fromHex(parts.at(2).toLatin1());
    if (hash.size() != int(seal.digest.size()))
        return std::nullopt;
    std::copy(hash.begin(), hash.end(), seal.digest.begin());
    const auto decode = [](QStringView part) {
        return QByteArray::fromBase64Encoding(part.toLatin1(),
                                              QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto key = decode(parts.at(3));
    const auto signature = decode(parts.at(4));
    if (!key || !signature)
        return std::nullopt;
    seal.publicKey = *key;
    seal.signature = *signature;
    if (parts.at(5) != u"-") {
        const auto tags = decode(parts.at(5));
        if (!tags)
            return std::nullopt;
        seal.tags = *tags;
    }
    // The tags must hold 4 bytes per row; for 0 rows only "-" passes.
    if (seal.tags.size() != 4 * qsizetype(seal.rows))
        return std::nullopt;
    return seal;
}

RunningHash runningHashOf(const Document& doc)
{
    RunningHash hash;
    for (qsizetype i = 0; i < doc.paragraphCount(); ++i) {
        const Document::Paragraph paragraph = doc.paragraph(i);
        // Only paragraphs marked as rows enter the hash; headings and other text do not change it.
        if (paragraph.row)
            hash.add(paragraph.text);
    }
    return hash;
}

RunningHash runningHashOf(const journal::Operation& operation)
{
    RunningHash hash;
    // Built as it is hashed: the protocol is never held whole.
    Document streamed([&hash](const Document::Paragraph& paragraph) {
        if (paragraph.row)
            hash.add(paragraph.text);
    });
    buildProtocol(operation, streamed);
    return hash;
}

} // namespace protocol
