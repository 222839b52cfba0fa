// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/Command.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace shared
{

// The pieces of a joined log handed from the link's thread to the window's as they are read,
// so that the window applies one while the next is on its way. The reading waits while
// kAhead pieces wait to be applied: a log read faster than it is applied is never held whole.
class LogStream
{
public:
    static constexpr std::size_t kAhead = 2;

    void push(LogPiece piece)
    {
        {
            std::unique_lock lock(m_mutex);
            m_taken.wait(lock, [this] { return m_pieces.size() < kAhead; });
            m_pieces.push_back(std::move(piece));
        }
        m_ready.notify_one();
    }
    // Nothing more comes.
    void close()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_one();
    }
    // The next piece, waiting for it; nothing once closed and all taken.
    LogPiece next()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_closed || !m_pieces.empty(); });
        if (m_pieces.empty())
            return nullptr;
        LogPiece piece = std::move(m_pieces.front());
        m_pieces.pop_front();
        m_taken.notify_one();
        return piece;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_taken;
    std::deque<LogPiece> m_pieces;
    bool m_closed = false;
};

} // namespace shared
