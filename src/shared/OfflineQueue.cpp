// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/OfflineQueue.h"

#include "journal/Error.h"
#include "shared/SqliteStatement.h"
#include "store/RecordNames.h"
#include "store/SessionLock.h"

#include <algorithm>
#include <functional>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>
#include <sqlite3.h>

namespace shared
{

namespace
{

constexpr const char* kPrefix = "gemeinsam-";

} // namespace

// Adopts the file of a seat that is no longer running when one can be locked; only when none can
// be taken does it begin a new seat, taking the lock before the database file exists, so a seat
// starting at the same time cannot lock it and take it over.
std::unique_ptr<OfflineQueue> OfflineQueue::claim(const QString& folder, QStringList* problems)
{
    if (!QDir().mkpath(folder))
        throw journal::Error(
            QStringLiteral("Der Ordner „%1“ kann nicht angelegt werden").arg(folder));
    // A left-over queue comes first, so the commands a dead seat still held go out under that
    // seat's own name and key.
    if (auto queue = claimLeftOver(folder, problems))
        return queue;
    std::unique_ptr<OfflineQueue> queue(new OfflineQueue);
    store::SessionLock::Outcome outcome = store::SessionLock::Outcome::Failed;
    int error = 0;
    // The seat's name also names its files: `base` is the folder, the prefix and the UUID, with
    // ".lock" and ".db" added below.
    const QString seat = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString base = folder + QLatin1Char('/') + QLatin1String(kPrefix) + seat;
    queue->m_lock = store::SessionLock::acquire(base + QStringLiteral(".lock"), outcome, error);
    // A lock that cannot be taken here is fatal: without it the seat would have no file of its
    // own.
    if (!queue->m_lock)
        throw journal::Error(
            QStringLiteral("Im Ordner „%1“ kann die Warteschlange des gemeinsamen Einsatzes nicht "
                           "angelegt werden: %2")
                .arg(folder, store::describeSystemError(error)));
    queue->m_seat = seat;
    // `fresh` makes open() write this seat's name into the file instead of reading one from it.
    queue->open(base + QStringLiteral(".db"), true);
    return queue;
}

// Tries the lock files in name order and returns the first queue it can lock and open; a damaged
// one is set aside and the loop goes on to the next.
std::unique_ptr<OfflineQueue> OfflineQueue::claimLeftOver(const QString& folder,
                                                          QStringList* problems)
{
    store::SessionLock::Outcome outcome = store::SessionLock::Outcome::Failed;
    int error = 0;
    // A lock that can be taken belongs to a seat that is gone: its file is ours now.
    const QStringList locks = QDir(folder).entryList(
        {QLatin1String(kPrefix) + QStringLiteral("*.lock")}, QDir::Files, QDir::Name);
    for (const QString& name : locks) {
        const QString lockPath = folder + QLatin1Char('/') + name;
        auto lock = store::SessionLock::acquire(lockPath, outcome, error);
        // The lock is held, so its seat is still running and the file is not ours.
        if (!lock)
            continue;
        // chopped(5) drops ".lock", e.g. "prefix-abc.lock" gives "prefix-abc.db".
        const QString path = lockPath.chopped(5) + QStringLiteral(".db");
        // A lock without a database holds nothing to send, so only the lock file is removed.
        if (!QFile::exists(path)) {
            lock->removeFile();
            continue;
        }
        std::unique_ptr<OfflineQueue> queue(new OfflineQueue);
        queue->m_lock = std::move(lock);
        try {
            queue->open(path, false);
            return queue;
        } catch (const journal::Error& e) {
            // Only damage is set aside; any other failure, such as a full disk, ends the whole
            // claim rather than skipping a file that may still be good.
            if (!e.isDamage())
                throw;
            // Set aside as a damaged record is: what it held cannot be sent, and saying so
            // is all that is left to do.
            sqlite3_close(queue->m_db);
            // Closed and cleared before the rename, so the file is no longer open and the
            // destructor does not close the handle a second time.
            queue->m_db = nullptr;
            const QString target = store::setAside(path);
            // Kept locked when it cannot be renamed: it is met again, and told again, at the
            // next start rather than overwritten.
            if (!target.isEmpty())
                queue->m_lock->removeFile();
            // `problems` may be null, and the file is still set aside then.
            if (problems)
                problems->append(
                    (target.isEmpty()
                         ? QStringLiteral("%1. Die Warteschlange lässt sich nicht umbenennen")
                               .arg(e.message())
                         : QStringLiteral("%1. Die Warteschlange wurde als „%2“ beiseitegelegt")
                               .arg(e.message(), target)) +
                    QStringLiteral("; was darin noch auf die Übertragung wartete, fehlt im "
                                   "gemeinsamen Einsatz. Bitte prüfen Sie das Protokoll und "
                                   "tragen Sie Fehlendes nach."));
        }
    }
    // No file could be adopted: claim() begins a new seat.
    return nullptr;
}

OfflineQueue::~OfflineQueue()
{
    // sqlite3_close accepts a null handle, which is what discard() and a set-aside file leave
    // behind.
    sqlite3_close(m_db);
}

void OfflineQueue::fail(const QString& doing)
{
    // The code of the call that just failed on this handle: a corrupt file or one that is not a
    // database counts as damage, which claimLeftOver sets aside; every other code is passed on as
    // an ordinary error.
    const int code = sqlite3_errcode(m_db);
    throw journal::Error(QStringLiteral("Die Warteschlange „%1“ kann nicht %2: %3")
                             .arg(m_path, doing, QString::fromUtf8(sqlite3_errmsg(m_db))),
                         code == SQLITE_CORRUPT || code == SQLITE_NOTADB);
}

void OfflineQueue::damaged(const QString& what)
{
    // For contents SQLite reads without complaint but which make no sense to the queue; always
    // damage.
    throw journal::Error(
        QStringLiteral("Die Warteschlange „%1“ ist beschädigt: %2").arg(m_path, what), true);
}

void OfflineQueue::exec(const char* sql)
{
    // The message is not taken here; fail() reads it from the handle.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("geschrieben werden"));
}

// Order matters: the file is opened, closed to other users, then set up, and only then are meta
// and pending rows read or written.
void OfflineQueue::open(const QString& path, bool fresh)
{
    m_path = path;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        fail(QStringLiteral("geöffnet werden"));
    // It holds the seat's key: the user's alone, before anything is written. The log files
    // SQLite adds take the same mode.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw journal::Error(
            QStringLiteral("Die Warteschlange „%1“ kann nicht vor anderen Benutzern geschützt "
                           "werden")
                .arg(path));
    // WAL with synchronous FULL means a committed add() is on disk before it returns, which is
    // what lets a crashed seat resend everything.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // IF NOT EXISTS lets the same statements serve a new file and an adopted one.
    exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS pending (local_id INTEGER PRIMARY KEY, kind INTEGER NOT "
         "NULL, vals TEXT NOT NULL)");
    if (fresh) {
        setMeta("seat", m_seat);
    } else {
        // Meta first, then pending, so the rows can raise the "next" counter read from meta.
        readMeta();
        readPending();
    }
    // A queue of a program from before keys gets its key now.
    if (m_key.isEmpty()) {
        m_key.resize(32);
        QRandomGenerator::system()->generate(m_key.begin(), m_key.end());
        setMeta("key", QString::fromLatin1(m_key.toHex()));
    }
}

