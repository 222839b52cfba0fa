// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testing
{

// A named pipe where a print writes its PDF file. The print's writes stop once the pipe is
// full and go on only while it is drained: a test can act while a print surely runs, however
// fast the machine is.
class PrintPipe
{
public:
    PrintPipe()
    {
        const QByteArray path = QFile::encodeName(this->path());
        if (::mkfifo(path.constData(), 0600) == 0)
            m_fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~PrintPipe()
    {
        drain();
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PrintPipe(const PrintPipe&) = delete;
    PrintPipe& operator=(const PrintPipe&) = delete;

    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_dir.filePath(QStringLiteral("druck.pdf")); }

    // From now on everything written is read, until the writer closes the pipe.
    void drain()
    {
        if (m_fd < 0 || m_reader.joinable())
            return;
        m_reader = std::thread([this] { readAll(); });
    }
    // Whether the writer has been and closed the pipe again.
    bool isClosed() const { return m_closed; }
    // What was written, once the writer has closed the pipe.
    QByteArray bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    void readAll()
    {
        char buffer[65536];
        bool seenWriter = false;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                seenWriter = true;
                std::lock_guard lock(m_mutex);
                m_bytes.append(buffer, n);
            } else if (n == 0 && seenWriter) {
                break;
            } else if (n == 0) {
                // No writer yet: the pipe says so at once, without waiting. A pipe nobody
                // wrote into ends with the test.
                if (m_stop)
                    break;
                ::usleep(5000);
            } else if (errno == EAGAIN || errno == EINTR) {
                pollfd wanted{m_fd, POLLIN, 0};
                ::poll(&wanted, 1, 100);
            } else {
                break;
            }
        }
        m_closed = true;
    }

    QTemporaryDir m_dir;
    int m_fd = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    QByteArray m_bytes;
    std::atomic<bool> m_closed = false;
    std::atomic<bool> m_stop = false;
};

} // namespace testing
