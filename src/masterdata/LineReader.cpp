// SPDX-License-Identifier: GPL-3.0-or-later
#include "masterdata/LineReader.h"

#include "journal/Windows1252.h"

namespace masterdata
{

namespace
{

constexpr bool isContinuation(unsigned char byte)
{
    // Continuation bytes have the bit pattern 10xxxxxx, that is 0x80 to 0xBF.
    return (byte & 0xC0) == 0x80;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p != end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        qsizetype length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // Leads 0x80 to 0xC1 (stray continuations and overlong two-byte forms) and 0xF5 and above
        // fall through to the rejection below.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // The narrowed range of the second byte rules out the bad forms. E0 needs A0 or more
            // (no overlong three-byte form), ED allows at most 9F (no surrogates), F0 needs 90 or
            // more (no overlong four-byte form), and F4 allows at most 8F (nothing above
            // U+10FFFF).
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length check comes before p[1] is read, so a sequence cut off at the end is rejected
        // without reading past it.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (qsizetype i = 2; i < length; ++i) {
            if (!isContinuation(p[i]))
                return false;
        }
        p += length;
    }
    return true;
}

QString fromWindows1252(QByteArrayView bytes)
{
    // Each byte maps to exactly one UTF-16 unit, so the string is sized up front and filled in
    // place.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = QChar(journal::fromWindows1252(byte));
    }
    return text;
}

} // namespace

QString decodeText(QByteArrayView bytes)
{
    // Cut at the NUL before the UTF-8 check, so bytes after it can neither be decoded nor make the
    // text count as invalid.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    // A file that is not strict UTF-8, such as "M\xFCller" with its lone FC lead byte, is read as
    // Windows-1252 and gives "Müller".
    if (!isValidUtf8(bytes))
        return fromWindows1252(bytes);
    // The byte-order mark is dropped only on the UTF-8 path. Under Windows-1252 those bytes stay
    // as three characters.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    return QString::fromUtf8(bytes);
}

QStringList splitEntries(QStringView text)
{
    QStringList entries;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        // "a\r\nb\n\nc" gives "a", "b", "" and "c". "a\n" gives only "a", because the empty rest
        // after the last line end adds nothing.
        entries.append(text.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        entries.append(text.sliced(start).toString());
    return entries;
}

QStringList readEntries(QByteArrayView bytes)
{
    return splitEntries(decodeText(bytes));
}

} // namespace masterdata
