// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Reader.h"

#include "shared/SocketWatch.h"

#include <iterator>

namespace shared
{

// Only stores its inputs; nothing connects to the server until follow is called.
Reader::Reader(Settings settings, QObject* receiver, Receiver callbacks,
               std::function<void(LogPiece)> keep)
    : m_settings(std::move(settings)), m_receiver(receiver), m_callbacks(std::move(callbacks)),
      m_keep(std::move(keep))
{
}

Reader::~Reader()
{
    // The same teardown as fail and follow, run before the members are destroyed, so no notifier
    // is left on a socket whose connection is gone.
    hangUp();
}

void Reader::hangUp()
{
    dropNotifier(m_notifier);
    // With the connection gone, readServer returns at once, so a socket event already queued after
    // a hang-up does nothing.
    m_db.reset();
}

// The position is stored before anything can throw, so catchUp fetches from it and fail reports
// the new epoch even when connecting fails.
void Reader::follow(int epoch, qint64 operation, qint64 seq, const QByteArray& hash)
{
    m_epoch = epoch;
    m_operation = operation;
    m_fetched = seq;
    m_fetchedHash = hash;
    try {
        // An existing connection is reused; one that is absent or broken is torn down with its
        // notifier and replaced.
        if (!m_db || m_db->isBroken()) {
            hangUp();
            m_db = Database::connect(m_settings);
        }
        // The old notifier is dropped before a new one watches the socket, so a repeated follow
        // leaves one notifier, not two.
        dropNotifier(m_notifier);
        m_db->listen();
        m_notifier =
            new QSocketNotifier(static_cast<qintptr>(m_db->socket()), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Reader::readServer);
        // What came between the join's reading and listening here.
        catchUp();
    } catch (const journal::Error& e) {
        fail(e);
    }
}

void Reader::catchUp()
{
    // Notifications that arrived while a statement ran were read with it, and no socket event
    // will tell of them again.
    do {
        // In a do-while loop, continue jumps to the condition: an empty fetch still takes pending
        // notifications and fetches again when there were any.
        std::vector<LoggedCommand> commands = m_db->fetch(m_operation, m_fetched, m_fetchedHash);
        if (commands.empty())
            continue;
        // The position moves to the last command delivered, e.g. commands 10 to 12 leave m_fetched
        // at 12 and its hash, so the next fetch starts after 12.
        m_fetched = commands.back().seq;
        m_fetchedHash = commands.back().hash;
        // keep gets its own copy first; deliver then takes the original by move.
        m_keep(std::make_shared<const std::vector<LoggedCommand>>(commands));
        deliver(std::move(commands));
    } while (m_db->takeNotifications(false));
}

void Reader::deliver(std::vector<LoggedCommand>&& commands)
{
    // Only a delivery into an empty inbox queues a take on the window's thread; later ones are
    // appended to what that take will swap out.
    bool first = false;
    {
        const QMutexLocker lock(&m_inbox->mutex);
        // A new epoch from follow discards what an older follow left untaken.
        if (m_inbox->epoch != m_epoch) {
            m_inbox->epoch = m_epoch;
            m_inbox->commands.clear();
        }
        first = m_inbox->commands.empty();
        std::move(commands.begin(), commands.end(), std::back_inserter(m_inbox->commands));
    }
    // Until the window has taken them, what comes joins them.
    if (!first || !m_receiver)
        return;
    // The lambda holds the inbox by shared pointer and copies the callback, so it does not depend
    // on this Reader still existing when it runs.
    QMetaObject::invokeMethod(
        m_receiver,
        [take = m_callbacks.fetched, inbox = m_inbox, epoch = m_epoch] {
            std::vector<LoggedCommand> taken;
            {
                const QMutexLocker lock(&inbox->mutex);
                // A newer follow has changed the epoch and queued its own take, so this stale take
                // leaves the inbox alone.
                if (inbox->epoch != epoch)
                    return;
                // Swapping empties the inbox, so the next delivery counts as first and queues a
                // new take.
                taken.swap(inbox->commands);
            }
            take(epoch, std::move(taken));
        },
        Qt::QueuedConnection);
}

void Reader::readServer()
{
    if (!m_db)
        return;
    try {
        // Only when notifications were taken does it fetch.
        if (m_db->takeNotifications(true))
            catchUp();
    } catch (const journal::Error& e) {
        fail(e);
    }
}

void Reader::fail(const journal::Error& error)
{
    // Hanging up first stops further socket events; epoch, reason and damage are copied into the
    // queued call, which tells the window which follow was lost.
    hangUp();
    if (m_receiver)
        QMetaObject::invokeMethod(
            m_receiver,
            [tell = m_callbacks.lost, epoch = m_epoch, reason = error.message(),
             damage = error.isDamage()] { tell(epoch, reason, damage); },
            Qt::QueuedConnection);
}

} // namespace shared
