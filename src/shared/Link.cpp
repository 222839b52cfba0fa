// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Link.h"

#include "journal/Columns.h"
#include "journal/Error.h"
#include "shared/LogStream.h"
#include "shared/OfflineQueue.h"
#include "shared/Refusal.h"

#include <algorithm>
#include <malloc.h>
#include <optional>

namespace shared
{

using Field = journal::Operation::Field;

namespace
{

// What the operator saw of a row: its instant is the server's once the server has it.
QStringList seenFields(const journal::JournalTable& log, int row)
{
    // Collects the time, type, channel and text cells of one row and leaves out its running
    // number, so that a row can be recognised again after renumbering; tellMoved compares rows by
    // these four fields.
    QStringList fields;
    for (auto column : {journal::RadioLogColumn::Time, journal::RadioLogColumn::Type,
                        journal::RadioLogColumn::Channel, journal::RadioLogColumn::Text})
        fields.append(journal::cell(log, row, column));
    return fields;
}

// Gives the subject of a sentence whose verbs tellRejoined adds. For example, 1 yields "Ein
// Eintrag, der" and 3 yields "3 Einträge, die".
QString pluralEntries(qsizetype n)
{
    return n == 1 ? QStringLiteral("Ein Eintrag, der") : QStringLiteral("%1 Einträge, die").arg(n);
}

// Builds the operator's text for a record at log position seq that cannot be read. Callers throw
// it as a damage error, which ends sharing for good.
QString unreadable(qint64 seq, const QString& problem)
{
    return QStringLiteral("Im gemeinsamen Einsatz steht an Stelle %1 %2, den diese Version von "
                          "Sprechkladde nicht lesen kann. Vermutlich arbeitet ein anderer Platz "
                          "mit einer neueren Version; was ab dort eingetragen wurde, zeigt dieser "
                          "Platz nicht. Bitte aktualisieren Sie Sprechkladde an diesem Platz und "
                          "starten Sie es neu")
        .arg(seq)
        .arg(problem);
}

// Lists every refused position in one sentence, together with the length limit. For example,
// positions 12 and 40 give "an Stelle 12, 40".
QString refusedAsTooLong(const std::vector<qint64>& seqs)
{
    QStringList places;
    for (qint64 seq : seqs)
        places.append(QString::number(seq));
    return QStringLiteral("Im gemeinsamen Einsatz steht an Stelle %1 ein Eintrag mit einem Text "
                          "von mehr als %2 Zeichen. So lange Texte nimmt kein Platz an: er wurde "
                          "nirgends eingetragen.")
        .arg(places.join(QStringLiteral(", ")))
        .arg(kMaxTextLength);
}

} // namespace

// Both timers are single-shot and start with the default Intervals; setIntervals can change them
// later. The header timer sends what holdHeader collected, inside one batch.
Link::Link(Settings settings, QString stateFolder, journal::Operation& operation, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_folder(std::move(stateFolder)),
      m_operation(operation), m_applier(operation)
{
    // Single-shot, so each failed connection attempt arms exactly one new attempt, through lose,
    // startAlone or notRejoined.
    m_retry.setSingleShot(true);
    m_retry.setInterval(Intervals{}.retryMs);
    connect(&m_retry, &QTimer::timeout, this, &Link::reconnect);
    m_headerTimer.setSingleShot(true);
    m_headerTimer.setInterval(Intervals{}.headerPauseMs);
    connect(&m_headerTimer, &QTimer::timeout, this,
            [this] { runBatch([this] { sendHeldHeader(); }); });
}

// Nothing to stop if start never created the threads. The reader goes first because its keep
// callback holds the worker pointer and must not reach a deleted worker. The blocking calls wait
// until hangUp has run on each thread before it is stopped.
Link::~Link()
{
    if (!m_worker)
        return;
    // A statement under way ends at its deadline.
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->hangUp(); }, Qt::BlockingQueuedConnection);
    m_readerThread.quit();
    m_readerThread.wait();
    delete m_reader;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->hangUp(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

// Queues the job on the worker's thread and returns at once. Jobs run in the order they were
// posted.
template <typename Job> void Link::post(Job&& job)
{
    QMetaObject::invokeMethod(m_worker, std::forward<Job>(job), Qt::QueuedConnection);
}

// Starts the reader after the last position and hash the join returned, under the current epoch.
// Its deliveries come back through fetched and are dropped once the epoch has moved on.
void Link::follow(const JoinResult& result)
{
    QMetaObject::invokeMethod(
        m_reader,
        [reader = m_reader, epoch = m_epoch, operation = result.joined.operation,
         seq = result.lastSeq,
         hash = result.lastHash] { reader->follow(epoch, operation, seq, hash); },
        Qt::QueuedConnection);
}

// Unlike the destructor, this does not wait: both threads hang up when they reach the queued
// calls.
void Link::hangUp()
{
    if (!m_worker)
        return;
    post([worker = m_worker] { worker->hangUp(); });
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->hangUp(); }, Qt::QueuedConnection);
}

// Empty until claimQueue has run.
QString Link::seat() const
{
    return m_queue ? m_queue->seat() : QString();
}

// Stopped has no status text, so statusChanged carries an empty string.
QString Link::statusText() const
{
    switch (m_state) {
    case State::Online:
        return QStringLiteral("Gemeinsam");
    case State::Offline:
        return QStringLiteral("Nicht verbunden");
    case State::Stopped:
        break;
    }
    return {};
}

