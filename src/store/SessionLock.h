// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <QString>

namespace store
{

// An exclusive lock on a small file, held for as long as this object lives. The kernel drops it
// when the process dies however it dies, so a lock that can be taken tells that its former
// holder is gone.
class SessionLock
{
public:
    enum class Outcome { Acquired, HeldElsewhere, Failed };

    // Creates the file when missing. `error` receives the errno of a failure.
    static std::unique_ptr<SessionLock> acquire(const QString& path, Outcome& outcome, int& error);

    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    QString path() const { return m_path; }
    // Deletes the file while the lock is still held, so nobody takes a lock on a dead name; a
    // file that has taken its name meanwhile stays.
    void removeFile();
    // Whether the name still leads to the file this lock is on.
    bool isStillNamed() const;

private:
    SessionLock(const QString& path, int fd) : m_path(path), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
};

} // namespace store
