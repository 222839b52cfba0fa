// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Link.h"

#include "journal/Error.h"
#include "shared/OfflineQueue.h"

#include <algorithm>
#include <optional>

#include <libpq-fe.h>

namespace shared
{

using Field = journal::Operation::Field;

namespace
{

QString pluralEntries(qsizetype n)
{
    return n == 1 ? QStringLiteral("Ein Eintrag, der") : QStringLiteral("%1 Einträge, die").arg(n);
}

void drop(QPointer<QSocketNotifier>& notifier)
{
    // It may be the very notifier whose signal is being delivered.
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

} // namespace

Link::Link(Settings settings, QString stateFolder, journal::Operation& operation, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_folder(std::move(stateFolder)),
      m_operation(operation), m_applier(operation)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(Intervals{}.retryMs);
    connect(&m_retry, &QTimer::timeout, this, &Link::reconnect);
    m_headerTimer.setSingleShot(true);
    m_headerTimer.setInterval(Intervals{}.headerPauseMs);
    connect(&m_headerTimer, &QTimer::timeout, this,
            [this] { runBatch([this] { sendHeldHeader(); }); });
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(Intervals{}.connectTimeoutMs);
    connect(&m_connectTimeout, &QTimer::timeout, this, [this] {
        abandonConnect();
        m_retry.start();
    });
}

Link::~Link()
{
    abandonConnect();
    drop(m_notifier);
}

QString Link::seat() const
{
    return m_queue ? m_queue->seat() : QString();
}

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

void Link::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit statusChanged(statusText());
}

void Link::runBatch(const std::function<void()>& change)
{
    if (m_runner)
        m_runner(change);
    else
        change();
}

void Link::setIntervals(const Intervals& intervals)
{
    m_retry.setInterval(intervals.retryMs);
    m_headerTimer.setInterval(intervals.headerPauseMs);
    m_connectTimeout.setInterval(intervals.connectTimeoutMs);
}

void Link::start(const QStringList& stations)
{
    m_stations = stations;
    QStringList problems;
    m_queue = OfflineQueue::claim(m_folder, &problems);
    for (const QString& problem : problems)
        emit notice(problem);
    try {
        m_db = Database::connect(m_settings);
        synchronise(true);
    } catch (const journal::Error& e) {
        m_db.reset();
        // Only what this program cannot use ends sharing; a server away or refusing just now
        // may take the seat later.
        if (e.isDamage())
            throw;
        startAlone(e.message());
        return;
    }
    watchServer();
    setState(State::Online);
}

void Link::startAlone(const QString& reason)
{
    // What was entered here before and never reached the server is shown, as it was then.
    const std::vector<Database::Pending> pending = m_queue->pending();
    if (!pending.empty()) {
        runBatch([&] {
            for (const Database::Pending& p : pending)
                m_applier.apply(commandId(m_queue->seat(), p.localId), p.command);
        });
        emit applied();
    }
    setState(State::Offline);
    m_toldLost = true;
    emit notice(QStringLiteral("%1. Dieser Platz arbeitet allein weiter und zeichnet alles auf; "
                               "was Sie eintragen, wird übertragen, sobald der gemeinsame Einsatz "
                               "wieder erreichbar ist.")
                    .arg(reason));
    m_retry.start();
}

std::vector<Database::Pending> Link::outgoing(bool sameOperation,
                                              const std::vector<LoggedCommand>& before,
                                              const std::vector<Database::Pending>& own)
{
    std::vector<Database::Pending> batch;
    const int stationList = journal::encode(journal::command::StationList{}).kind;
    if (!sameOperation && std::none_of(before.begin(), before.end(), [&](const LoggedCommand& c) {
            return c.encoded.kind == stationList;
        })) {
        // First, so that what the seat did offline finds the vehicles it saw.
        const journal::Command list = journal::command::StationList{m_stations};
        batch.push_back({m_queue->add(list), list});
    }
    batch.insert(batch.end(), own.begin(), own.end());
    return batch;
}

bool Link::startsWithOwn(const std::vector<LoggedCommand>& logged,
                         const std::vector<Database::Pending>& own) const
{
    if (logged.size() < own.size())
        return false;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (logged[i].seat != m_queue->seat() || logged[i].localId != own[i].localId)
            return false;
    }
    return true;
}

