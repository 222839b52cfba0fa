// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/Database.h"

#include "journal/Error.h"
#include "shared/ServerMessage.h"
#include "shared/Settings.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <libpq-fe.h>
#include <poll.h>
#include <QDeadlineTimer>

namespace shared
{

namespace
{

// Serialises the seats that create the layout or open an operation at the same moment.
constexpr const char* kSetUpLock = "SELECT pg_advisory_xact_lock(7305110147)";
constexpr const char* kChannel = "sprechkladde";

// The first key of the lock a seat's session holds on the operation it is in; the second is
// the operation.
constexpr int kSeatLockClass = 7305;

// The statements that upgrade the layout from version i + 1 to i + 2.
struct Upgrade {
    std::initializer_list<const char*> statements;
};
const Upgrade kUpgrades[] = {
    {{"CREATE TABLE sprechkladde_command_set (version integer NOT NULL)",
      "INSERT INTO sprechkladde_command_set (version) VALUES (1)"}},
};
constexpr int kUpgradeCount = static_cast<int>(std::size(kUpgrades));

constexpr const char* kCreate[] = {
    "CREATE TABLE sprechkladde_schema_version (version integer NOT NULL)",
    "INSERT INTO sprechkladde_schema_version (version) VALUES (2)",
    "CREATE TABLE sprechkladde_command_set (version integer NOT NULL)",
    "INSERT INTO sprechkladde_command_set (version) VALUES (1)",
    "CREATE TABLE sprechkladde_operation ("
    " id bigserial PRIMARY KEY,"
    " start_date text NOT NULL,"
    " start_time text NOT NULL,"
    // The sequence number of the last command: the row lock on it puts the commands of one
    // operation in the order they commit, so a seat that reads up to n has seen all up to n.
    " last_seq bigint NOT NULL DEFAULT 0,"
    " opened_at timestamptz NOT NULL DEFAULT now(),"
    " closed_at timestamptz)",
    "CREATE TABLE sprechkladde_command ("
    " operation bigint NOT NULL REFERENCES sprechkladde_operation (id),"
    " seq bigint NOT NULL,"
    " seat text NOT NULL,"
    " local_id bigint NOT NULL,"
    " kind integer NOT NULL,"
    " vals text NOT NULL,"
    " accepted_at timestamptz NOT NULL DEFAULT now(),"
    " PRIMARY KEY (operation, seq),"
    " UNIQUE (seat, local_id))",
    "CREATE TABLE sprechkladde_seat ("
    " operation bigint NOT NULL REFERENCES sprechkladde_operation (id),"
    " seat text NOT NULL,"
    " backend_pid integer,"
    " backend_start timestamptz,"
    " left_at timestamptz,"
    " PRIMARY KEY (operation, seat))",
};

// Errors after which the same statement may well succeed later: a lost connection, a server
// shutting down or short of resources, and what an administrator sets and resets (a database
// made read-only, a standby not yet promoted, a right taken away, a lock held elsewhere).
bool isTransient(const char* sqlState)
{
    if (!sqlState)
        return true;
    const QByteArray state(sqlState);
    return state.startsWith("08") || state.startsWith("57") || state.startsWith("40") ||
           state.startsWith("53") || state.startsWith("58") || state.startsWith("55") ||
           state == "25006" || state == "42501";
}

QString message(const char* text)
{
    return oneLine(text);
}

} // namespace

class Database::Result
{
public:
    explicit Result(PGresult* result) : m_result(result) {}
    ~Result() { PQclear(m_result); }
    Result(Result&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    int rows() const { return PQntuples(m_result); }
    QString text(int row, int column) const
    {
        return QString::fromUtf8(PQgetvalue(m_result, row, column),
                                 PQgetlength(m_result, row, column));
    }
    qint64 number(int row, int column) const { return text(row, column).toLongLong(); }
    bool isNull(int row, int column) const { return PQgetisnull(m_result, row, column); }
    QByteArray affected() const { return QByteArray(PQcmdTuples(m_result)); }

private:
    PGresult* m_result;
};

std::unique_ptr<Database> Database::connect(const Settings& settings)
{
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : settings.parameters()) {
        keywords.push_back(keyword.constData());
        values.push_back(value.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 0);
    if (!connection)
        throw journal::Error(QStringLiteral("Für die Verbindung zum Server fehlt der Speicher"));
    if (PQstatus(connection) != CONNECTION_OK) {
        const QString text = connectionFailure(settings.shown(), PQerrorMessage(connection));
        PQfinish(connection);
        throw journal::Error(text);
    }
    return std::make_unique<Database>(connection);
}

Database::Database(pg_conn* connection) : m_connection(connection)
{
    PQsetClientEncoding(m_connection, "UTF8");
    // The server's remarks are no business of the operator's terminal.
    PQsetNoticeProcessor(
        m_connection, [](void*, const char*) {}, nullptr);
}

Database::~Database()
{
    PQfinish(m_connection);
}

int Database::socket() const
{
    return PQsocket(m_connection);
}

bool Database::isBroken() const
{
    return m_stalled || PQstatus(m_connection) != CONNECTION_OK;
}

void Database::fail(const QString& doing)
{
    throw journal::Error(QStringLiteral("Der gemeinsame Einsatz kann nicht %1: %2")
                             .arg(doing, message(PQerrorMessage(m_connection))));
}

Database::Result Database::exec(const char* sql, const std::vector<QByteArray>& params,
                                int timeoutMs)
{
    std::vector<const char*> values;
    for (const QByteArray& param : params)
        values.push_back(param.constData());
    if (m_stalled)
        throw journal::Error(QStringLiteral("Der Server antwortet nicht mehr"));
    PGresult* result = nullptr;
    if (PQsendQueryParams(m_connection, sql, static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0))
        result = awaitResult(timeoutMs);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return Result(result);
    if (m_stalled)
        throw journal::Error(
            QStringLiteral("Der Server hat %1 s lang nicht geantwortet").arg(timeoutMs / 1000));
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const bool transient = isBroken() || isTransient(state);
    const QString reason =
        statementFailure(isBroken() && !state ? "08000" : state,
                         result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection));
    PQclear(result);
    throw journal::Error(reason, !transient);
}

PGresult* Database::awaitResult(int timeoutMs)
{
    // A server that keeps the connection but answers nothing (a stalled network, a stuck
    // process or disk) would hold the operator's window for good: past the deadline it counts
    // as away, and this connection is not used again.
    QDeadlineTimer deadline(timeoutMs);
    while (PQisBusy(m_connection)) {
        pollfd ready{PQsocket(m_connection), POLLIN, 0};
        const auto left = static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
        const int polled = ::poll(&ready, 1, left);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0) {
            m_stalled = true;
            return nullptr;
        }
        if (polled < 0 || !PQconsumeInput(m_connection))
            return nullptr;
    }
    PGresult* first = PQgetResult(m_connection);
    while (PGresult* more = PQgetResult(m_connection))
        PQclear(more);
    return first;
}