void OfflineQueue::forEachRow(const char* sql,
                              const std::function<void(const SqliteStatement&)>& row)
{
    SqliteStatement statement(m_db, sql);
    if (!statement.ok())
        fail(QStringLiteral("gelesen werden"));
    int step = SQLITE_ROW;
    // Each row is handed to the callback while the statement is still stepping.
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        row(statement);
    // A read that stops early is damage or a failing disk, never the end of the rows.
    if (step != SQLITE_DONE)
        fail(QStringLiteral("gelesen werden"));
}

void OfflineQueue::readMeta()
{
    // Unknown keys are ignored; "next" is kept at least 1.
    forEachRow("SELECT key, value FROM meta", [this](const SqliteStatement& meta) {
        const QString key = meta.text(0);
        if (key == QLatin1String("seat"))
            m_seat = meta.text(1);
        else if (key == QLatin1String("operation"))
            m_operation = meta.text(1).toLongLong();
        else if (key == QLatin1String("next"))
            m_nextId = std::max<qint64>(1, meta.text(1).toLongLong());
        else if (key == QLatin1String("key"))
            m_key = QByteArray::fromHex(meta.text(1).toLatin1());
    });
    if (m_seat.isEmpty())
        damaged(QStringLiteral("sie nennt ihren Platz nicht"));
    // A missing key is allowed and is made in open(); a key that is there but does not come out as
    // 32 bytes is damage.
    if (!m_key.isEmpty() && m_key.size() != 32)
        damaged(QStringLiteral("der Schlüssel des Platzes ist nicht lesbar"));
}