// Emits only on a real change, so repeated calls with the same state stay silent.
void Link::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit statusChanged(statusText());
}

// When a runner is set, every change to the tables passes through it; otherwise the change runs
// directly.
void Link::runBatch(const std::function<void()>& change)
{
    if (m_runner)
        m_runner(change);
    else
        change();
}

// Affects only later starts of the timers; a timer already running keeps the interval it started
// with.
void Link::setIntervals(const Intervals& intervals)
{
    m_retry.setInterval(intervals.retryMs);
    m_headerTimer.setInterval(intervals.headerPauseMs);
}

// The order is required. The worker's path and every join request come from the queue. The reader
// captures the worker pointer when it is created. The first join needs both threads.
void Link::start(const QStringList& stations)
{
    m_stations = stations;
    claimQueue();
    startWorker();
    startReader();
    joinAtStart();
}

// Problems met while claiming the queue are passed on to the operator one notice at a time; they
// do not stop the start.
void Link::claimQueue()
{
    QStringList problems;
    m_queue = OfflineQueue::claim(m_folder, &problems);
    for (const QString& problem : problems)
        emit notice(problem);
}

void Link::startWorker()
{
    // The worker's file sits beside the queue's. For example, "platz.db" becomes
    // "platz-gesehen.db".
    QString seenPath = m_queue->path();
    seenPath.replace(seenPath.lastIndexOf(QLatin1String(".db")), 3, QStringLiteral("-gesehen.db"));
    Worker::Receiver receiver;
    // An answer from an earlier epoch belongs to a connection already given up. For the current
    // one, clearing the flag lets flush send what collected in the outbox meanwhile.
    receiver.appended = [this](int epoch) {
        if (epoch != m_epoch)
            return;
        m_appending = false;
        flush();
    };
    // The worker and the reader report a loss through the same handler, so either one ends the
    // connection.
    receiver.lost = [this](int epoch, const QString& reason, bool damage) {
        lost(epoch, reason, damage);
    };
    receiver.notice = [this](const QString& text) { emit notice(text); };
    m_worker = new Worker(m_settings, seenPath, this, std::move(receiver));
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("Gemeinsamer Einsatz"));
    m_thread.start();
}

void Link::startReader()
{
    Reader::Receiver reading;
    reading.fetched = [this](int epoch, std::vector<LoggedCommand> commands) {
        fetched(epoch, std::move(commands));
    };
    reading.lost = [this](int epoch, const QString& reason, bool damage) {
        lost(epoch, reason, damage);
    };
    // Every piece of log the reader fetches is handed to the worker's keep.
    m_reader = new Reader(m_settings, this, std::move(reading),
                          [worker = m_worker](LogPiece seen) { worker->keep(std::move(seen)); });
    m_reader->moveToThread(&m_readerThread);
    m_readerThread.setObjectName(QStringLiteral("Gemeinsamer Einsatz, Lesen"));
    m_readerThread.start();
}

