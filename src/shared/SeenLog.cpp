// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/SeenLog.h"

#include "journal/Error.h"
#include "shared/SqliteStatement.h"

#include <functional>
#include <QFile>

namespace shared
{

std::unique_ptr<SeenLog> SeenLog::open(const QString& path)
{
    // Held in a unique_ptr so that when fail throws during opening, the destructor still closes
    // whatever handle SQLite returned.
    std::unique_ptr<SeenLog> log(new SeenLog);
    log->m_path = path;
    if (sqlite3_open_v2(path.toUtf8().constData(), &log->m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        log->fail(QStringLiteral("geöffnet werden"));
    // WAL mode creates the -wal and -shm files that remove deletes along with the database file.
    log->exec("PRAGMA journal_mode=WAL");
    // Kept through a crash of the program; the server holds the same until it fails.
    log->exec("PRAGMA synchronous=NORMAL");
    log->exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    // seq is the key, so add replaces a command fetched again under the same seq instead of
    // storing it twice.
    log->exec("CREATE TABLE IF NOT EXISTS seen (seq INTEGER PRIMARY KEY, seat TEXT NOT NULL, "
              "local_id INTEGER NOT NULL, kind INTEGER NOT NULL, vals TEXT NOT NULL, hash BLOB "
              "NOT NULL, proof BLOB)");
    // place numbers the commands within one ident, giving the order withheld returns them in.
    log->exec("CREATE TABLE IF NOT EXISTS withheld (ident TEXT NOT NULL, place INTEGER NOT NULL, "
              "seat TEXT NOT NULL, local_id INTEGER NOT NULL, kind INTEGER NOT NULL, vals TEXT "
              "NOT NULL, proof BLOB, PRIMARY KEY (ident, place))");
    // A list from before proofs: what it holds is given back without them.
    if (!SqliteStatement(log->m_db, "SELECT proof FROM seen LIMIT 0").ok())
        log->exec("ALTER TABLE seen ADD COLUMN proof BLOB");
    // A new file has no ident row; m_ident then stays empty.
    SqliteStatement ident(log->m_db, "SELECT value FROM meta WHERE key = 'ident'");
    if (!ident.ok())
        log->fail(QStringLiteral("gelesen werden"));
    // Any step result other than a row leaves m_ident empty.
    if (sqlite3_step(ident.get()) == SQLITE_ROW)
        log->m_ident = ident.text(0);
    return log;
}

SeenLog::~SeenLog()
{
    // Closing a null handle is a no-op in SQLite, so this is harmless after remove.
    sqlite3_close(m_db);
}

void SeenLog::fail(const QString& doing)
{
    // Always throws; the message names the file and what could not be done, with SQLite's last
    // error for that handle.
    throw journal::Error(QStringLiteral("Die Liste der gesehenen Einträge „%1“ kann nicht %2: %3")
                             .arg(m_path, doing, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void SeenLog::exec(const char* sql)
{
    // For statements without parameters or result rows.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("geschrieben werden"));
}

void SeenLog::reset(const QString& ident)
{
    inTransaction(
        m_db, [this](const char* sql) { exec(sql); },
        [&] {
            // Emptying seen and storing the new ident happen in one transaction; the withheld
            // table is not touched, so withheld commands survive a reset.
            exec("DELETE FROM seen");
            SqliteStatement statement(
                m_db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('ident', ?)");
            if (!statement.ok())
                fail(QStringLiteral("geschrieben werden"));
            statement.bind(1, ident);
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                fail(QStringLiteral("geschrieben werden"));
        });
    // Set only after the transaction has run, so a failure leaves the previous ident in memory.
    m_ident = ident;
}

void SeenLog::add(const std::vector<LoggedCommand>& commands)
{
    // An empty batch opens no transaction.
    if (commands.empty())
        return;
    inTransaction(
        m_db, [this](const char* sql) { exec(sql); },
        [&] {
            SqliteStatement statement(m_db,
                                      "INSERT OR REPLACE INTO seen (seq, seat, local_id, kind, "
                                      "vals, hash, proof) VALUES (?, ?, ?, ?, ?, ?, ?)");
            if (!statement.ok())
                fail(QStringLiteral("geschrieben werden"));
            QString seat;
            QByteArray seatUtf8;
            for (const LoggedCommand& c : commands) {
                // The one prepared statement is reset before each row is bound and stepped again.
                sqlite3_reset(statement.get());
                statement.bind(1, c.seq);
                // The UTF-8 form of the seat is rebuilt only when the seat differs from the
                // previous command's, so a run of commands from one seat is converted once.
                if (c.seat != seat) {
                    seat = c.seat;
                    seatUtf8 = seat.toUtf8();
                }
                statement.bindUtf8(2, seatUtf8);
                statement.bind(3, c.localId);
                statement.bind(4, static_cast<qint64>(c.kind));
                // What was too long to be fetched is no seat's to give back.
                statement.bindUtf8(5, c.values);
                statement.bind(6, c.hash);
                statement.bind(7, c.proof);
                if (sqlite3_step(statement.get()) != SQLITE_DONE)
                    fail(QStringLiteral("geschrieben werden"));
            }
        });
}

QByteArray SeenLog::hashAt(qint64 seq)
{
    SqliteStatement statement(m_db, "SELECT hash FROM seen WHERE seq = ?");
    if (!statement.ok())
        fail(QStringLiteral("gelesen werden"));
    statement.bind(1, seq);
    // Also empty when the step fails instead of finding no row.
    return sqlite3_step(statement.get()) == SQLITE_ROW ? statement.blob(0) : QByteArray();
}

// The query must give its columns as seat, local id, kind, values and proof, in that order, to
// fill the Restorable fields.
std::vector<Restorable> SeenLog::restorables(const char* sql,
                                             const std::function<void(SqliteStatement&)>& bind)
{
    SqliteStatement statement(m_db, sql);
    if (!statement.ok())
        fail(QStringLiteral("gelesen werden"));
    bind(statement);
    std::vector<Restorable> commands;
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        commands.push_back({statement.text(0), statement.number(1),
                            static_cast<int>(statement.number(2)), statement.text(3),
                            statement.blob(4)});
    // The loop also stops on an error, which is reported here instead of returning a partial list.
    if (step != SQLITE_DONE)
        fail(QStringLiteral("gelesen werden"));
    return commands;
}

std::vector<Restorable> SeenLog::after(qint64 seq)
{
    // Rows stored with empty values are skipped; the rest come in seq order.
    return restorables("SELECT seat, local_id, kind, vals, proof FROM seen WHERE seq > ? AND "
                       "vals <> '' ORDER BY seq",
                       [seq](SqliteStatement& statement) { statement.bind(1, seq); });
}

void SeenLog::withhold(const std::vector<Restorable>& commands, const QString& ident)
{
    if (commands.empty())
        return;
    inTransaction(
        m_db, [this](const char* sql) { exec(sql); },
        [&] {
            // Each row takes the next place after the highest already stored for that ident,
            // starting at 1: with places 1 and 2 present, two new commands get 3 and 4 in the
            // order given. ?1 binds the ident for both its uses.
            SqliteStatement statement(
                m_db, "INSERT INTO withheld (ident, place, seat, local_id, kind, vals, proof) "
                      "SELECT ?1, coalesce(max(place), 0) + 1, ?2, ?3, ?4, ?5, ?6 FROM withheld "
                      "WHERE ident = ?1");
            if (!statement.ok())
                fail(QStringLiteral("geschrieben werden"));
            for (const Restorable& c : commands) {
                sqlite3_reset(statement.get());
                statement.bind(1, ident);
                statement.bind(2, c.seat);
                statement.bind(3, c.localId);
                statement.bind(4, static_cast<qint64>(c.kind));
                statement.bind(5, c.values);
                statement.bind(6, c.proof);
                if (sqlite3_step(statement.get()) != SQLITE_DONE)
                    fail(QStringLiteral("geschrieben werden"));
            }
        });
}

std::vector<Restorable> SeenLog::withheld(const QString& ident)
{
    // Ordered by place, which is the order the commands were withheld in.
    return restorables("SELECT seat, local_id, kind, vals, proof FROM withheld WHERE ident = ? "
                       "ORDER BY place",
                       [&ident](SqliteStatement& statement) { statement.bind(1, ident); });
}

void SeenLog::setWithheld(const std::vector<Restorable>& commands, const QString& ident)
{
    // With an empty vector the ident's list is only cleared, as withhold returns at once.
    inTransaction(
        m_db, [this](const char* sql) { exec(sql); },
        [&] {
            SqliteStatement clear(m_db, "DELETE FROM withheld WHERE ident = ?");
            if (!clear.ok())
                fail(QStringLiteral("geschrieben werden"));
            clear.bind(1, ident);
            if (sqlite3_step(clear.get()) != SQLITE_DONE)
                fail(QStringLiteral("geschrieben werden"));
        });
    withhold(commands, ident);
}

void SeenLog::remove()
{
    // The handle is set to null after closing, so the destructor's close does nothing more.
    sqlite3_close(m_db);
    m_db = nullptr;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(m_path + suffix);
}

} // namespace shared
