// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/WalCheck.h"

#include <cstdint>
#include <cstring>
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

// What a scan of the log finds: the frames SQLite reads, up to the first that fails.
struct Scan {
    bool readable = false;
    bool whole = false;
    const uchar* salts = nullptr;
    // Frames up to and including the last commit before the break.
    qint64 committedFrames = 0;
};

Scan scan(const uchar* map, qint64 size)
{
    Scan result;
    if (size < kHeaderSize)
        return result;
    const std::uint32_t magic = bigEndian(map);
    if (magic != kMagicLittle && magic != kMagicBig)
        return result;
    const bool bigWords = magic == kMagicBig;
    const std::uint32_t pageSize = bigEndian(map + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return result;
    std::uint32_t s0 = 0;
    std::uint32_t s1 = 0;
    checksum(map, 24, bigWords, s0, s1);
    if (s0 != bigEndian(map + 24) || s1 != bigEndian(map + 28))
        return result;
    result.readable = true;
    result.salts = map + 16;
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
        if (bigEndian(header + 4) != 0)
            result.committedFrames = frame + 1;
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
            return result;
        commitBehind = bigEndian(header + 4) != 0;
    }
    result.whole = true;
    return result;
}

// SQLite's shared index keeps its header twice, in the machine's byte order, with a checksum.
constexpr qint64 kIndexHeaderSize = 48;
constexpr qint64 kIndexCheckpointInfo = 2 * kIndexHeaderSize;
constexpr std::uint32_t kIndexVersion = 3007000;

std::uint32_t native(const uchar* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

struct IndexHeader {
    bool readable = false;
    std::uint32_t lastCommitFrame = 0;
    std::uint32_t copiedFrames = 0;
    QByteArray salts;
};

IndexHeader readIndex(const QString& shmPath)
{
    IndexHeader result;
    QFile file(shmPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.read(kIndexCheckpointInfo + 4);
    if (bytes.size() < kIndexCheckpointInfo + 4)
        return result;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (std::memcmp(p, p + kIndexHeaderSize, kIndexHeaderSize) != 0 || native(p) != kIndexVersion ||
        p[12] != 1)
        return result;
    std::uint32_t s0 = 0;
    std::uint32_t s1 = 0;
    for (qint64 i = 0; i < 40; i += 8) {
        s0 += native(p + i) + s1;
        s1 += native(p + i + 4) + s0;
    }
    if (s0 != native(p + 40) || s1 != native(p + 44))
        return result;
    result.readable = true;
    result.lastCommitFrame = native(p + 16);
    result.salts = bytes.mid(32, 8);
    result.copiedFrames = native(p + kIndexCheckpointInfo);
    return result;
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
    const uchar* map = file.map(0, size);
    return map && scan(map, size).whole;
}

bool isWalShorterThanItWas(const QString& walPath, const QString& shmPath)
{
    const IndexHeader index = readIndex(shmPath);
    if (!index.readable || index.lastCommitFrame <= index.copiedFrames)
        return false;
    QFile file(walPath);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const qint64 size = file.size();
    const uchar* map = size > 0 ? file.map(0, size) : nullptr;
    if (!map)
        return true;
    const Scan found = scan(map, size);
    return !found.readable ||
           std::memcmp(found.salts, index.salts.constData(), std::size_t(index.salts.size())) !=
               0 ||
           found.committedFrames < qint64(index.lastCommitFrame);
}

} // namespace store
