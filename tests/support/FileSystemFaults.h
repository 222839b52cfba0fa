// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <csignal>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testing
{

// File access checked as an ordinary user: tests run as root, whom folder permissions do not
// stop. The file-system uid belongs to this thread alone and gives the rights back afterwards.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        setfsgid(kNobody);
        setfsuid(kNobody);
    }
    ~AsOrdinaryUser()
    {
        setfsuid(0);
        setfsgid(0);
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

    // Whether the folder really refuses a new file now.
    static bool refusesNewFiles(const QString& folder)
    {
        QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
        if (!probe.open(QIODevice::WriteOnly))
            return true;
        probe.remove();
        return false;
    }

private:
    static constexpr unsigned kNobody = 65534;
};

// Any file this process writes can grow to `bytes` only; a longer write fails as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

// A real small file system (tmpfs) of `bytes`, mounted for as long as this object lives. Needs
// the right to mount (root, as in CI); whyNot() tells why it is missing otherwise.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes)
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("mounting a small tmpfs needs root");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0,
                    options.constData()) != 0) {
            m_whyNot = QStringLiteral("cannot mount a tmpfs here: %1").arg(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Fills the disk with a file of its own until at most `leave` bytes are free.
    void fill(qint64 leave = 0) const
    {
        QFile filler(filePath(QStringLiteral(".füllung")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray block(leave > 0 ? 512 : 4096, 'x');
        while (free() > leave + block.size() && filler.write(block) == block.size()) {
        }
        if (leave == 0) {
            while (filler.write("x", 1) == 1) {
            }
        }
    }

    qint64 free() const
    {
        struct statvfs info {
        };
        if (::statvfs(QFile::encodeName(path()).constData(), &info) != 0)
            return 0;
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    }

    // What is in it besides the filler.
    QStringList entries() const
    {
        QStringList names = QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".füllung"));
        return names;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_whyNot;
};

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A read-only folder holding one earlier file, inside a parent that everybody may enter. It is
// made writable again when this object goes: without that right its owner, unless root, could
// not empty it, and the folder around it would stay behind.
class ReadOnlyFolder
{
public:
    ReadOnlyFolder(const QString& parent, const QString& name, const QByteArray& bytes)
        : m_path(QDir(parent).filePath(QStringLiteral("schreibgeschützt")))
    {
        QFile::setPermissions(parent, kOpen | QFile::WriteOwner);
        QDir().mkpath(m_path);
        writeFile(filePath(name), bytes);
        QFile::setPermissions(m_path, kOpen);
    }
    ~ReadOnlyFolder() { QFile::setPermissions(m_path, kOpen | QFile::WriteOwner); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return QDir(m_path).filePath(name); }

private:
    static constexpr auto kOpen = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QString m_path;
};

} // namespace testing