void OfflineQueue::readPending()
{
    // Read in id order so they are sent again in the order they were given.
    forEachRow("SELECT local_id, kind, vals FROM pending ORDER BY local_id",
               [this](const SqliteStatement& rows) {
                   const qint64 id = rows.number(0);
                   journal::EncodedCommand encoded{static_cast<int>(rows.number(1)), {}};
                   if (!journal::decodeValues(rows.text(2), encoded.values))
                       damaged(
                           QStringLiteral("die Werte von Eintrag %1 sind nicht lesbar").arg(id));
                   journal::Decoded decoded = journal::decode(encoded);
                   if (!decoded.command)
                       damaged(QStringLiteral("Eintrag %1 ist %2").arg(id).arg(decoded.problem));
                   // Ids stay above every kept row even if "next" lags: meta next 5 with rows 4
                   // and 7 gives 8.
                   m_nextId = std::max(m_nextId, id + 1);
                   m_pending.push_back({id, std::move(*decoded.command)});
               });
}

void OfflineQueue::setMeta(const char* key, const QString& value)
{
    // The key is the primary key, so each meta entry stays a single row.
    SqliteStatement statement(m_db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    if (!statement.ok())
        fail(QStringLiteral("geschrieben werden"));
    statement.bind(1, QString::fromLatin1(key));
    statement.bind(2, value);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        fail(QStringLiteral("geschrieben werden"));
}

void OfflineQueue::setOperation(qint64 operation)
{
    // An unchanged operation writes nothing.
    if (operation == m_operation)
        return;
    setMeta("operation", QString::number(operation));
    m_operation = operation;
}

qint64 OfflineQueue::add(const journal::Command& command)
{
    const qint64 id = m_nextId;
    // The row and the raised counter commit together, so a crash leaves neither a row under a
    // reused id nor a counter behind its rows.
    inTransaction(
        m_db, [this](const char* sql) { exec(sql); },
        [&] {
            SqliteStatement statement(
                m_db, "INSERT INTO pending (local_id, kind, vals) VALUES (?, ?, ?)");
            if (!statement.ok())
                fail(QStringLiteral("geschrieben werden"));
            statement.bind(1, id);
            const journal::EncodedCommand encoded = journal::encode(command);
            statement.bind(2, static_cast<qint64>(encoded.kind));
            statement.bind(3, journal::encodeValues(encoded.values));
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                fail(QStringLiteral("geschrieben werden"));
            // The id is never given twice, also after the rows are confirmed and gone: the server
            // tells a resent command from a new one by it.
            setMeta("next", QString::number(id + 1));
        });
    // Memory changes only after the commit, so an add() that throws leaves the id and the pending
    // list as they were.
    m_nextId = id + 1;
    m_pending.push_back({id, command});
    return id;
}

qint64 OfflineQueue::reserve()
{
    const qint64 id = m_nextId;
    // No transaction is needed for a single write: with next at 5 this returns 5 and stores 6.
    setMeta("next", QString::number(id + 1));
    m_nextId = id + 1;
    return id;
}

void OfflineQueue::confirm(const std::vector<qint64>& localIds)
{
    if (localIds.empty())
        return;
    // A confirmation lost in a crash costs a resend the server recognises; it need not wait for
    // the disk as a new command does.
    exec("PRAGMA synchronous=NORMAL");
    try {
        inTransaction(
            m_db, [this](const char* sql) { exec(sql); },
            [&] {
                SqliteStatement statement(m_db, "DELETE FROM pending WHERE local_id = ?");
                if (!statement.ok())
                    fail(QStringLiteral("geschrieben werden"));
                for (qint64 id : localIds) {
                    // The one statement is reset and bound again for each id.
                    sqlite3_reset(statement.get());
                    statement.bind(1, id);
                    if (sqlite3_step(statement.get()) != SQLITE_DONE)
                        fail(QStringLiteral("geschrieben werden"));
                }
            });
    } catch (...) {
        // FULL is restored before the error goes on, so a later add() is not written with the
        // weaker setting.
        sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        throw;
    }
    exec("PRAGMA synchronous=FULL");
    // A sorted copy lets each pending entry be looked up by binary search; memory changes only
    // after the delete has committed.
    std::vector<qint64> gone = localIds;
    std::sort(gone.begin(), gone.end());
    std::erase_if(m_pending, [&gone](const Database::Pending& p) {
        return std::binary_search(gone.begin(), gone.end(), p.localId);
    });
}

void OfflineQueue::discard()
{
    // With anything pending the file stays, for the next start to find and send.
    if (!m_pending.empty())
        return;
    sqlite3_close(m_db);
    m_db = nullptr;
    // The database and the two files WAL mode keeps beside it go first, and the lock file last.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(m_path + suffix);
    m_lock->removeFile();
}

} // namespace shared
