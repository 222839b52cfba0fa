// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/SessionLock.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store
{

std::unique_ptr<SessionLock> SessionLock::acquire(const QString& path, Outcome& outcome, int& error)
{
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Close-on-exec: a child started by the program must not keep the lock alive.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error = errno;
            outcome = Outcome::Failed;
            return nullptr;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            ::close(fd);
            outcome = error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
            return nullptr;
        }
        // The former holder may have deleted the file between our open and our lock: then the
        // lock is on a file nobody else will ever look at, so start over with the name.
        struct stat opened {
        };
        struct stat named {
        };
        if (::fstat(fd, &opened) == 0 && ::stat(native.constData(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            outcome = Outcome::Acquired;
            error = 0;
            return std::unique_ptr<SessionLock>(new SessionLock(path, fd));
        }
        ::close(fd);
    }
    error = EAGAIN;
    outcome = Outcome::Failed;
    return nullptr;
}

SessionLock::~SessionLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SessionLock::removeFile()
{
    if (isStillNamed())
        ::unlink(QFile::encodeName(m_path).constData());
}

bool SessionLock::isStillNamed() const
{
    struct stat held {
    };
    struct stat named {
    };
    return ::fstat(m_fd, &held) == 0 &&
           ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace store
