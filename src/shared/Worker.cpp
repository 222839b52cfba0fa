// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Worker.h"

#include "journal/Error.h"
#include "shared/SocketWatch.h"

#include <algorithm>
#include <malloc.h>

namespace shared
{

namespace
{

bool startsWith(const std::vector<LogPiece>& log, const QString& seat,
                const std::vector<Database::Pending>& own)
{
    std::size_t i = 0;
    for (const LogPiece& piece : log) {
        for (const LoggedCommand& logged : *piece) {
            if (i == own.size())
                return true;
            if (logged.seat != seat || logged.localId != own[i].localId)
                return false;
            ++i;
        }
    }
    return i == own.size();
}

} // namespace

Worker::Worker(Settings settings, QString seenPath, QObject* receiver, Receiver callbacks)
    : m_settings(std::move(settings)), m_seenPath(std::move(seenPath)), m_receiver(receiver),
      m_callbacks(std::move(callbacks))
{
    m_keeper = new QObject;
    m_keeper->moveToThread(&m_keeperThread);
    m_keeperThread.setObjectName(QStringLiteral("Gemeinsamer Einsatz, Gesehenes"));
    m_keeperThread.start();
}

void Worker::tell(const QString& text)
{
    if (m_receiver)
        QMetaObject::invokeMethod(
            m_receiver, [say = m_callbacks.notice, text] { say(text); }, Qt::QueuedConnection);
}

void Worker::keep(LogPiece commands, const QString& resetFor)
{
    QMetaObject::invokeMethod(
        m_keeper,
        [this, commands = std::move(commands), resetFor] {
            store(commands ? *commands : std::vector<LoggedCommand>(), resetFor);
        },
        Qt::QueuedConnection);
}

void Worker::store(const std::vector<LoggedCommand>& commands, const QString& resetFor)
{
    try {
        if (!m_seenLog && !m_seenPath.isEmpty())
            m_seenLog = SeenLog::open(m_seenPath);
        if (!m_seenLog)
            return;
        if (!resetFor.isNull())
            m_seenLog->reset(resetFor);
        m_seenLog->add(commands);
    } catch (const journal::Error& e) {
        tell(QStringLiteral("%1. Fällt der Server aus und übernimmt ein Ersatz ohne die "
                            "letzten Einträge, kann dieser Platz sie ihm nicht zurückgeben.")
                 .arg(e.message()));
        m_seenLog.reset();
        // A file that cannot be opened is not tried again for every command.
        m_seenPath.clear();
    }
}

void Worker::withSeenLog(const std::function<void(SeenLog&)>& job)
{
    std::optional<journal::Error> error;
    QMetaObject::invokeMethod(
        m_keeper,
        [&] {
            try {
                if (m_seenLog)
                    job(*m_seenLog);
            } catch (const journal::Error& e) {
                error = e;
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        throw *error;
}

qint64 Worker::commonPrefix(qint64 operation, qint64 seen)
{
    // A hash that agrees agrees on everything before it, so the last that agrees is found by
    // halving.
    qint64 low = 0;
    qint64 high = std::min(seen, m_db->lastSeq(operation));
    while (low < high) {
        const qint64 middle = low + (high - low + 1) / 2;
        QByteArray here;
        withSeenLog([&](SeenLog& seen) { here = seen.hashAt(middle); });
        if (!here.isEmpty() && m_db->hashAt(operation, middle) == here)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

Database::Restored Worker::giveBack(qint64 operation, const QString& joinedIdent,
                                    const JoinRequest& request, JoinResult::Gap gap)
{
    bool ours = false;
    withSeenLog([&](SeenLog& seen) { ours = seen.ident() == request.knownIdent; });
    if (!ours)
        return {};
    const qint64 agreed = gap == JoinResult::Gap::Gone ? 0 : commonPrefix(operation, request.seen);
    std::vector<Restorable> lost;
    withSeenLog([&](SeenLog& seen) { lost = seen.after(agreed); });
    Database::Restored restored = m_db->restore(operation, lost);
    // What the server would not take from this seat waits here for its own seat's key.
    withSeenLog([&](SeenLog& seen) { seen.withhold(restored.withheld, joinedIdent); });
    return restored;
}

void Worker::keepOffering()
{
    // The seats of what is withheld may join at any time, also one that was restarted and
    // does not give back what it saw itself.
    if (!m_offer) {
        m_offer = new QTimer(this);
        m_offer->setInterval(kOfferMs);
        connect(m_offer, &QTimer::timeout, this, [this] {
            if (!m_db || m_db->isBroken()) {
                m_offer->stop();
                return;
            }
            try {
                if (giveWithheldBack(m_joined) == 0) {
                    m_offer->stop();
                    tell(QStringLiteral("Die Einträge anderer Plätze, die dieser Platz "
                                        "aufbewahrt hatte, sind jetzt im gemeinsamen Einsatz."));
                }
            } catch (const journal::Error& e) {
                m_offer->stop();
                fail(e);
            }
        });
    }
    m_offer->start();
}

std::size_t Worker::giveWithheldBack(const Database::Joined& joined)
{
    std::vector<Restorable> waiting;
    withSeenLog([&](SeenLog& seen) { waiting = seen.withheld(joined.ident); });
    if (waiting.empty())
        return 0;
    const Database::Restored restored = m_db->restore(joined.operation, waiting);
    withSeenLog([&](SeenLog& seen) { seen.setWithheld(restored.withheld, joined.ident); });
    return restored.withheld.size();
}

Worker::~Worker()
{
    hangUp();
    m_keeperThread.quit();
    m_keeperThread.wait();
    delete m_keeper;
}

void Worker::watch()
{
    dropNotifier(m_watch);
    m_watch =
        new QSocketNotifier(static_cast<qintptr>(m_db->socket()), QSocketNotifier::Read, this);
    connect(m_watch, &QSocketNotifier::activated, this, [this] {
        if (!m_db)
            return;
        try {
            m_db->takeNotifications(true);
        } catch (const journal::Error& e) {
            fail(e);
        }
    });
}

void Worker::hangUp()
{
    if (m_offer)
        m_offer->stop();
    dropNotifier(m_watch);
    m_db.reset();
}

void Worker::connectAndPrepare()
{
    if (!m_db || m_db->isBroken()) {
        hangUp();
        m_db = Database::connect(m_settings);
    }
    m_db->prepare();
}

bool Worker::compareWithSeen(const JoinRequest& request, JoinResult& result)
{
    if (request.fresh || request.knownIdent.isEmpty())
        return false;
    const qint64 operation = result.joined.operation;
    // By identity, not by number: a database created anew numbers from 1 again.
    const std::optional<qint64> known = m_db->operationWith(request.knownIdent);
    if (!known)
        result.gap = JoinResult::Gap::Gone;
    else if (*known != operation)
        // Closed between the look and the join.
        result.gap = JoinResult::Gap::Closed;
    else if (m_db->hashAt(operation, request.seen) == request.seenHash)
        return true;
    else
        result.gap = JoinResult::Gap::Lacks;
    if (result.gap == JoinResult::Gap::Gone || result.gap == JoinResult::Gap::Lacks) {
        const Database::Restored restored =
            giveBack(operation, result.joined.ident, request, result.gap);
        result.restored = restored.count;
        result.withheld = restored.withheld.size();
    }
    return false;
}

void Worker::sendPending(const JoinRequest& request, JoinResult& result, bool same)
{
    const qint64 operation = result.joined.operation;
    std::vector<Database::Pending> batch;
    // First, so that what the seat did offline finds the vehicles it saw.
    if (!same && !m_db->holds(operation, journal::encode(journal::command::StationList{}).kind)) {
        batch.push_back(request.stationList);
        result.stationListSent = true;
    }
    batch.insert(batch.end(), request.pending.begin(), request.pending.end());
    if (!batch.empty()) {
        const auto appended = m_db->append(operation, batch);
        if (!appended)
            throw journal::Error(QStringLiteral("Der gemeinsame Einsatz wurde eben geschlossen"));
        // What the server had already (its answer was lost) was sent before, not now.
        std::vector<qint64> fresh = *appended;
        std::sort(fresh.begin(), fresh.end());
        result.newToServer = static_cast<std::size_t>(std::count_if(
            request.pending.begin(), request.pending.end(), [&](const Database::Pending& p) {
                return std::binary_search(fresh.begin(), fresh.end(), p.localId);
            }));
    }
    for (const Database::Pending& p : batch)
        result.sent.push_back(p.localId);
}

void Worker::readLog(const JoinRequest& request, JoinResult& result, bool same, LogStream* stream)
{
    const qint64 operation = result.joined.operation;
    const qint64 after = same ? request.seen : 0;
    const QByteArray chain = same ? request.seenHash : m_db->hashAt(operation, 0);
    std::vector<LogPiece> log;
    // A log taken while it is read is kept as it comes, so that no piece waits for the end of
    // the reading beside the tables the window fills meanwhile.
    const bool streamed = stream && request.fresh;
    // What the seat saw begins anew with a log taken whole.
    QString resetFor = same ? QString() : result.joined.ident;
    const auto collect = [&](std::vector<LoggedCommand>&& commands) {
        // A log taken while it is read is checked where it is applied.
        for (const LoggedCommand& c : commands) {
            if (streamed || result.unreadableAt != 0)
                break;
            const Taken taken = take(c);
            if (!taken.command && !taken.tooLong) {
                result.unreadableAt = c.seq;
                result.unreadable = taken.problem;
            }
        }
        result.lastSeq = commands.back().seq;
        result.lastHash = commands.back().hash;
        // The memory of a piece read here is this thread's, which the window's thread does not
        // reuse for its tables: a log held whole goes back to the system piece by piece as it is
        // applied. A streamed one is a few pieces at a time, which the next ones reuse.
        const LogPiece piece(new std::vector<LoggedCommand>(std::move(commands)),
                             [streamed](const std::vector<LoggedCommand>* done) {
                                 delete done;
                                 if (!streamed)
                                     malloc_trim(0);
                             });
        if (!streamed) {
            log.push_back(piece);
            return;
        }
        stream->push(piece);
        keep(piece, std::exchange(resetFor, QString()));
    };
    m_db->fetch(operation, after, chain, collect);
    result.continues = same && startsWith(log, request.seat, request.pending);
    if (!result.continues && same) {
        log.clear();
        result.unreadableAt = 0;
        result.lastSeq = 0;
        m_db->fetch(operation, 0, m_db->hashAt(operation, 0), collect);
    }
    if (result.lastSeq == 0) {
        result.lastSeq = result.continues ? after : 0;
        result.lastHash = result.continues ? chain : m_db->hashAt(operation, 0);
    }
    if (result.continues)
        result.shownAlready = request.pending.size();
    if (!result.continues && same)
        resetFor = result.joined.ident;
    if (!resetFor.isNull() || log.empty())
        keep(nullptr, std::exchange(resetFor, QString()));
    for (const LogPiece& piece : log)
        keep(piece);
    result.log = std::move(log);
}

JoinResult Worker::join(int epoch, const JoinRequest& request, LogStream* stream)
{
    m_epoch = epoch;
    try {
        connectAndPrepare();
        JoinResult result;
        // Closed while the seat was away: what it shows stays its own, in no other operation.
        if (!request.fresh && !request.knownIdent.isEmpty() &&
            m_db->isClosed(request.knownIdent).value_or(false)) {
            result.gap = JoinResult::Gap::Closed;
            return result;
        }
        result.joined = m_db->join(request.seat, request.startDate, request.startTime, request.key);
        const bool same = compareWithSeen(request, result);
        if (result.gap == JoinResult::Gap::Closed) {
            JoinResult closed;
            closed.gap = JoinResult::Gap::Closed;
            return closed;
        }
        result.withheld += giveWithheldBack(result.joined);
        sendPending(request, result, same);
        readLog(request, result, same, stream);
        watch();
        m_joined = result.joined;
        if (result.withheld > 0)
            keepOffering();
        return result;
    } catch (const journal::Error&) {
        hangUp();
        throw;
    }
}

void Worker::append(int epoch, qint64 operation, const std::vector<Database::Pending>& commands)
{
    if (epoch != m_epoch || !m_db)
        return;
    try {
        if (!m_db->append(operation, commands))
            // Closed by the others while this seat was counted out: in again, as after a loss.
            throw journal::Error(QStringLiteral("Der gemeinsame Einsatz wurde eben geschlossen"));
    } catch (const journal::Error& e) {
        if (!m_db->isBroken() && m_db->lockedElsewhere()) {
            // Another session keeps the operation locked: tried again once whatever waits in
            // this thread's queue (a leave, a hang-up) has had its turn.
            if (!std::exchange(m_toldLocked, true))
                tell(QStringLiteral(
                    "Eine andere Verbindung hält den gemeinsamen Einsatz gerade fest; dieser "
                    "Platz versucht es weiter. Was Sie eintragen, ist hier zu sehen und wird "
                    "übertragen, sobald der Server es annimmt."));
            m_held = commands;
            QMetaObject::invokeMethod(
                this,
                [this, epoch, operation] {
                    if (m_held.empty())
                        return;
                    append(epoch, operation, std::exchange(m_held, {}));
                },
                Qt::QueuedConnection);
            return;
        }
        fail(e);
        return;
    }
    m_held.clear();
    m_toldLocked = false;
    if (m_receiver)
        QMetaObject::invokeMethod(
            m_receiver, [done = m_callbacks.appended, epoch] { done(epoch); },
            Qt::QueuedConnection);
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

std::optional<bool> Worker::leave(qint64 operation, const std::vector<Database::Pending>& commands,
                                  qint64 seen, const QByteArray& seenHash,
                                  std::vector<LoggedCommand>& rest)
{
    std::optional<bool> last;
    if (m_db) {
        try {
            // A batch that waits for the operation's lock goes first.
            std::vector<Database::Pending> all = std::exchange(m_held, {});
            all.insert(all.end(), commands.begin(), commands.end());
            if (!all.empty() && !m_db->append(operation, all))
                throw journal::Error(QStringLiteral("Der gemeinsame Einsatz ist geschlossen"));
            rest = m_db->fetch(operation, seen, seenHash);
            last = m_db->leave(operation);
            QMetaObject::invokeMethod(
                m_keeper,
                [this] {
                    if (m_seenLog)
                        m_seenLog->remove();
                    m_seenLog.reset();
                },
                Qt::BlockingQueuedConnection);
        } catch (const journal::Error&) {
        }
    }
    hangUp();
    return last;
}

} // namespace shared
