// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Saving.h"

#include "journal/Error.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/RtfWriter.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace protocol
{

namespace
{

// Why the system refused, as a sentence for the operator.
QString reasonFor(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Der Datenträger ist voll");
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung, dort zu schreiben");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt");
    case ENOENT:
        return QStringLiteral("Der Ordner fehlt");
    case ENOTDIR:
        return QStringLiteral("Ein Teil des Pfades ist kein Ordner");
    case EISDIR:
        return QStringLiteral("Unter diesem Namen liegt ein Ordner");
    case ENAMETOOLONG:
        return QStringLiteral("Der Dateiname ist zu lang");
    case EFBIG:
        return QStringLiteral("Die Datei wird zu groß");
    case EIO:
        return QStringLiteral("Lese- oder Schreibfehler auf dem Datenträger");
    default:
        return QStringLiteral("Systemfehler %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// The described text stays whole as the first sentence; the reason follows it.
journal::Error failure(const QString& text, int error)
{
    if (error == 0)
        return journal::Error(text);
    return journal::Error(text + QStringLiteral(". ") + reasonFor(error));
}

journal::Error cannotCreate(const QString& fileName, int error)
{
    return failure(QStringLiteral("Datei %1 kann nicht erstellt werden").arg(fileName), error);
}

journal::Error streamFailed(int error)
{
    return failure(QStringLiteral("Das Speichern des Streams ist mißlungen"), error);
}

// Writes straight to a file descriptor and keeps the first error: every byte either reached the
// kernel or the write is known to have failed.
class DescriptorDevice : public QIODevice
{
public:
    explicit DescriptorDevice(int fd) : m_fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // The errno of the first failed write; 0 while none failed.
    int error() const { return m_error; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that takes nothing is a full disk that did not say so.
                if (m_error == 0)
                    m_error = n < 0 ? errno : ENOSPC;
                return -1;
            }
            done += n;
        }
        return done;
    }

private:
    int m_fd;
    int m_error = 0;
};

void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

const QByteArray kTemporaryPrefix = ".sprechkladde-";
constexpr int kTemporaryRandom = 6;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray randomName()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = kTemporaryPrefix;
    for (int i = 0; i < kTemporaryRandom; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof(letters)) - 1)];
    return name;
}

// Temporary files of ours that a killed save left in the folder. A save that runs holds a lock
// on its file, so only those nobody holds go.
void removeStaleTemporaries(const QByteArray& folder)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(kTemporaryPrefix) ||
            name.size() != kTemporaryPrefix.size() + kTemporaryRandom)
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat named {
        };
        if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::geteuid())
            continue;
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {
        };
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            sameFile(opened, named))
            ::unlink(path.constData());
        ::close(fd);
    }
    ::closedir(dir);
}

// The file the protocol is written into before it takes the target's name. Without a name
// while it is written (O_TMPFILE), so that a save killed midway leaves nothing in the folder;
// where the file system cannot do that, under a hidden name of ours, locked, so that the next
// save clears it if it is left. Removed unless the save got through.
struct TemporaryFile {
    QByteArray folder;
    QByteArray path;
    int fd = -1;
    bool renamed = false;

    // The errno of what failed.
    int error = 0;

