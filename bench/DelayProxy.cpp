// SPDX-License-Identifier: GPL-3.0-or-later
#include "DelayProxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace bench
{

namespace
{

using Clock = std::chrono::steady_clock;

// Past this much waiting in one direction the proxy stops reading, as a full network would.
constexpr std::size_t kMaxQueued = 8 << 20;

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
QString systemError(const char* doing)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(doing),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Turns off Nagle's algorithm so that small chunks go out when due instead of waiting to be
// merged. A failure is ignored.
void setNoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Port 0 lets the kernel choose a free port; the constructor reads it back with getsockname.
sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// `due` is the arrival time plus the delay. `sent` counts bytes already passed on, so a partial
// send can resume where it stopped.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
};

// Bytes read from `from` are queued and written to `to`. `queued` is the byte total of the queue
// and is checked against kMaxQueued. `ended` marks end of stream on `from`.
struct Direction {
    int from;
    int to;
    std::deque<Chunk> queue;
    std::size_t queued = 0;
    bool ended = false;

    // Only the front needs checking: chunks are appended in arrival order with the same delay, so
    // their due times never decrease.
    bool due(Clock::time_point now) const { return !queue.empty() && queue.front().due <= now; }
};

// `up` carries client to server and `down` server to client. Each socket is the `from` of one
// direction and the `to` of the other, so closing up.from and down.from closes both.
struct Pair {
    Pair(int client, int server)
        : up{client, server, {}, 0, false}, down{server, client, {}, 0, false}
    {
    }
    Direction up;
    Direction down;
    bool closed = false;
};

// Reads what is there; false when the connection is gone.
bool readInto(Direction& d, std::chrono::milliseconds delay)
{
    // A single read takes at most 64 KiB, so no chunk is larger.
    char buffer[65536];
    const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
    if (n > 0) {
        d.queue.push_back({Clock::now() + delay, std::string(buffer, std::size_t(n)), 0});
        d.queued += std::size_t(n);
        return true;
    }
    // End of stream still counts as alive, so that what is queued is delivered before the pair
    // closes.
    if (n == 0) {
        d.ended = true;
        return true;
    }
    // Interrupted or would-block reads keep the pair; any other error closes it.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Writes what is due; false when the connection is gone.
bool writeDue(Direction& d)
{
    // A partial send returns with the rest of the chunk left at the front for the next POLLOUT.
    // `queued` shrinks only once a whole chunk has gone.
    while (d.due(Clock::now())) {
        Chunk& c = d.queue.front();
        const ssize_t n =
            ::send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += std::size_t(n);
        if (c.sent < c.bytes.size())
            return true;
        d.queued -= c.bytes.size();
        d.queue.pop_front();
    }
    return true;
}

} // namespace

DelayProxy::DelayProxy(std::uint16_t serverPort, std::chrono::milliseconds delay)
    : m_serverPort(serverPort), m_delay(delay)
{
    // The listener is non-blocking so that the accept loop in run() ends with EAGAIN instead of
    // blocking.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // On failure no thread starts, port() stays 0 and error() says why.
        m_error = systemError("the proxy cannot listen");
        return;
    }
    m_port = ntohs(address.sin_port);
    // The eventfd lets stall(), pass() and the destructor wake the thread out of ppoll.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        m_error = systemError("eventfd");
        return;
    }
    // The thread starts last, once both descriptors exist.
    m_thread = std::thread([this] { run(); });
}

DelayProxy::~DelayProxy()
{
    // m_stop is set before the wake, so the loop sees it after ppoll returns.
    m_stop = true;
    if (m_thread.joinable()) {
        wake();
        m_thread.join();
    }
    // The descriptors are closed only after the join, so the thread no longer polls them.
    if (m_wake >= 0)
        ::close(m_wake);
    if (m_listener >= 0)
        ::close(m_listener);
}

void DelayProxy::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
}

void DelayProxy::stall()
{
    m_stalled = true;
    wake();
}

void DelayProxy::pass()
{
    m_stalled = false;
    wake();
}

