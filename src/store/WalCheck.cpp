// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/WalCheck.h"

#include <cstdint>
#include <QFile>
#include <QtEndian>

namespace store
{

namespace
{

constexpr qint64 kHeaderSize = 32;
constexpr qint64 kFrameHeaderSize = 24;
constexpr std::uint32_t kMagicLittle = 0x377f0682;
constexpr std::uint32_t kMagicBig = 0x377f0683;

std::uint32_t bigEndian(const uchar* p)
{
    return qFromBigEndian<std::uint32_t>(p);
}

// SQLite's running checksum over 8-byte steps, with words in the byte order the magic names.
void checksum(const uchar* data, qint64 size, bool bigWords, std::uint32_t& s0, std::uint32_t& s1)
{
    for (qint64 i = 0; i + 8 <= size; i += 8) {
        const std::uint32_t x0 =
            bigWords ? bigEndian(data + i) : qFromLittleEndian<std::uint32_t>(data + i);
        const std::uint32_t x1 =
            bigWords ? bigEndian(data + i + 4) : qFromLittleEndian<std::uint32_t>(data + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

} // namespace

bool isWalWhole(const QString& walPath)
{
    QFile file(walPath);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // SQLite truncates or resets the log after a checkpoint; an empty one holds nothing.
    if (size == 0)
        return true;
    if (size < kHeaderSize)
        return false;
    const uchar* map = file.map(0, size);
    if (!map)
        return false;

    const std::uint32_t magic = bigEndian(map);
    if (magic != kMagicLittle && magic != kMagicBig)
        return false;
    const bool bigWords = magic == kMagicBig;
    const std::uint32_t pageSize = bigEndian(map + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return false;
    std::uint32_t s0 = 0;
    std::uint32_t s1 = 0;
    checksum(map, 24, bigWords, s0, s1);
    if (s0 != bigEndian(map + 24) || s1 != bigEndian(map + 28))
        return false;
    const std::uint32_t salt1 = bigEndian(map + 16);
    const std::uint32_t salt2 = bigEndian(map + 20);

    const qint64 frameSize = kFrameHeaderSize + pageSize;
    const qint64 frames = (size - kHeaderSize) / frameSize;
    qint64 frame = 0;
    for (; frame < frames; ++frame) {
        const uchar* header = map + kHeaderSize + frame * frameSize;
        if (bigEndian(header + 8) != salt1 || bigEndian(header + 12) != salt2)
            break;
        checksum(header, 8, bigWords, s0, s1);
        checksum(header + kFrameHeaderSize, pageSize, bigWords, s0, s1);
        if (s0 != bigEndian(header + 16) || s1 != bigEndian(header + 20))
            break;
    }
    // SQLite takes the frames up to the last commit before the break and nothing after it.
    // Behind the break, frames of this generation are those of a commit that never finished:
    // its frames reach the disk in any order until its sync returns, so any of them may be
    // there, its commit frame too, and the record is what SQLite reads. Only once a commit has
    // returned does the program write again; a commit frame followed by any further frame of
    // the generation had returned, and SQLite would drop what it committed: that is damage.
    bool commitBehind = false;
    for (qint64 later = frame; later < frames; ++later) {
        const uchar* header = map + kHeaderSize + later * frameSize;
        if (bigEndian(header + 8) != salt1 || bigEndian(header + 12) != salt2)
            continue;
        if (commitBehind)
            return false;
        commitBehind = bigEndian(header + 4) != 0;
    }
    return true;
}

} // namespace store