void Link::synchronise(bool fresh)
{
    m_db->prepare();
    const Database::Joined joined =
        m_db->join(m_queue->seat(), m_operation.startDate(), m_operation.startTime());
    m_db->listen();
    const bool same = !fresh && joined.operation == m_operationId;
    const qint64 after = same ? m_seen : 0;

    // What the operator entered here and the server has not confirmed.
    const std::vector<Database::Pending> own = m_queue->pending();
    const std::vector<Database::Pending> batch =
        outgoing(same, m_db->fetch(joined.operation, after), own);
    std::size_t newToServer = 0;
    if (!batch.empty()) {
        const auto appended = m_db->append(joined.operation, m_queue->seat(), batch);
        if (!appended)
            throw journal::Error(QStringLiteral("Der gemeinsame Einsatz wurde eben geschlossen"));
        // What the server had already (its answer was lost) was sent before, not now.
        newToServer = static_cast<std::size_t>(
            std::count_if(own.begin(), own.end(), [&](const Database::Pending& p) {
                return std::find(appended->begin(), appended->end(), p.localId) != appended->end();
            }));
    }
    const std::vector<LoggedCommand> logged = m_db->fetch(joined.operation, after);

    QList<journal::Row> shownBefore;
    for (int i = 0; i < m_operation.radioLog().count(); ++i)
        shownBefore.append(m_operation.radioLog().row(i));
    const bool newOperation = m_operationId != 0 && m_operationId != joined.operation;
    if (same && startsWithOwn(logged, own)) {
        applyAll(std::vector<LoggedCommand>(
            logged.begin() + static_cast<std::ptrdiff_t>(own.size()), logged.end()));
        if (!logged.empty())
            m_seen = logged.back().seq;
    } else {
        rebuild(same ? m_db->fetch(joined.operation, 0) : logged, joined.startDate,
                joined.startTime);
    }
    m_operationId = joined.operation;
    m_queue->setOperation(joined.operation);
    std::vector<qint64> sent;
    for (const Database::Pending& p : batch)
        sent.push_back(p.localId);
    m_queue->confirm(sent);

    // Whether a row the operator saw now stands under another number.
    bool renumbered = false;
    for (qsizetype i = 0; i < shownBefore.size() && !renumbered; ++i)
        renumbered = i >= m_operation.radioLog().count() ||
                     !(m_operation.radioLog().row(static_cast<int>(i)) == shownBefore[i]);
    tellRejoined(fresh, newToServer, newOperation, renumbered, joined);
}

void Link::tellRejoined(bool fresh, std::size_t sent, bool newOperation, bool renumbered,
                        const Database::Joined& joined)
{
    const auto n = static_cast<qsizetype>(sent);
    const QString were = sent == 1 ? QString() : QStringLiteral("n");
    const QString are = sent == 1 ? QStringLiteral("ist") : QStringLiteral("sind");
    if (fresh) {
        if (sent > 0)
            emit notice(QStringLiteral("%1 beim letzten Lauf dieses Platzes nicht mehr an den "
                                       "gemeinsamen Einsatz übertragen werden konnte%2, %3 jetzt "
                                       "übertragen.")
                            .arg(pluralEntries(n), were, are));
        return;
    }
    QString message = QStringLiteral("Wieder mit dem gemeinsamen Einsatz verbunden.");
    if (newOperation)
        message += QStringLiteral(" Der bisherige gemeinsame Einsatz war inzwischen an allen "
                                  "anderen Plätzen beendet; dieser Platz arbeitet jetzt im "
                                  "Einsatz vom %1 %2.")
                       .arg(joined.startDate, joined.startTime);
    if (sent > 0)
        message += QStringLiteral(" %1 in der Zwischenzeit hier erfasst wurde%2, %3 jetzt "
                                  "übertragen.")
                       .arg(pluralEntries(n), were, are);
    if (renumbered)
        message += QStringLiteral(" Die laufenden Nummern im Funkverkehr wurden dabei neu "
                                  "vergeben, weil andere Plätze in der Zwischenzeit ebenfalls "
                                  "Meldungen eingetragen haben.");
    emit notice(message);
}

