#include "masterdata/MasterDataFile.h"

#include "journal/Error.h"
#include "masterdata/LineReader.h"

#include <QFile>
#include <QFileInfo>

namespace masterdata
{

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
    return readEntries(bytes);
}

} // namespace masterdata
