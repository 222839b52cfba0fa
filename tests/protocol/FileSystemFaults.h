#pragma once

#include <csignal>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <sys/fsuid.h>
#include <sys/resource.h>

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

// A read-only folder holding one earlier file, inside a parent that everybody may enter.
inline QString readOnlyFolderHolding(const QString& parent, const QString& name,
                                     const QByteArray& bytes)
{
    const auto open = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(parent, open | QFile::WriteOwner);
    const QString folder = QDir(parent).filePath(QStringLiteral("schreibgeschützt"));
    QDir().mkpath(folder);
    writeFile(QDir(folder).filePath(name), bytes);
    QFile::setPermissions(folder, open);
    return folder;
}

} // namespace testing