// With a stream, the join runs queued on the worker's thread while this thread applies the pieces
// as they arrive. Without one, this thread blocks until the join is done. Either way the result or
// error is written before the stream is closed, and the stream only ends after that.
Link::FirstJoin Link::firstJoin(const std::shared_ptr<LogStream>& stream)
{
    const JoinRequest request = joinRequest(true);
    // Raising the epoch makes answers from any earlier attempt count as stale.
    const int epoch = ++m_epoch;
    FirstJoin first;
    // Shared: the link's thread may still be in `close` when this thread is through.
    QMetaObject::invokeMethod(
        m_worker,
        [&, stream] {
            try {
                first.result = m_worker->join(epoch, request, stream.get());
            } catch (const journal::Error& e) {
                first.error = e;
            }
            if (stream)
                stream->close();
        },
        stream ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
    // Without a stream, the blocking call has already filled result or error.
    if (!stream)
        return first;
    const Unreadable found = takeStreamed(*stream);
    // An unreadable record found while streaming is put on the result, so that joined refuses it
    // just like one found by the worker.
    if (first.result && found.seq != 0) {
        first.result->unreadableAt = found.seq;
        first.result->unreadable = found.problem;
    }
    // If the stream was applied completely, the log in the result is emptied, because the tables
    // already hold it and rebuild must not apply it again.
    if (first.error || first.result->unreadableAt != 0)
        // Half a log would be a record nobody entered: back to what the seat showed.
        runBatch([&] { forgetStreamed(); });
    else
        first.result->log.clear();
    // Tells rebuild, just once, that the tables already hold the streamed log and must not be
    // cleared.
    m_streamed = !first.error && first.result->unreadableAt == 0;
    return first;
}

// Every entry left pending is first assumed applied. When the server's order yields a refusal,
// judge tells the operator about it once.
void Link::joinAtStart()
{
    // What the last run here left in the queue is judged when the server has put it in order.
    for (const Database::Pending& p : m_queue->pending())
        m_outcomes.emplace(p.localId, journal::Outcome::Applied);
    // The window is not shown yet: the seat waits for its first join, up to the deadlines. A
    // seat that shows nothing the log could hide applies the log while it is read.
    FirstJoin first = firstJoin(showsNothing() ? std::make_shared<LogStream>() : nullptr);
    // A damage error propagates out of start. Any other error lets the seat work alone and retry
    // later.
    if (first.error) {
        // Only what this program cannot use ends sharing; a server away or refusing just now
        // may take the seat later.
        if (first.error->isDamage())
            throw *first.error;
        startAlone(first.error->message());
        return;
    }
    // joined may throw journal::Error, for example on an unreadable record; that also propagates
    // out of start.
    joined(true, *first.result);
    follow(*first.result);
    setState(State::Online);
}

// The station list keeps one reserved id from the queue until a join reports it sent; joined then
// sets the id back to 0, so the next request reserves a new one.
JoinRequest Link::joinRequest(bool fresh)
{
    // The id stays the same until the list went out: resent after a lost answer, the server
    // knows it.
    if (m_stationListId == 0)
        m_stationListId = m_queue->reserve();
    JoinRequest request;
    request.fresh = fresh;
    request.knownIdent = m_operationIdent;
    request.seen = m_seen;
    request.seenHash = m_seenHash;
    request.seat = m_queue->seat();
    request.key = m_queue->key();
    request.startDate = m_operation.startDate();
    request.startTime = m_operation.startTime();
    request.pending = m_queue->pending();
    request.stationList = {m_stationListId, journal::command::StationList{m_stations}};
    return request;
}

// The pending entries are applied in queue order through applyOwn, so a refusal among them is
// told. m_toldLost keeps lose from repeating the offline notice. Prepending puts the reason ahead
// of any refusals said while applying.
void Link::startAlone(const QString& reason)
{
    // What was entered here before and never reached the server is shown, as it was then.
    const std::vector<Database::Pending> pending = m_queue->pending();
    if (!pending.empty()) {
        runBatch([&] {
            for (const Database::Pending& p : pending)
                applyOwn(p.localId, p.command);
        });
        emit applied();
    }
    setState(State::Offline);
    m_toldLost = true;
    m_sentences.prepend(
        QStringLiteral("%1. Dieser Platz arbeitet allein weiter und zeichnet alles auf; was Sie "
                       "eintragen, wird übertragen, sobald der gemeinsame Einsatz wieder "
                       "erreichbar ist.")
            .arg(reason));
    speak();
    m_retry.start();
}

// Hashes the rows shown before the join, applies the join either as a continuation or as a rebuild
// between takeBack and giveAgain, adopts the server's position and operation, and finally tells
// the operator what changed.
void Link::joined(bool fresh, JoinResult& result)
{
    // A hash a row: a copy of the rows would hold the log twice while the new one is built.
    const auto rowHash = [this](int i) { return qHash(m_operation.radioLog().packedRow(i)); };
    // One size_t per row, so this buffer grows with the length of the log.
    std::vector<std::size_t> shownBefore;
    shownBefore.reserve(static_cast<std::size_t>(m_operation.radioLog().count()));
    for (int i = 0; i < m_operation.radioLog().count(); ++i)
        shownBefore.push_back(rowHash(i));
    const Database::Joined& joined = result.joined;
    // Half a log would hide what the seat showed: it keeps all of it instead.
    if (!result.continues && result.unreadableAt != 0)
        throw journal::Error(unreadable(result.unreadableAt, result.unreadable), true);
    // What was entered while the seat knocked goes after what the join brings.
    if (m_checkpoint)
        runBatch([this] { takeBack(); });
    try {
        if (result.continues)
            applyAll(result.log, result.shownAlready);
        else
            rebuild(result, joined.startDate, joined.startTime);
    } catch (const journal::Error&) {
        runBatch([this] { giveAgain(); });
        throw;
    }
    runBatch([this] { giveAgain(); });
    // The pieces were already released while they were applied; this drops the emptied container
    // as well.
    result.log = {};
    // What reading a long log took is given back to the system, not kept beside the tables.
    malloc_trim(0);
    m_seen = result.lastSeq;
    m_seenHash = result.lastHash;
    m_operationId = joined.operation;
    m_operationIdent = joined.ident;
    m_queue->setOperation(joined.operation);
    // What the server took from this join leaves the queue and the pending outcomes.
    confirm(result.sent);
    if (result.stationListSent)
        m_stationListId = 0;

    // Whether a row the operator saw now stands under another number.
    bool renumbered = false;
    // Only rows that existed before count. For example, with three earlier rows, a changed hash at
    // row 1, or a log now only two rows long, means renumbered. Rows added at the end do not
    // count.
    for (std::size_t i = 0; i < shownBefore.size() && !renumbered; ++i)
        renumbered = i >= static_cast<std::size_t>(m_operation.radioLog().count()) ||
                     rowHash(static_cast<int>(i)) != shownBefore[i];
    tellRejoined(fresh, result, renumbered);
}

// A fresh start only reports entries that a previous run left unsent. A rejoin builds one message:
// the opening sentence, any rows withheld, the entries sent and any renumbering.
void Link::tellRejoined(bool fresh, const JoinResult& result, bool renumbered)
{
    const Database::Joined& joined = result.joined;
    const std::size_t sent = result.newToServer;
    const auto n = static_cast<qsizetype>(sent);
    // With one entry, "konnte"/"wurde" and "ist" are used; with more, the suffix "n" and "sind".
    // For example, 3 reads "3 Einträge, die … konnten, sind jetzt übertragen".
    const QString were = sent == 1 ? QString() : QStringLiteral("n");
    const QString are = sent == 1 ? QStringLiteral("ist") : QStringLiteral("sind");
    if (fresh) {
        if (sent > 0)
            m_sentences.prepend(QStringLiteral("%1 beim letzten Lauf dieses Platzes nicht mehr an "
                                               "den gemeinsamen Einsatz übertragen werden "
                                               "konnte%2, %3 jetzt übertragen.")
                                    .arg(pluralEntries(n), were, are));
        speak();
        return;
    }
    QString message = QStringLiteral("Wieder mit dem gemeinsamen Einsatz verbunden.");
    // When nothing is withheld, the sentence ends by saying nothing is missing. Otherwise it ends
    // with a period and the withheld sentence follows.
    const QString complete = result.withheld == 0
                                 ? QStringLiteral("; es fehlt nichts, was hier zu sehen war.")
                                 : QStringLiteral(".");
    const QString restored = result.restored == 1
                                 ? QStringLiteral("einen Eintrag")
                                 : QStringLiteral("%1 Einträge").arg(result.restored);
    // Lacks and Gone replace the opening sentence; any other gap keeps the plain "Wieder mit dem
    // gemeinsamen Einsatz verbunden."
    if (result.gap == JoinResult::Gap::Lacks)
        message = QStringLiteral("Auf dem Server fehlt ein Teil des gemeinsamen Einsatzes, den "
                                 "dieser Platz schon gezeigt hatte (vermutlich hat ein "
                                 "Ersatzserver ohne die letzten Einträge übernommen oder die "
                                 "Datenbank wurde aus einer Sicherung zurückgeholt). Dieser Platz "
                                 "hat %1 aus seiner eigenen Aufzeichnung zurückgegeben%2")
                      .arg(restored, complete);
    else if (result.gap == JoinResult::Gap::Gone)
        message = QStringLiteral("Der gemeinsame Einsatz ist auf dem Server nicht mehr vorhanden "
                                 "(vermutlich wurde die Datenbank neu angelegt). Dieser Platz "
                                 "arbeitet jetzt im gemeinsamen Einsatz vom %1 %2 und hat %3 "
                                 "aus seiner eigenen Aufzeichnung dorthin übertragen%4")
                      .arg(joined.startDate, joined.startTime, restored, complete);
    if (result.withheld > 0)
        message +=
            QStringLiteral(" Der Server nimmt %1 anderer Plätze nicht von diesem Platz an, "
                           "weil er den Schlüssel ihres Platzes nicht kennt (eine neu "
                           "angelegte Datenbank oder eine alte Sicherung): dieser Platz "
                           "bewahrt sie auf und gibt sie zurück, sobald sich ihr Platz "
                           "wieder angemeldet hat.")
                .arg(result.withheld == 1 ? QStringLiteral("einen Eintrag")
                                          : QStringLiteral("%1 Einträge").arg(result.withheld));
    if (sent > 0)
        message += QStringLiteral(" %1 in der Zwischenzeit hier erfasst wurde%2, %3 jetzt "
                                  "übertragen.")
                       .arg(pluralEntries(n), were, are);
    if (renumbered)
        message += QStringLiteral(" Die laufenden Nummern im Funkverkehr wurden dabei neu "
                                  "vergeben, weil andere Plätze in der Zwischenzeit ebenfalls "
                                  "Meldungen eingetragen haben.");
    m_sentences.prepend(message);
    speak();
}

// Raising the epoch and hanging up drop any answers still underway. Pending entries are confirmed
// locally, which removes them from the queue but keeps them shown. m_closed makes every later send
// apply locally without queueing.
void Link::foundClosed()
{
    ++m_epoch;
    m_retry.stop();
    hangUp();
    forgetTentative();
    m_closed = true;
    // What the closed operation never received belongs to no other: it stays shown here and
    // goes into the archive with the rest.
    std::vector<qint64> queued;
    for (const Database::Pending& p : m_queue->pending())
        queued.push_back(p.localId);
    confirm(queued);
    m_outcomes.clear();
    setState(State::Stopped);
    QString archived;
    // The archiver is optional. If it throws, its message is included in the notice instead of the
    // archive location.
    if (m_archiver) {
        try {
            archived = QStringLiteral(" Das Protokoll mit allem, was hier zu sehen ist, auch "
                                      "mit dem, was die anderen Plätze nicht mehr erreicht hat, "
                                      "liegt jetzt im Archiv: %1.")
                           .arg(m_archiver());
        } catch (const std::exception& e) {
            archived = QStringLiteral(" Sein Protokoll konnte nicht im Archiv abgelegt werden "
                                      "(%1); es bleibt in der Aufzeichnung dieses Platzes und "
                                      "wird beim Beenden noch einmal abgelegt.")
                           .arg(QString::fromStdString(e.what()));
        }
    }
    emit notice(QStringLiteral("Der gemeinsame Einsatz vom %1 %2 wurde an den anderen Plätzen "
                               "beendet, während dieser Platz nicht verbunden war.%3 Dieser Platz "
                               "arbeitet als Einzelplatz weiter; was Sie eintragen, bleibt in "
                               "seiner eigenen Aufzeichnung und geht in keinen anderen Einsatz. "
                               "Für einen neuen gemeinsamen Einsatz beenden Sie Sprechkladde an "
                               "diesem Platz und starten es neu.")
                    .arg(m_operation.startDate(), m_operation.startTime(), archived));
}

// Walks the delivery in the server's order. The seat's own entries that arrive in the order they
// were shown are only restamped. The first other command takes the tentative rows back, once.
// Every position is advanced, and after the batch the remaining tentative rows are given again.
void Link::applyDelivery(std::vector<LoggedCommand> commands)
{
    if (commands.empty())
        return;
    QString problem;
    std::vector<qint64> tooLong;
    std::vector<qint64> own;
    // settled is emitted only when entries were waiting before this delivery and none are left
    // afterwards.
    const bool waited = !m_tentative.empty();
    // The rows shown since the checkpoint without their numbers, to tell the operator which
    // numbers changed.
    QList<QStringList> shownRows;
    int firstRow = 0;
    bool takenBack = false;
    runBatch([&] {
        for (const LoggedCommand& c : commands) {
            const bool mine = c.seat == m_queue->seat();
            // Example: tentative A5, A6 and delivery A5, B9, A6. A5 matches the front and is
            // restamped. B9 takes the rows back, then A5 is reapplied, then B9 is applied. A6 no
            // longer matches because rows were taken back, so it is applied as logged and leaves
            // m_tentative.
            if (!takenBack && mine && !m_tentative.empty() && m_tentative.front().id == c.localId) {
                // Shown here already, where the server put it, and now at the server's time.
                m_applier.restamp(commandId(c.seat, c.localId), c.accepted);
                // Kept so that a later takeBack in this same batch puts A5 back where the server
                // confirmed it, with its accepted time.
                m_confirmedSince.push_back(std::move(m_tentative.front()));
                m_confirmedSince.back().accepted = c.accepted;
                m_tentative.erase(m_tentative.begin());
            } else {
                // The rows shown since the checkpoint are captured before they are taken back, so
                // that tellMoved can find them again afterwards.
                if (!takenBack && m_checkpoint) {
                    firstRow = m_checkpoint->radioLogCount();
                    shownRows = rowsSinceCheckpoint();
                    takeBack();
                    takenBack = true;
                }
                const Taken taken = take(c);
                if (!taken.command && !taken.tooLong) {
                    // What came before it is applied; nothing after it is skipped over.
                    problem = unreadable(c.seq, taken.problem);
                    // The position stays at the last command applied, so nothing after the
                    // unreadable record counts as seen.
                    break;
                }
                if (taken.command)
                    applyLogged(c, *taken.command);
                else
                    tooLong.push_back(c.seq);
                if (mine)
                    std::erase_if(m_tentative, [&c](const Own& o) { return o.id == c.localId; });
            }
            // A command refused as too long also advances the position, because it is never
            // applied anywhere.
            m_seen = c.seq;
            m_seenHash = c.hash;
            if (mine)
                own.push_back(c.localId);
        }
        // giveAgain reapplies whatever is still tentative behind a new checkpoint. When nothing
        // was taken back and nothing is waiting, the checkpoint is no longer needed.
        if (takenBack)
            giveAgain();
        else if (m_tentative.empty())
            forgetCheckpoint();
    });
    emit applied();
    confirm(own);
    if (takenBack)
        tellMoved(firstRow, shownRows);
    if (waited && m_tentative.empty())
        emit settled();
    if (!tooLong.empty())
        say(refusedAsTooLong(tooLong));
    speak();
    // The error is thrown only after everything applied has been confirmed and told.
    if (!problem.isEmpty())
        throw journal::Error(problem, true);
}

// Requires a checkpoint. It covers every row from the checkpoint's row count to the end of the
// log.
QList<QStringList> Link::rowsSinceCheckpoint() const
{
    QList<QStringList> rows;
    for (int row = m_checkpoint->radioLogCount(); row < m_operation.radioLog().count(); ++row)
        rows.append(seenFields(m_operation.radioLog(), row));
    return rows;
}

// Each row is searched for after the place where the previous one was found. For example, with
// firstRow 4, shown rows found at 5 and 6 give "aus Nr. 5 wurde Nr. 6, aus Nr. 6 wurde Nr. 7".
void Link::tellMoved(int firstRow, const QList<QStringList>& shownRows)
{
    // Rows keep their order among themselves; others may have come between them.
    const journal::JournalTable& log = m_operation.radioLog();
    QStringList moves;
    int at = firstRow;
    for (qsizetype i = 0; i < shownRows.size(); ++i) {
        int found = at;
        while (found < log.count() && seenFields(log, found) != shownRows.at(i))
            ++found;
        // A row no longer in the log, for example one that was refused, is left out of the moves.
        if (found == log.count())
            continue;
        const auto before = firstRow + static_cast<int>(i);
        if (found != before)
            moves.append(QStringLiteral("aus Nr. %1 wurde Nr. %2").arg(before + 1).arg(found + 1));
        at = found + 1;
    }
    if (moves.isEmpty())
        return;
    // At most five moves are named. With 8 moves, five are listed followed by " und 3 weitere".
    constexpr qsizetype kTold = 5;
    QString list = moves.mid(0, kTold).join(QStringLiteral(", "));
    if (moves.size() > kTold)
        list += QStringLiteral(" und %1 weitere").arg(moves.size() - kTold);
    say(QStringLiteral("Die laufenden Nummern im Funkverkehr wurden neu vergeben, weil ein "
                       "anderer Platz im selben Augenblick eingetragen hat: %1.")
            .arg(list));
}

// Applies a continuation. The first skip commands are the seat's own, already shown, and only
// advance the position. Each piece is released once it is applied. An empty log emits nothing.
void Link::applyAll(std::vector<LogPiece>& log, std::size_t skip)
{
    QString problem;
    std::vector<qint64> tooLong;
    std::vector<qint64> own;
    if (log.empty())
        return;
    runBatch([&] {
        for (LogPiece& piece : log) {
            for (const LoggedCommand& c : *piece) {
                if (skip > 0) {
                    // The seat's own, shown here already in this order.
                    --skip;
                } else {
                    const Taken taken = take(c);
                    if (!taken.command && !taken.tooLong) {
                        // What came before it is applied; nothing after it is skipped over.
                        problem = unreadable(c.seq, taken.problem);
                        // Returning from the batch stops every remaining piece, not just this one.
                        return;
                    }
                    if (taken.command)
                        applyLogged(c, *taken.command);
                    else
                        tooLong.push_back(c.seq);
                }
                m_seen = c.seq;
                m_seenHash = c.hash;
                if (c.seat == m_queue->seat())
                    own.push_back(c.localId);
            }
            piece.reset();
        }
    });
    emit applied();
    confirm(own);
    if (!tooLong.empty())
        say(refusedAsTooLong(tooLong));
    if (!problem.isEmpty())
        throw journal::Error(problem, true);
}

// Commands from other seats are only applied. The seat's own commands that are still awaiting a
// verdict are judged again.
void Link::applyLogged(const LoggedCommand& logged, const journal::Command& command)
{
    const journal::Outcome outcome = m_applier.apply(commandId(logged.seat, logged.localId),
                                                     command, {logged.seat, logged.accepted});
    // The seat's own that it showed before the server had them are judged anew in the
    // server's order.
    if (logged.seat == m_queue->seat() && m_outcomes.contains(logged.localId))
        judge(logged.localId, command, outcome);
}

// The seat's own commands carry no accepted time here; the server's time comes later through
// restamp or applyLogged.
journal::Outcome Link::applyOwn(qint64 id, const journal::Command& command)
{
    const journal::Outcome outcome =
        m_applier.apply(commandId(m_queue->seat(), id), command, {m_queue->seat()});
    judge(id, command, outcome);
    return outcome;
}

// An unknown id counts as applied before. A refusal is told only when it differs from the earlier
// outcome, so reapplying the same refused entry after takeBack and giveAgain stays silent.
void Link::judge(qint64 id, const journal::Command& command, journal::Outcome outcome)
{
    const auto known = m_outcomes.find(id);
    const journal::Outcome before =
        known == m_outcomes.end() ? journal::Outcome::Applied : known->second;
    if (isRefusal(outcome) && outcome != before)
        say(refusalNotice(command, outcome, m_operation, m_applier));
    m_outcomes[id] = outcome;
}

// Restores the tables to the checkpoint, then puts back the entries already confirmed in this
// delivery at the server's time. This leaves only other seats' commands to follow.
void Link::takeBack()
{
    if (!m_checkpoint)
        return;
    m_checkpoint->restore(m_operation, m_applier);
    // Confirmed where they stood: the same again, in the same place.
    for (const Own& own : m_confirmedSince)
        m_applier.apply(commandId(m_queue->seat(), own.id), own.command,
                        {m_queue->seat(), own.accepted});
    m_confirmedSince.clear();
}

// The new checkpoint is taken before the tentative entries are reapplied, so the next takeBack
// removes exactly those entries.
void Link::giveAgain()
{
    forgetCheckpoint();
    if (m_tentative.empty())
        return;
    m_checkpoint.emplace(m_operation, m_applier);
    for (const Own& own : m_tentative)
        applyOwn(own.id, own.command);
}

void Link::forgetCheckpoint()
{
    m_checkpoint.reset();
    m_confirmedSince.clear();
}

// The outbox entries stay in the queue, so the next join sends them as pending. Clearing
// m_appending keeps an answer that will never arrive from blocking flush.
void Link::forgetTentative()
{
    m_outbox.clear();
    m_appending = false;
    forgetCheckpoint();
    if (m_tentative.empty())
        return;
    m_tentative.clear();
    emit settled();
}

// Confirmed entries leave the queue, and their pending outcomes are forgotten.
void Link::confirm(const std::vector<qint64>& ids)
{
    m_queue->confirm(ids);
    for (qint64 id : ids)
        m_outcomes.erase(id);
}

// Sentences collect until speak, so several of them reach the operator as one notice.
void Link::say(const QString& sentence)
{
    m_sentences.append(sentence);
}

// Callers prepend their main sentence, so it comes before refusals said along the way.
void Link::speak()
{
    if (m_sentences.isEmpty())
        return;
    const QString text = m_sentences.join(QLatin1Char(' '));
    m_sentences.clear();
    emit notice(text);
}

// After a successful streamed first join the tables already hold the log, and result.log was
// emptied. In that case nothing is cleared and nothing more is applied; only the date, time and
// too-long notice are added.
void Link::rebuild(JoinResult& result, const QString& date, const QString& time)
{
    // Half a log would hide what the seat showed: it keeps all of it instead.
    if (result.unreadableAt != 0)
        throw journal::Error(unreadable(result.unreadableAt, result.unreadable), true);
    std::vector<qint64> tooLong = std::exchange(m_streamedTooLong, {});
    runBatch([&] {
        // m_streamed is consumed here, so any later rebuild starts from empty tables.
        if (!std::exchange(m_streamed, false))
            clearTables();
        m_operation.setField(Field::Date, date);
        m_operation.setField(Field::Time, time);
        for (LogPiece& piece : result.log) {
            applyPiece(*piece, tooLong);
            piece.reset();
        }
    });
    emit applied();
    if (!tooLong.empty())
        say(refusedAsTooLong(tooLong));
}

// Resets everything the applier holds and clears location and keyword.
void Link::clearTables()
{
    m_applier.reset();
    m_operation.setField(Field::Location, QString());
    m_operation.setField(Field::Keyword, QString());
}

// Stops at the first command that is neither readable nor too long and returns its position. A
// default result, with position 0, means every command was taken.
Link::Unreadable Link::applyPiece(const std::vector<LoggedCommand>& piece,
                                  std::vector<qint64>& tooLong)
{
    for (const LoggedCommand& c : piece) {
        Taken taken = take(c);
        if (taken.command)
            applyLogged(c, *taken.command);
        else if (taken.tooLong)
            tooLong.push_back(c.seq);
        else
            return {c.seq, taken.problem};
    }
    return {};
}

// The station list is deliberately not checked, because it holds the master data until the
// operation's own list arrives.
bool Link::showsNothing() const
{
    // The station list is the master data's until the operation's comes.
    return m_operation.radioLog().count() == 0 && m_operation.orders().count() == 0 &&
           m_operation.deployed().count() == 0 && m_operation.location().isEmpty() &&
           m_operation.keyword().isEmpty() && m_operation.field(Field::ReportInterval).isEmpty();
}

// The station captions are saved first, so forgetStreamed can restore them. The tables are cleared
// once, at the first piece. After an unreadable record, the remaining pieces are still drained and
// released without being applied. An empty stream still clears the tables.
Link::Unreadable Link::takeStreamed(LogStream& stream)
{
    m_stationsBefore.clear();
    for (int row = 0; row < m_operation.station().count(); ++row)
        m_stationsBefore.append(m_operation.station().caption(row));
    m_streamedTooLong.clear();
    bool begun = false;
    Unreadable found;
    while (LogPiece piece = stream.next()) {
        if (found.seq == 0) {
            runBatch([&] {
                if (!std::exchange(begun, true))
                    clearTables();
                found = applyPiece(*piece, m_streamedTooLong);
            });
        }
        // Given back as the tables grow, so that the log is not held twice.
        piece.reset();
    }
    if (!begun)
        runBatch([this] { clearTables(); });
    return found;
}

void Link::forgetStreamed()
{
    clearTables();
    m_operation.station().appendCaptions(m_stationsBefore);
    m_streamedTooLong.clear();
}

// Deliveries from an older epoch, after leave, or while not online are dropped. An unreadable
// record ends sharing for good.
void Link::fetched(int epoch, std::vector<LoggedCommand> commands)
{
    if (epoch != m_epoch || m_left || m_state != State::Online)
        return;
    try {
        applyDelivery(std::move(commands));
    } catch (const journal::Error& e) {
        stopForGood(e.message());
    }
}

// Damage ends sharing for good. Any other loss works alone and retries.
void Link::lost(int epoch, const QString& reason, bool damage)
{
    if (epoch != m_epoch || m_left || m_state != State::Online)
        return;
    if (damage)
        stopForGood(reason);
    else
        lose();
}

// Returns Applied once the command has been accepted for sending. A later refusal in the server's
// order is told through a notice.
journal::Outcome Link::submit(const journal::Command& command)
{
    if (const journal::Outcome refused = journal::check(command);
        refused != journal::Outcome::Applied)
        return refused;
    // The check is made on the encoded form of the command.
    if (!fitsTheServer(journal::encode(command)))
        return journal::Outcome::TooLong;
    if (const auto* field = std::get_if<journal::command::SetField>(&command)) {
        holdHeader(*field);
        return journal::Outcome::Applied;
    }
    // In the order the operator gave them: the header typed before goes first.
    sendHeldHeader();
    send(command);
    return journal::Outcome::Applied;
}

// Applied at once under local id 0, without the queue. Only the latest value per field is held.
// For example, typing "Br", "Bra", "Brand" into one field leaves one held command for "Brand",
// sent when the timer, restarted on each key, runs out.
void Link::holdHeader(const journal::command::SetField& field)
{
    // Shown and recorded here at once; sent when the operator pauses, as one command for the
    // whole word rather than a round trip per key.
    runBatch([&] { m_applier.apply(commandId(seat(), 0), field); });
    m_heldHeader.erase(std::remove_if(m_heldHeader.begin(), m_heldHeader.end(),
                                      [&](const journal::command::SetField& held) {
                                          return held.field == field.field;
                                      }),
                       m_heldHeader.end());
    m_heldHeader.push_back(field);
    m_headerTimer.start();
}

// Fields go out in the order they were last edited, because each edit moved its field to the end.
void Link::sendHeldHeader()
{
    m_headerTimer.stop();
    const std::vector<journal::command::SetField> held = std::move(m_heldHeader);
    m_heldHeader.clear();
    for (const journal::command::SetField& field : held)
        send(field);
}

// Four paths: with no queue or after leave, nothing happens. When the operation is closed, the
// command is shown only here. When online or joining, it is tentative. Otherwise it is offline and
// queued.
void Link::send(const journal::Command& command)
{
    if (!m_queue || m_left)
        return;
    if (m_closed) {
        // Nothing of it can reach the operation it belongs to, and no other may take it.
        runBatch([&] { applyOwn(m_queue->reserve(), command); });
        speak();
        return;
    }
    // Queued before it is shown, so it survives a crash or a lost connection.
    const qint64 id = m_queue->add(command);
    // While a join is underway the entry is tentative, but flush holds it back until rejoined.
    if (m_state == State::Online || m_joining) {
        // Shown at once, with the number the seat expects; taken back and given again when
        // the server puts another seat's command before it.
        if (!m_checkpoint)
            m_checkpoint.emplace(m_operation, m_applier);
        m_tentative.push_back({id, command});
        m_outbox.push_back({id, command});
        runBatch([&] { applyOwn(id, command); });
        speak();
        flush();
        return;
    }
    // A seat away, or one that stopped sharing for good, goes on as a single seat: what is
    // entered is shown and recorded, and kept in the queue.
    runBatch([&] { applyOwn(id, command); });
    speak();
}

// Only one append is out at a time. The worker's appended answer clears the flag and calls flush
// again for what collected meanwhile.
void Link::flush()
{
    if (m_state != State::Online || m_joining || m_appending || m_outbox.empty())
        return;
    m_appending = true;
    // The outbox moves into the job, and the next commands start a new batch.
    post([worker = m_worker, epoch = m_epoch, operation = m_operationId,
          batch = std::move(m_outbox)] { worker->append(epoch, operation, batch); });
    m_outbox.clear();
}

// The blocking call waits for the worker. Whatever arrives with the final answer is applied, so
// the protocol written afterwards includes it.
Link::Leaving Link::leave()
{
    sendHeldHeader();
    Leaving leaving = Leaving::Unknown;
    if (m_state == State::Online && !m_joining) {
        // Waits for what is out and what the others sent up to now, so that the protocol this
        // seat may write holds all of it.
        std::optional<bool> last;
        std::vector<LoggedCommand> rest;
        QMetaObject::invokeMethod(
            m_worker,
            [&, batch = std::move(m_outbox), operation = m_operationId, seen = m_seen,
             hash = m_seenHash] { last = m_worker->leave(operation, batch, seen, hash, rest); },
            Qt::BlockingQueuedConnection);
        m_outbox.clear();
        if (last) {
            try {
                applyDelivery(std::move(rest));
            } catch (const journal::Error&) {
                // What could not be read was not shown before either.
            }
            // With no answer, the result stays Unknown and the queue is kept.
            leaving = *last ? Leaving::Last : Leaving::Others;
        }
    }
    m_left = true;
    // What could not be sent stays in the queue for the next start of a seat here.
    if (leaving != Leaving::Unknown && m_queue)
        m_queue->discard();
    m_retry.stop();
    hangUp();
    setState(State::Stopped);
    return leaving;
}

// Raising the epoch drops late answers. The tentative entries remain in the queue for the next
// join. The offline notice is given once per loss until a rejoin clears m_toldLost.
void Link::lose()
{
    ++m_epoch;
    hangUp();
    forgetTentative();
    setState(State::Offline);
    if (!m_toldLost) {
        m_toldLost = true;
        emit notice(QStringLiteral(
            "Verbindung zum gemeinsamen Einsatz unterbrochen. Dieser Platz arbeitet allein weiter "
            "und zeichnet alles auf; was Sie jetzt eintragen, wird übertragen, sobald der Server "
            "wieder erreichbar ist. Die anderen Plätze sehen es erst dann."));
    }
    m_retry.start();
}

// After this, reconnect does nothing, because it requires Offline. Every later entry is recorded
// only here.
void Link::stopForGood(const QString& reason)
{
    ++m_epoch;
    m_retry.stop();
    m_joining = false;
    hangUp();
    forgetTentative();
    setState(State::Stopped);
    m_sentences.prepend(QStringLiteral("%1. Dieser Platz arbeitet ab jetzt als Einzelplatz weiter; "
                                       "alles bleibt in seiner eigenen Aufzeichnung.")
                            .arg(reason));
    speak();
}

// The request is built on this thread before the job is queued. The join runs on the worker, and
// its answer returns queued under the same epoch, so an answer overtaken by a later lose or stop
// is ignored.
void Link::reconnect()
{
    if (m_state != State::Offline || m_joining || m_left)
        return;
    // Knocks without holding the window; what the operator enters meanwhile waits for the
    // answer and goes out after the join.
    m_joining = true;
    const int epoch = ++m_epoch;
    post([this, worker = m_worker, epoch, request = joinRequest(false)] {
        try {
            auto result = std::make_shared<JoinResult>(worker->join(epoch, request));
            QMetaObject::invokeMethod(
                this, [this, epoch, result] { rejoined(epoch, *result); }, Qt::QueuedConnection);
        } catch (const journal::Error& e) {
            QMetaObject::invokeMethod(
                this,
                [this, epoch, reason = e.message(), damage = e.isDamage()] {
                    notRejoined(epoch, reason, damage);
                },
                Qt::QueuedConnection);
        }
    });
}

// A closed operation leaves the seat working alone. A join that fails to apply ends sharing for
// good. On success, flush sends what was entered while the seat was joining.
void Link::rejoined(int epoch, JoinResult& result)
{
    if (epoch != m_epoch || m_left)
        return;
    m_joining = false;
    if (result.gap == JoinResult::Gap::Closed) {
        foundClosed();
        return;
    }
    try {
        joined(false, result);
    } catch (const journal::Error& e) {
        stopForGood(e.message());
        return;
    }
    follow(result);
    m_toldLost = false;
    setState(State::Online);
    flush();
}

// Entries entered while joining are no longer shown as tentative, but they stay in the queue for
// the next attempt.
void Link::notRejoined(int epoch, const QString& reason, bool damage)
{
    if (epoch != m_epoch || m_left)
        return;
    m_joining = false;
    forgetTentative();
    if (damage)
        stopForGood(reason);
    else
        m_retry.start();
}

} // namespace shared