    bool create()
    {
        fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return true;
        }
        error = errno;
        for (int attempt = 0; attempt < 8; ++attempt) {
            path = folder + '/' + kTemporaryPrefix + "XXXXXX";
            fd = ::mkostemp(path.data(), O_CLOEXEC);
            // Where the file system cannot make a nameless file, its own refusal says why.
            if (fd < 0) {
                if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
                    error = errno;
                break;
            }
            // Another save clearing stale files may have taken it before the lock.
            struct stat opened {
            };
            struct stat named {
            };
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                ::lstat(path.constData(), &named) == 0 && sameFile(opened, named))
                return true;
            ::close(fd);
            fd = -1;
        }
        path.clear();
        return false;
    }

    // Gives the written file a name beside the target, ready for the rename. Keeps `fd`.
    bool name()
    {
        if (!path.isEmpty())
            return true;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray candidate = folder + '/' + randomName();
            if (::linkat(fd, "", AT_FDCWD, candidate.constData(), AT_EMPTY_PATH) == 0 ||
                ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                path = candidate;
                return true;
            }
            error = errno;
            if (error != EEXIST)
                return false;
        }
        return false;
    }

    ~TemporaryFile()
    {
        if (!renamed && !path.isEmpty())
            ::unlink(path.constData());
        if (fd >= 0)
            ::close(fd);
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
    // Besides the control characters, those that steer how a reader sees the name: line and
    // paragraph separators, the marks of writing direction, invisible joiners; and halves of a
    // character that the file system cannot hold.
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        bool half = QChar::isSurrogate(c);
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            half = false;
            ++i;
        }
        const bool refused = half || QChar::category(c) == QChar::Other_Control ||
                             QChar::category(c) == QChar::Other_Format ||
                             QChar::category(c) == QChar::Separator_Line ||
                             QChar::category(c) == QChar::Separator_Paragraph;
        if (refused)
            throw journal::Error(QStringLiteral(
                "Der Dateiname enthält ein Steuerzeichen (etwa einen Zeilenumbruch oder einen "
                "Tabulator). Das Protokoll wurde nicht gespeichert."));
    }
}

