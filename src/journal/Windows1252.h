// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace journal
{

// Windows-1252 bytes 0x80 to 0x9F, where the code page differs from Latin-1. The five bytes it
// leaves undefined keep their Latin-1 code points (C1 controls), as Windows' own conversion
// does.
inline constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// The character of a Windows-1252 byte.
constexpr char16_t fromWindows1252(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte);
}

// The Windows-1252 byte of a character, or -1 for a character the code page does not define
// (the C1 controls included).
constexpr int toWindows1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i)
        if (kWindows1252High[i] == c && c >= 0x100)
            return static_cast<int>(0x80 + i);
    return -1;
}

} // namespace journal