void Database::command(const char* sql, const std::vector<QByteArray>& params)
{
    exec(sql, params);
}

namespace
{

// Rolls back unless committed, also on the way out of an error, and never waits on a
// connection that stopped answering.
class Transaction
{
public:
    explicit Transaction(PGconn*, const std::function<void(const char*)>& run) : m_run(run)
    {
        run("BEGIN");
    }
    ~Transaction()
    {
        if (m_done)
            return;
        try {
            m_run("ROLLBACK");
        } catch (const journal::Error&) {
            // A connection that is gone takes its transaction with it.
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit(const std::function<void(const char*)>& run)
    {
        m_done = true;
        run("COMMIT");
    }

private:
    std::function<void(const char*)> m_run;
    bool m_done = false;
};

} // namespace

void Database::checkCommandSet(const QString& database)
{
    const Result set = exec("SELECT max(version) FROM sprechkladde_command_set");
    const int found = set.rows() == 1 ? static_cast<int>(set.number(0, 0)) : 0;
    if (found > journal::kCommandSetVersion)
        throw journal::Error(
            QStringLiteral("Am gemeinsamen Einsatz in der Datenbank „%1“ arbeitet ein Platz mit "
                           "einer neueren Version von Sprechkladde (Befehlssatz %2, dieser Platz "
                           "kennt Befehlssatz %3). Bitte aktualisieren Sie Sprechkladde an "
                           "diesem Platz und starten Sie es neu")
                .arg(database)
                .arg(found)
                .arg(journal::kCommandSetVersion),
            true);
    if (found < journal::kCommandSetVersion)
        command("UPDATE sprechkladde_command_set SET version = $1",
                {QByteArray::number(journal::kCommandSetVersion)});
}

void Database::prepare()
{
    const auto run = [this](const char* sql) { command(sql); };
    Transaction transaction(m_connection, run);
    command(kSetUpLock);
    const QString database = QString::fromUtf8(PQdb(m_connection));
    if (exec("SELECT to_regclass('sprechkladde_schema_version') IS NOT NULL").text(0, 0) ==
        QLatin1String("t")) {
        const Result version = exec("SELECT version FROM sprechkladde_schema_version");
        const int found = version.rows() == 1 ? static_cast<int>(version.number(0, 0)) : 0;
        if (found > kSchemaVersion)
            throw journal::Error(
                QStringLiteral("Der gemeinsame Einsatz in der Datenbank „%1“ wurde von einer "
                               "neueren Version von Sprechkladde angelegt (Schema %2, diese "
                               "Version kennt Schema %3)")
                    .arg(database)
                    .arg(found)
                    .arg(kSchemaVersion),
                true);
        if (found < 1 || kSchemaVersion - found > kUpgradeCount)
            throw journal::Error(
                QStringLiteral("Der gemeinsame Einsatz in der Datenbank „%1“ hat ein veraltetes "
                               "Schema (%2), das diese Version nicht übernehmen kann")
                    .arg(database)
                    .arg(found),
                true);
        for (int v = found; v < kSchemaVersion; ++v) {
            for (const char* sql : kUpgrades[v - 1].statements)
                command(sql);
        }
        if (found < kSchemaVersion)
            command("UPDATE sprechkladde_schema_version SET version = $1",
                    {QByteArray::number(kSchemaVersion)});
        checkCommandSet(database);
        transaction.commit(run);
        return;
    }
    const Result tables =
        exec("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
             " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f')"
             " AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
             " AND n.nspname NOT LIKE 'pg_toast%'");
    // Tables of someone else: writing ours beside them could harm what is there.
    if (tables.number(0, 0) > 0)
        throw journal::Error(QStringLiteral("Die Datenbank „%1“ enthält fremde Daten und keinen "
                                            "gemeinsamen Einsatz von Sprechkladde")
                                 .arg(database),
                             true);
    for (const char* sql : kCreate)
        command(sql);
    checkCommandSet(database);
    transaction.commit(run);
}

Database::Joined Database::join(const QString& seat, const QString& startDate,
                                const QString& startTime)
{
    const auto run = [this](const char* sql) { command(sql); };
    Transaction transaction(m_connection, run);
    command(kSetUpLock);
    Joined joined;
    const Result open = exec("SELECT id, start_date, start_time FROM sprechkladde_operation"
                             " WHERE closed_at IS NULL ORDER BY id LIMIT 1");
    if (open.rows() == 1) {
        joined.operation = open.number(0, 0);
        joined.startDate = open.text(0, 1);
        joined.startTime = open.text(0, 2);
    } else {
        const Result created =
            exec("INSERT INTO sprechkladde_operation (start_date, start_time) VALUES ($1, $2)"
                 " RETURNING id",
                 {startDate.toUtf8(), startTime.toUtf8()});
        joined.operation = created.number(0, 0);
        joined.startDate = startDate;
        joined.startTime = startTime;
        joined.opened = true;
    }
    // The seat's session holds a lock while it is connected, and every role can see the locks
    // of every session: a seat whose process died, or that lost its connection, is no longer
    // in the operation and does not keep it open, whatever role it logged in with.
    command("SELECT pg_advisory_lock_shared($1, $2::integer)",
            {QByteArray::number(kSeatLockClass), QByteArray::number(joined.operation)});
    command("INSERT INTO sprechkladde_seat (operation, seat, backend_pid, backend_start)"
            " SELECT $1, $2, pid, backend_start FROM pg_stat_activity WHERE pid = pg_backend_pid()"
            " ON CONFLICT (operation, seat) DO UPDATE SET backend_pid = excluded.backend_pid,"
            " backend_start = excluded.backend_start, left_at = NULL",
            {QByteArray::number(joined.operation), seat.toUtf8()});
    transaction.commit(run);
    return joined;
}

bool Database::isOpen(qint64 operation)
{
    const Result open =
        exec("SELECT 1 FROM sprechkladde_operation WHERE id = $1 AND closed_at IS NULL",
             {QByteArray::number(operation)});
    return open.rows() == 1;
}

std::optional<std::vector<qint64>> Database::append(qint64 operation, const QString& seat,
                                                    const std::vector<Pending>& commands)
{
    const auto run = [this](const char* sql) { command(sql); };
    Transaction transaction(m_connection, run);
    const QByteArray id = QByteArray::number(operation);
    const Result locked = exec("SELECT last_seq, closed_at IS NOT NULL FROM sprechkladde_operation"
                               " WHERE id = $1 FOR UPDATE",
                               {id});
    if (locked.rows() != 1 || locked.text(0, 1) == QLatin1String("t"))
        return std::nullopt;
    std::vector<qint64> appended;
    qint64 last = locked.number(0, 0);
    for (const Pending& pending : commands) {
        const journal::EncodedCommand encoded = journal::encode(pending.command);
        const Result inserted = exec(
            "INSERT INTO sprechkladde_command (operation, seq, seat, local_id, kind, vals)"
            " VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (seat, local_id) DO NOTHING",
            {id, QByteArray::number(last + 1), seat.toUtf8(), QByteArray::number(pending.localId),
             QByteArray::number(encoded.kind), journal::encodeValues(encoded.values).toUtf8()});
        if (inserted.affected() == "1") {
            ++last;
            appended.push_back(pending.localId);
        }
    }
    command("UPDATE sprechkladde_operation SET last_seq = $2 WHERE id = $1",
            {id, QByteArray::number(last)});
    command("SELECT pg_notify($1, $2)", {QByteArray(kChannel), id});
    transaction.commit(run);
    return appended;
}

std::vector<LoggedCommand> Database::fetch(qint64 operation, qint64 afterSeq)
{
    // Values too long to be anything this program sent are not even fetched.
    const Result rows = exec("SELECT seq, seat, local_id, kind,"
                             " CASE WHEN length(vals) <= $3 THEN vals END"
                             " FROM sprechkladde_command"
                             " WHERE operation = $1 AND seq > $2 ORDER BY seq",
                             {QByteArray::number(operation), QByteArray::number(afterSeq),
                              QByteArray::number(kMaxValuesLength)},
                             kFetchMs);
    std::vector<LoggedCommand> commands;
    commands.reserve(static_cast<std::size_t>(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row) {
        LoggedCommand logged;
        logged.seq = rows.number(row, 0);
        logged.seat = rows.text(row, 1);
        logged.localId = rows.number(row, 2);
        logged.encoded.kind = static_cast<int>(rows.number(row, 3));
        logged.oversized = rows.isNull(row, 4);
        logged.unreadable =
            !logged.oversized && !journal::decodeValues(rows.text(row, 4), logged.encoded.values);
        commands.push_back(std::move(logged));
    }
    return commands;
}

bool Database::leave(qint64 operation, const QString& seat)
{
    const auto run = [this](const char* sql) { command(sql); };
    Transaction transaction(m_connection, run);
    const QByteArray id = QByteArray::number(operation);
    exec("SELECT 1 FROM sprechkladde_operation WHERE id = $1 FOR UPDATE", {id});
    command("UPDATE sprechkladde_seat SET left_at = now() WHERE operation = $1 AND seat = $2",
            {id, seat.toUtf8()});
    const Result others =
        exec("SELECT count(*) FROM sprechkladde_seat s JOIN pg_locks l"
             " ON l.pid = s.backend_pid AND l.locktype = 'advisory'"
             " AND l.classid::bigint = $3::bigint AND l.objid::bigint = $1::bigint"
             " AND l.objsubid = 2 AND l.granted"
             " WHERE s.operation = $1::bigint AND s.left_at IS NULL"
             " AND s.seat <> $2",
             {id, seat.toUtf8(), QByteArray::number(kSeatLockClass)});
    const bool last = others.number(0, 0) == 0;
    if (last)
        command("UPDATE sprechkladde_operation SET closed_at = now() WHERE id = $1", {id});
    transaction.commit(run);
    return last;
}

void Database::listen()
{
    command("LISTEN sprechkladde");
}

bool Database::takeNotifications(bool read)
{
    if (read && (!PQconsumeInput(m_connection) || isBroken()))
        fail(QStringLiteral("erreicht werden"));
    bool any = false;
    while (PGnotify* notify = PQnotifies(m_connection)) {
        any = true;
        PQfreemem(notify);
    }
    return any;
}

} // namespace shared