namespace
{

// Saves whatever `write` puts into the device, replacing the file whole or not at all.
void saveWith(const QString& fileName, const std::function<bool(QIODevice&)>& write)
{
    checkFileName(fileName);
    if (fileName.isEmpty())
        throw cannotCreate(fileName, 0);
    if (QFileInfo(fileName).isDir())
        throw cannotCreate(fileName, EISDIR);
    // Like an editor: a link keeps pointing where it did, and its target gets the new content.
    const QFileInfo named(fileName);
    const QFileInfo target(named.isSymLink() ? named.symLinkTarget() : named.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());

    // The rename at the end would fail on a name the folder cannot hold only after the writing.
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (QFile::encodeName(target.fileName()).size() > (nameMax > 0 ? nameMax : NAME_MAX))
        throw cannotCreate(fileName, ENAMETOOLONG);

    removeStaleTemporaries(folder);
    TemporaryFile temporary;
    temporary.folder = folder;
    if (!temporary.create())
        throw cannotCreate(fileName, temporary.error);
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
    if (!write(device))
        throw streamFailed(device.error());
    // Only bytes on the disk count: a full disk may show itself at the sync.
    if (::fsync(temporary.fd) != 0)
        throw streamFailed(errno);
    if (!temporary.name())
        throw cannotCreate(fileName, temporary.error);
    if (::rename(temporary.path.constData(), targetPath.constData()) != 0)
        throw cannotCreate(fileName, errno);
    temporary.renamed = true;
    // The lock goes with the descriptor only now: until the rename the name was ours.
    const int closed = ::close(std::exchange(temporary.fd, -1)) == 0 ? 0 : errno;
    syncFolder(folder);
    if (closed != 0)
        throw streamFailed(closed);
}

// A file of the set, written under a hidden name beside its target.
struct StagedFile {
    QString fileName;
    QByteArray targetPath;
    TemporaryFile temporary;
    // The earlier file under a hidden name while the set is put in place.
    QByteArray backup;
    bool placed = false;
};

void stage(StagedFile& staged, const FileToSave& file)
{
    const QString& fileName = file.fileName;
    checkFileName(fileName);
    if (fileName.isEmpty())
        throw cannotCreate(fileName, 0);
    if (QFileInfo(fileName).isDir())
        throw cannotCreate(fileName, EISDIR);
    const QFileInfo named(fileName);
    const QFileInfo target(named.isSymLink() ? named.symLinkTarget() : named.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    staged.fileName = fileName;
    staged.targetPath = QFile::encodeName(target.absoluteFilePath());
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (QFile::encodeName(target.fileName()).size() > (nameMax > 0 ? nameMax : NAME_MAX))
        throw cannotCreate(fileName, ENAMETOOLONG);
    removeStaleTemporaries(folder);
    TemporaryFile& temporary = staged.temporary;
    temporary.folder = folder;
    if (!temporary.create())
        throw cannotCreate(fileName, temporary.error);
    struct stat earlier {
    };
    if (::stat(staged.targetPath.constData(), &earlier) == 0) {
        ::fchmod(temporary.fd, earlier.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(temporary.fd, 0666 & ~mask);
    }
    DescriptorDevice device(temporary.fd);
    if (!file.write(device))
        throw streamFailed(device.error());
    if (::fsync(temporary.fd) != 0)
        throw streamFailed(errno);
    if (!temporary.name())
        throw cannotCreate(fileName, temporary.error);
}

// Puts back what the set replaced, last first.
void restore(std::vector<StagedFile>& files)
{
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (!it->placed)
            continue;
        if (!it->backup.isEmpty())
            ::rename(it->backup.constData(), it->targetPath.constData());
        else
            ::unlink(it->targetPath.constData());
        it->backup.clear();
    }
}

} // namespace

void saveFileSet(const std::vector<FileToSave>& files)
{
    std::vector<StagedFile> staged(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        stage(staged[i], files[i]);
    for (StagedFile& file : staged) {
        // The earlier file keeps a second name until the whole set is in place.
        struct stat earlier {
        };
        if (::lstat(file.targetPath.constData(), &earlier) == 0) {
            for (int attempt = 0; attempt < 100 && file.backup.isEmpty(); ++attempt) {
                const QByteArray candidate = file.temporary.folder + '/' + randomName();
                if (::link(file.targetPath.constData(), candidate.constData()) == 0)
                    file.backup = candidate;
                else if (errno != EEXIST)
                    break;
            }
            if (file.backup.isEmpty()) {
                const int error = errno;
                restore(staged);
                throw cannotCreate(file.fileName, error);
            }
        }
        if (::rename(file.temporary.path.constData(), file.targetPath.constData()) != 0) {
            const int error = errno;
            if (!file.backup.isEmpty())
                ::unlink(file.backup.constData());
            file.backup.clear();
            restore(staged);
            throw cannotCreate(file.fileName, error);
        }
        file.temporary.renamed = true;
        file.placed = true;
    }
    int closed = 0;
    for (StagedFile& file : staged) {
        if (!file.backup.isEmpty())
            ::unlink(file.backup.constData());
        if (::close(std::exchange(file.temporary.fd, -1)) != 0 && closed == 0)
            closed = errno;
        syncFolder(file.temporary.folder);
    }
    if (closed != 0)
        throw streamFailed(closed);
}

namespace
{

QString archivePath(const QString& folder, const QDateTime& moment)
{
    if (!QDir().mkpath(folder))
        throw cannotCreate(folder, 0);
    const QString stem = QDir(folder).filePath(
        QStringLiteral("Protokoll-") + moment.toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    QString path = stem + QStringLiteral(".rtf");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + QStringLiteral("-%1.rtf").arg(n);
    return path;
}

} // namespace

void saveRtf(const Document& doc, const QString& fileName, const Seal* seal)
{
    saveWith(fileName, [&doc, seal](QIODevice& device) { return writeRtf(doc, device, seal); });
}

void saveProtocol(const journal::Operation& operation, const QString& fileName, const Seal* seal)
{
    saveWith(fileName, [&operation, seal](QIODevice& device) {
        RtfWriter writer(device, seal);
        bool written = true;
        Document streamed([&](const Document::Paragraph& paragraph) {
            written = written && writer.add(paragraph);
        });
        buildProtocol(operation, streamed);
        return written && writer.finish();
    });
}

QString saveIntoArchive(const Document& doc, const QString& folder, const QDateTime& moment)
{
    const QString path = archivePath(folder, moment);
    saveRtf(doc, path);
    return path;
}

QString saveIntoArchive(const journal::Operation& operation, const QString& folder,
                        const QDateTime& moment)
{
    const QString path = archivePath(folder, moment);
    saveProtocol(operation, path);
    return path;
}

} // namespace protocol
