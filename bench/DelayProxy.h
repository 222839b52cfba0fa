// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <QString>
#include <thread>

namespace bench
{

// A TCP proxy on loopback in front of a server's TCP port, run on a thread of its own so that
// it keeps time while the benchmark's own thread waits. Every chunk it reads goes on `delay`
// after it came in, in each direction: a line that adds latency and keeps its throughput, as a
// long network does, rather than waiting for an answer before it takes the next chunk. Stalled,
// it keeps every connection open and forwards nothing: the network that goes silent while the
// kernel still acknowledges.
class DelayProxy
{
public:
    DelayProxy(std::uint16_t serverPort, std::chrono::milliseconds delay);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // Empty while it runs, else why it could not start.
    QString error() const { return m_error; }
    std::uint16_t port() const { return m_port; }

    // What comes in meanwhile waits; connections are still accepted.
    void stall();
    // Forwards again, what waited first.
    void pass();

private:
    void run();
    void wake();

    std::uint16_t m_serverPort;
    std::chrono::milliseconds m_delay;
    QString m_error;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    int m_wake = -1;
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace bench