namespace
{

struct Readable {
    const LoggedCommand* logged;
    // None for a command too long to be taken: no seat applies it.
    std::optional<journal::Command> command;
};

// The commands in order up to the first this program cannot read; why it cannot, in `problem`.
std::vector<Readable> readable(const std::vector<LoggedCommand>& commands, QString& problem)
{
    std::vector<Readable> result;
    result.reserve(commands.size());
    for (const LoggedCommand& c : commands) {
        if (c.oversized || !fitsTheServer(c.encoded)) {
            result.push_back({&c, std::nullopt});
            continue;
        }
        journal::Decoded decoded = decode(c);
        if (!decoded.command) {
            problem = QStringLiteral("Im gemeinsamen Einsatz steht an Stelle %1 %2, den diese "
                                     "Version von Sprechkladde nicht lesen kann. Vermutlich "
                                     "arbeitet ein anderer Platz mit einer neueren Version; was "
                                     "ab dort eingetragen wurde, zeigt dieser Platz nicht. Bitte "
                                     "aktualisieren Sie Sprechkladde an diesem Platz und starten "
                                     "Sie es neu")
                          .arg(c.seq)
                          .arg(decoded.problem);
            break;
        }
        result.push_back({&c, std::move(decoded.command)});
    }
    return result;
}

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

void Link::applyAll(const std::vector<LoggedCommand>& commands)
{
    QString problem;
    const std::vector<Readable> ready = readable(commands, problem);
    std::vector<qint64> tooLong;
    if (!ready.empty()) {
        std::vector<qint64> own;
        runBatch([&] {
            for (const Readable& r : ready) {
                if (r.command)
                    m_applier.apply(commandId(r.logged->seat, r.logged->localId), *r.command);
                else
                    tooLong.push_back(r.logged->seq);
                m_seen = r.logged->seq;
                if (r.logged->seat == m_queue->seat())
                    own.push_back(r.logged->localId);
            }
        });
        emit applied();
        m_queue->confirm(own);
    }
    if (!tooLong.empty())
        emit notice(refusedAsTooLong(tooLong));
    if (!problem.isEmpty())
        throw journal::Error(problem, true);
}

void Link::rebuild(const std::vector<LoggedCommand>& commands, const QString& date,
                   const QString& time)
{
    QString problem;
    const std::vector<Readable> ready = readable(commands, problem);
    // Half a log would hide what the seat showed: it keeps all of it instead.
    if (!problem.isEmpty())
        throw journal::Error(problem, true);
    std::vector<qint64> tooLong;
    runBatch([&] {
        m_applier.reset();
        m_operation.setField(Field::Location, QString());
        m_operation.setField(Field::Keyword, QString());
        m_operation.setField(Field::Date, date);
        m_operation.setField(Field::Time, time);
        for (const Readable& r : ready) {
            if (r.command)
                m_applier.apply(commandId(r.logged->seat, r.logged->localId), *r.command);
            else
                tooLong.push_back(r.logged->seq);
        }
    });
    m_seen = commands.empty() ? 0 : commands.back().seq;
    emit applied();
    if (!tooLong.empty())
        emit notice(refusedAsTooLong(tooLong));
}

void Link::catchUp()
{
    // Notifications that arrived while a statement ran were read with it, and no socket
    // event will tell of them again.
    do {
        applyAll(m_db->fetch(m_operationId, m_seen));
    } while (m_db->takeNotifications(false));
}

journal::Outcome Link::submit(const journal::Command& command)
{
    if (const journal::Outcome refused = journal::check(command);
        refused != journal::Outcome::Applied)
        return refused;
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

void Link::sendHeldHeader()
{
    m_headerTimer.stop();
    const std::vector<journal::command::SetField> held = std::move(m_heldHeader);
    m_heldHeader.clear();
    for (const journal::command::SetField& field : held)
        send(field);
}

void Link::send(const journal::Command& command)
{
    // A seat that stopped sharing for good goes on as a single seat: what is entered is shown
    // and recorded as when the server is away, and kept in the queue.
    if (!m_queue || m_left)
        return;
    const qint64 id = m_queue->add(command);
    if (m_db) {
        try {
            if (m_db->append(m_operationId, m_queue->seat(), {{id, command}}))
                catchUp();
            else
                // Closed by the others while this seat was counted out: in again, as after a
                // loss.
                lose();
        } catch (const journal::Error& e) {
            // Either way the command is shown here at once, below.
            if (e.isDamage())
                stopForGood(e.message());
            else
                lose();
        }
    }
    // Alone: shown at once, sent later. catchUp may have applied it already before it failed.
    const auto& pending = m_queue->pending();
    if (std::any_of(pending.begin(), pending.end(),
                    [id](const Database::Pending& p) { return p.localId == id; }))
        runBatch([&] { m_applier.apply(commandId(m_queue->seat(), id), command); });
}

Link::Leaving Link::leave()
{
    sendHeldHeader();
    m_left = true;
    Leaving leaving = Leaving::Unknown;
    if (m_db) {
        try {
            leaving = m_db->leave(m_operationId, m_queue->seat()) ? Leaving::Last : Leaving::Others;
        } catch (const journal::Error&) {
        }
    }
    // What could not be sent stays in the queue for the next start of a seat here.
    if (leaving != Leaving::Unknown && m_queue)
        m_queue->discard();
    m_retry.stop();
    abandonConnect();
    drop(m_notifier);
    m_db.reset();
    setState(State::Stopped);
    return leaving;
}

void Link::watchServer()
{
    drop(m_notifier);
    m_notifier =
        new QSocketNotifier(static_cast<qintptr>(m_db->socket()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Link::readServer);
}

void Link::readServer()
{
    if (!m_db)
        return;
    try {
        if (m_db->takeNotifications(true))
            catchUp();
        return;
    } catch (const journal::Error& e) {
        if (e.isDamage()) {
            stopForGood(e.message());
            return;
        }
    }
    lose();
}

void Link::lose()
{
    drop(m_notifier);
    m_db.reset();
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

void Link::stopForGood(const QString& reason)
{
    m_retry.stop();
    abandonConnect();
    drop(m_notifier);
    m_db.reset();
    setState(State::Stopped);
    emit notice(QStringLiteral("%1. Dieser Platz arbeitet ab jetzt als Einzelplatz weiter; alles "
                               "bleibt in seiner eigenen Aufzeichnung.")
                    .arg(reason));
}

void Link::reconnect()
{
    if (m_state != State::Offline || m_connecting)
        return;
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : m_settings.parameters()) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // Without blocking: the operator goes on working while the seat knocks.
    m_connecting = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (!m_connecting || PQstatus(m_connecting) == CONNECTION_BAD) {
        abandonConnect();
        m_retry.start();
        return;
    }
    m_connectTimeout.start();
    pollConnect(PGRES_POLLING_WRITING);
}

void Link::pollConnect(int status)
{
    drop(m_connectNotifier);
    switch (static_cast<PostgresPollingStatusType>(status)) {
    case PGRES_POLLING_OK: {
        m_connectTimeout.stop();
        m_db = std::make_unique<Database>(m_connecting);
        m_connecting = nullptr;
        try {
            synchronise(false);
            m_toldLost = false;
            watchServer();
            setState(State::Online);
        } catch (const journal::Error& e) {
            if (e.isDamage()) {
                stopForGood(e.message());
                return;
            }
            m_db.reset();
            m_retry.start();
        }
        return;
    }
    case PGRES_POLLING_READING:
    case PGRES_POLLING_WRITING:
        m_connectNotifier = new QSocketNotifier(
            static_cast<qintptr>(PQsocket(m_connecting)),
            status == PGRES_POLLING_READING ? QSocketNotifier::Read : QSocketNotifier::Write, this);
        connect(m_connectNotifier, &QSocketNotifier::activated, this,
                [this] { pollConnect(PQconnectPoll(m_connecting)); });
        return;
    default:
        abandonConnect();
        m_retry.start();
        return;
    }
}

void Link::abandonConnect()
{
    m_connectTimeout.stop();
    drop(m_connectNotifier);
    if (m_connecting)
        PQfinish(m_connecting);
    m_connecting = nullptr;
}

} // namespace shared
