// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Worker.h"

#include "journal/Error.h"

#include <algorithm>

namespace shared
{

namespace
{

bool hasStationList(const std::vector<LoggedCommand>& log)
{
    const int stationList = journal::encode(journal::command::StationList{}).kind;
    return std::any_of(log.begin(), log.end(),
                       [&](const LoggedCommand& c) { return c.encoded.kind == stationList; });
}

bool startsWith(const std::vector<LoggedCommand>& logged, const QString& seat,
                const std::vector<Database::Pending>& own)
{
    if (logged.size() < own.size())
        return false;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (logged[i].seat != seat || logged[i].localId != own[i].localId)
            return false;
    }
    return true;
}

} // namespace

Worker::Worker(Settings settings, QObject* receiver, Receiver callbacks)
    : m_settings(std::move(settings)), m_receiver(receiver), m_callbacks(std::move(callbacks))
{
}

Worker::~Worker()
{
    hangUp();
}

void Worker::hangUp()
{
    // It may be the very notifier whose signal is being delivered.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = nullptr;
    m_db.reset();
}

JoinResult Worker::join(int epoch, const JoinRequest& request)
{
    m_epoch = epoch;
    try {
        if (!m_db || m_db->isBroken()) {
            hangUp();
            m_db = Database::connect(m_settings);
        }
        m_db->prepare();
        JoinResult result;
        result.joined = m_db->join(request.seat, request.startDate, request.startTime);
        m_db->listen();
        const qint64 operation = result.joined.operation;
        const bool same = !request.fresh && operation == request.knownOperation;
        const qint64 after = same ? request.seen : 0;

        std::vector<Database::Pending> batch;
        // First, so that what the seat did offline finds the vehicles it saw.
        if (!same && !hasStationList(m_db->fetch(operation, after))) {
            batch.push_back(request.stationList);
            result.stationListSent = true;
        }
        batch.insert(batch.end(), request.pending.begin(), request.pending.end());
        if (!batch.empty()) {
            const auto appended = m_db->append(operation, request.seat, batch);
            if (!appended)
                throw journal::Error(
                    QStringLiteral("Der gemeinsame Einsatz wurde eben geschlossen"));
            // What the server had already (its answer was lost) was sent before, not now.
            result.newToServer = static_cast<std::size_t>(std::count_if(
                request.pending.begin(), request.pending.end(), [&](const Database::Pending& p) {
                    return std::find(appended->begin(), appended->end(), p.localId) !=
                           appended->end();
                }));
        }
        for (const Database::Pending& p : batch)
            result.sent.push_back(p.localId);

        std::vector<LoggedCommand> logged = m_db->fetch(operation, after);
        result.lastSeq = logged.empty() ? after : logged.back().seq;
        result.continues = same && startsWith(logged, request.seat, request.pending);
        if (result.continues) {
            logged.erase(logged.begin(),
                         logged.begin() + static_cast<std::ptrdiff_t>(request.pending.size()));
            result.log = std::move(logged);
        } else {
            result.log = same ? m_db->fetch(operation, 0) : std::move(logged);
            result.lastSeq = result.log.empty() ? 0 : result.log.back().seq;
        }
        m_operation = operation;
        m_fetched = result.lastSeq;
        m_notifier =
            new QSocketNotifier(static_cast<qintptr>(m_db->socket()), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &Worker::readServer);
        return result;
    } catch (const journal::Error&) {
        hangUp();
        throw;
    }
}

void Worker::append(int epoch, qint64 operation, const QString& seat,
                    const std::vector<Database::Pending>& commands)
{
    if (epoch != m_epoch || !m_db)
        return;
    try {
        if (!m_db->append(operation, seat, commands))
            // Closed by the others while this seat was counted out: in again, as after a loss.
            throw journal::Error(QStringLiteral("Der gemeinsame Einsatz wurde eben geschlossen"));
        catchUp();
    } catch (const journal::Error& e) {
        fail(e);
        return;
    }
    if (m_receiver)
        QMetaObject::invokeMethod(
            m_receiver, [done = m_callbacks.appended, epoch] { done(epoch); },
            Qt::QueuedConnection);
}

void Worker::catchUp()
{
    // Notifications that arrived while a statement ran were read with it, and no socket event
    // will tell of them again.
    do {
        auto commands =
            std::make_shared<std::vector<LoggedCommand>>(m_db->fetch(m_operation, m_fetched));
        if (commands->empty())
            continue;
        m_fetched = commands->back().seq;
        if (m_receiver)
            QMetaObject::invokeMethod(
                m_receiver,
                [deliver = m_callbacks.fetched, epoch = m_epoch, commands] {
                    deliver(epoch, std::move(*commands));
                },
                Qt::QueuedConnection);
    } while (m_db->takeNotifications(false));
}

void Worker::readServer()
{
    if (!m_db)
        return;
    try {
        if (m_db->takeNotifications(true))
            catchUp();
    } catch (const journal::Error& e) {
        fail(e);
    }
}

void Worker::fail(const journal::Error& error)
{
    hangUp();
    if (m_receiver)
        QMetaObject::invokeMethod(
            m_receiver,
            [tell = m_callbacks.lost, epoch = m_epoch, reason = error.message(),
             damage = error.isDamage()] { tell(epoch, reason, damage); },
            Qt::QueuedConnection);
}

std::optional<bool> Worker::leave(qint64 operation, const QString& seat,
                                  const std::vector<Database::Pending>& commands, qint64 seen,
                                  std::vector<LoggedCommand>& rest)
{
    std::optional<bool> last;
    if (m_db) {
        try {
            if (!commands.empty() && !m_db->append(operation, seat, commands))
                throw journal::Error(QStringLiteral("Der gemeinsame Einsatz ist geschlossen"));
            rest = m_db->fetch(operation, seen);
            last = m_db->leave(operation, seat);
        } catch (const journal::Error&) {
        }
    }
    hangUp();
    return last;
}

} // namespace shared