// Each pass rebuilds the poll set: the wake fd, the listener, then two entries per pair. `owners`
// runs parallel to `fds` and has null for the first two entries.
void DelayProxy::run()
{
    // A std::list keeps each Pair at a fixed address while others are added or erased, so the
    // pointers in `owners` stay valid.
    std::list<Pair> pairs;
    std::vector<pollfd> fds;
    std::vector<Pair*> owners;
    while (!m_stop) {
        // One snapshot of m_stalled serves the whole pass, so the events and the timeout agree.
        const bool stalled = m_stalled;
        const auto now = Clock::now();
        fds.assign({{m_wake, POLLIN, 0}, {m_listener, POLLIN, 0}});
        owners.assign(2, nullptr);
        auto timeout = Clock::duration::max();
        for (Pair& p : pairs) {
            // Each socket asks for POLLIN to fill its own direction. It asks for POLLOUT when the
            // opposite direction, whose `to` is this socket, has a chunk due.
            for (int fd : {p.up.from, p.down.from}) {
                const Direction& in = fd == p.up.from ? p.up : p.down;
                const Direction& out = fd == p.up.from ? p.down : p.up;
                short events = 0;
                // At 8 MiB queued, reading stops, and the data backs up in the kernel as on a full
                // network.
                if (!stalled && !in.ended && in.queued < kMaxQueued)
                    events |= POLLIN;
                if (!stalled && out.due(now))
                    events |= POLLOUT;
                fds.push_back({fd, events, 0});
                owners.push_back(&p);
            }
            // The wait ends at the earliest future due time. When stalled or when nothing is
            // queued, ppoll waits until it is woken or something arrives.
            for (const Direction* d : {&p.up, &p.down})
                if (!stalled && !d->queue.empty() && d->queue.front().due > now)
                    timeout = std::min(timeout, d->queue.front().due - now);
        }
        timespec wait{};
        timespec* waitFor = nullptr;
        if (timeout != Clock::duration::max()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
            waitFor = &wait;
        }
        // EINTR just starts the next pass; any other ppoll error ends the loop and closes every
        // pair.
        if (::ppoll(fds.data(), fds.size(), waitFor, nullptr) < 0 && errno != EINTR)
            break;
        // Reading the eventfd clears its counter, so the next ppoll can block again.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            // Accepts until the listener reports none left.
            for (;;) {
                const int client =
                    ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (client < 0)
                    break;
                // The upstream socket stays blocking until connect has finished, and only then
                // becomes non-blocking. If connect fails, the client is closed at once.
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in address = loopback(m_serverPort);
                if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address),
                                            sizeof address) != 0) {
                    if (server >= 0)
                        ::close(server);
                    ::close(client);
                    continue;
                }
                ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
                setNoDelay(client);
                setNoDelay(server);
                // A new pair is not in this pass's `fds`; it is first polled on the next pass.
                pairs.emplace_back(client, server);
            }
        }
        // A pair closed by its first socket's entry is skipped for the second.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Pair& p = *owners[i];
            if (p.closed)
                continue;
            Direction& in = fds[i].fd == p.up.from ? p.up : p.down;
            Direction& out = fds[i].fd == p.up.from ? p.down : p.up;
            bool alive = true;
            // Readable data is read before hang-up is looked at, so the final bytes and the end of
            // stream are still taken in.
            if (fds[i].revents & POLLIN)
                alive = readInto(in, m_delay);
            else if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL))
                alive = false;
            if (alive && (fds[i].revents & POLLOUT))
                alive = writeDue(out);
            // A side that ended closes the pair once what it sent has gone through.
            if (!alive || (in.ended && in.queue.empty()))
                p.closed = true;
        }
        // Closing waits until after the loop over `fds`, so no entry refers to an erased pair.
        for (auto it = pairs.begin(); it != pairs.end();) {
            if (it->closed) {
                ::close(it->up.from);
                ::close(it->down.from);
                it = pairs.erase(it);
            } else {
                ++it;
            }
        }
    }
    // On stop, the remaining connections are closed and any data still queued is dropped.
    for (Pair& p : pairs) {
        ::close(p.up.from);
        ::close(p.down.from);
    }
}

} // namespace bench
