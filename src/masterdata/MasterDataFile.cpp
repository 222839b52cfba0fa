// SPDX-License-Identifier: GPL-3.0-or-later
#include "masterdata/MasterDataFile.h"

#include "journal/Error.h"
#include "masterdata/LineReader.h"

#include <QFile>
#include <QFileInfo>

namespace masterdata
{

namespace
{

// The entries the file gives, counted before any of them is made: one per line end, and one
// for text after the last; an upper bound, as a NUL ends the text early.
qint64 countLines(const QByteArray& bytes)
{
    qint64 lines = 0;
    const qsizetype size = bytes.size();
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\n' || (c == '\r' && (i + 1 == size || bytes[i + 1] != '\n'))) {
            ++lines;
            lineStart = i + 1;
        }
    }
    return lineStart < size ? lines + 1 : lines;
}

} // namespace

QStringList readMasterDataFile(const QDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    const QFileInfo info(path);
    if (!info.exists())
        throw journal::Error(path + QStringLiteral(": no such file"));
    // Opening a FIFO for reading would wait for a writer: only plain files are read.
    if (!info.isFile())
        throw journal::Error(path + QStringLiteral(": not a regular file"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw journal::Error(path + QStringLiteral(": ") + file.errorString());
    if (file.size() > kMaxFileSize)
        throw journal::Error(path + QStringLiteral(": file too large"));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw journal::Error(path + QStringLiteral(": ") + file.errorString());
    if (countLines(bytes) > kMaxEntries)
        throw journal::Error(path + QStringLiteral(": too many entries"));
    return readEntries(bytes);
}

} // namespace masterdata
