// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Saving.h"

#include "journal/Error.h"
#include "protocol/RtfWriter.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace protocol
{

namespace
{

journal::Error cannotCreate(const QString& fileName)
{
    return journal::Error(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName));
}

const QString kStreamFailed = QStringLiteral("Das Speichern des Streams ist mißlungen");

// Writes straight to a file descriptor and keeps the first error: every byte either reached the
// kernel or the write is known to have failed.
class DescriptorDevice : public QIODevice
{
public:
    explicit DescriptorDevice(int fd) : m_fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            done += n;
        }
        return done;
    }

private:
    int m_fd;
};

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes the temporary file unless the save got through.
struct TemporaryFile {
    QByteArray path;
    int fd = -1;
    bool renamed = false;
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!renamed && !path.isEmpty())
            ::unlink(path.constData());
    }
};

} // namespace

QString withRtfSuffix(const QString& name)
{
    if (name.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        return name;
    return name + QLatin1String(".rtf");
}

void checkFileName(const QString& name)
{
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            throw journal::Error(QStringLiteral(
                "Der Dateiname enthält ein Steuerzeichen (etwa einen Zeilenumbruch oder einen "
                "Tabulator). Das Protokoll wurde nicht gespeichert."));
    }
}

void saveRtf(const Document& doc, const QString& fileName)
{
    checkFileName(fileName);
    if (fileName.isEmpty() || QFileInfo(fileName).isDir())
        throw cannotCreate(fileName);
    // Like an editor: a link keeps pointing where it did, and its target gets the new content.
    const QFileInfo named(fileName);
    const QFileInfo target(named.isSymLink() ? named.symLinkTarget() : named.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());

    // The rename at the end would fail on a name the folder cannot hold only after the writing.
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (QFile::encodeName(target.fileName()).size() > (nameMax > 0 ? nameMax : NAME_MAX))
        throw cannotCreate(fileName);

    TemporaryFile temporary;
    temporary.path = folder + "/.sprechkladde-XXXXXX";
    temporary.fd = ::mkostemp(temporary.path.data(), O_CLOEXEC);
    if (temporary.fd < 0) {
        temporary.path.clear();
        throw cannotCreate(fileName);
    }
    // The permissions an earlier file had, or those of a new file.
    struct stat earlier {
    };
    if (::stat(targetPath.constData(), &earlier) == 0) {
        ::fchmod(temporary.fd, earlier.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(temporary.fd, 0666 & ~mask);
    }

    DescriptorDevice device(temporary.fd);
    const bool written = writeRtf(doc, device);
    const int fd = std::exchange(temporary.fd, -1);
    // Only bytes on the disk count: a full disk may show itself at the sync or the close.
    const bool synced = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !synced || !closed)
        throw journal::Error(kStreamFailed);
    if (::rename(temporary.path.constData(), targetPath.constData()) != 0)
        throw cannotCreate(fileName);
    temporary.renamed = true;
    syncFolder(folder);
}

QString saveIntoArchive(const Document& doc, const QString& folder, const QDateTime& moment)
{
    if (!QDir().mkpath(folder))
        throw cannotCreate(folder);
    const QString stem = QDir(folder).filePath(
        QStringLiteral("Protokoll-") + moment.toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    QString path = stem + QStringLiteral(".rtf");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + QStringLiteral("-%1.rtf").arg(n);
    saveRtf(doc, path);
    return path;
}

} // namespace protocol
