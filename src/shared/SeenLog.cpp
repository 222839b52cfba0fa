// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/SeenLog.h"

#include "journal/Error.h"
#include "shared/SqliteStatement.h"

#include <QFile>

namespace shared
{

std::unique_ptr<SeenLog> SeenLog::open(const QString& path)
{
    std::unique_ptr<SeenLog> log(new SeenLog);
    log->m_path = path;
    if (sqlite3_open_v2(path.toUtf8().constData(), &log->m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        log->fail(QStringLiteral("geöffnet werden"));
    log->exec("PRAGMA journal_mode=WAL");
    // Kept through a crash of the program; the server holds the same until it fails.
    log->exec("PRAGMA synchronous=NORMAL");
    log->exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    log->exec("CREATE TABLE IF NOT EXISTS seen (seq INTEGER PRIMARY KEY, seat TEXT NOT NULL, "
              "local_id INTEGER NOT NULL, kind INTEGER NOT NULL, vals TEXT NOT NULL, hash BLOB "
              "NOT NULL)");
    SqliteStatement ident(log->m_db, "SELECT value FROM meta WHERE key = 'ident'");
    if (!ident.ok())
        log->fail(QStringLiteral("gelesen werden"));
    if (sqlite3_step(ident.get()) == SQLITE_ROW)
        log->m_ident = ident.text(0);
    return log;
}

SeenLog::~SeenLog()
{
    sqlite3_close(m_db);
}

void SeenLog::fail(const QString& doing)
{
    throw journal::Error(QStringLiteral("Die Liste der gesehenen Einträge „%1“ kann nicht %2: %3")
                             .arg(m_path, doing, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void SeenLog::exec(const char* sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(QStringLiteral("geschrieben werden"));
}

void SeenLog::reset(const QString& ident)
{
    inTransaction(
        m_db, [this](const char* sql) { exec(sql); },
        [&] {
            exec("DELETE FROM seen");
            SqliteStatement statement(
                m_db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('ident', ?)");
            if (!statement.ok())
                fail(QStringLiteral("geschrieben werden"));
            statement.bind(1, ident);
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                fail(QStringLiteral("geschrieben werden"));
        });
    m_ident = ident;
}

void SeenLog::add(const std::vector<LoggedCommand>& commands)
{
    if (commands.empty())
        return;
    inTransaction(
        m_db, [this](const char* sql) { exec(sql); },
        [&] {
            SqliteStatement statement(m_db,
                                      "INSERT OR REPLACE INTO seen (seq, seat, local_id, kind, "
                                      "vals, hash) VALUES (?, ?, ?, ?, ?, ?)");
            if (!statement.ok())
                fail(QStringLiteral("geschrieben werden"));
            QString seat;
            QByteArray seatUtf8;
            for (const LoggedCommand& c : commands) {
                sqlite3_reset(statement.get());
                statement.bind(1, c.seq);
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
    return sqlite3_step(statement.get()) == SQLITE_ROW ? statement.blob(0) : QByteArray();
}

std::vector<Restorable> SeenLog::after(qint64 seq)
{
    SqliteStatement statement(
        m_db, "SELECT seat, local_id, kind, vals FROM seen WHERE seq > ? AND vals <> '' "
              "ORDER BY seq");
    if (!statement.ok())
        fail(QStringLiteral("gelesen werden"));
    statement.bind(1, seq);
    std::vector<Restorable> commands;
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        commands.push_back({statement.text(0), statement.number(1),
                            static_cast<int>(statement.number(2)), statement.text(3)});
    if (step != SQLITE_DONE)
        fail(QStringLiteral("gelesen werden"));
    return commands;
}

void SeenLog::remove()
{
    sqlite3_close(m_db);
    m_db = nullptr;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(m_path + suffix);
}

} // namespace shared
