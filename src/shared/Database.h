// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/Command.h"
#include "shared/SeenLog.h"

#include <functional>
#include <memory>
#include <optional>
#include <QString>
#include <vector>

struct pg_conn;
struct pg_result;

namespace shared
{

class Settings;

// The shared record on the PostgreSQL server: operations and the append-only log of their
// commands, numbered by the server. Every method throws journal::Error with a German sentence;
// isDamage() is set when trying again cannot help (a foreign database, a schema of another
// version), and unset when the connection failed.
class Database
{
public:
    // The layout this program writes and reads. Version 2 added the version of the command
    // set (journal::kCommandSetVersion); 3 the server-side functions, the operation's identity
    // and the running hash; 4 the seats' keys, the proof of every command, the sessions'
    // secrets and the kinds of commands the layout takes.
    static constexpr int kSchemaVersion = 4;
    // How long a statement may take before the server counts as away (Settings::deadlineMs).
    // Reading the log, which may be long at joining, gets six times as long.
    static constexpr int kFetchFactor = 6;
    // Commands read in one statement.
    static constexpr int kFetchChunk = 5000;

    // Blocks until connected or refused.
    static std::unique_ptr<Database> connect(const Settings& settings);
    // Takes over a connection that is established.
    Database(pg_conn* connection, int statementMs);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    int socket() const;
    bool isBroken() const;
    // The last statement failed because another session kept the operation locked too long.
    bool lockedElsewhere() const { return m_lastState == "55P03"; }

    // Creates the layout in an empty database, or checks that it is ours and of our version,
    // and that no seat with a newer set of commands has been in it; a seat with a newer set
    // than the database's raises it.
    void prepare();

    struct Joined {
        qint64 operation = 0;
        QString ident;
        QString startDate;
        QString startTime;
        bool opened = false;
    };
    // Joins the open operation, or opens one with these start stamps, and binds the seat to
    // this session: what the session appends is the seat's, proven with its `key`, which the
    // server keeps from the first join of the seat on (refused when it keeps another).
    Joined join(const QString& seat, const QString& startDate, const QString& startTime,
                const QByteArray& key);
    // The operation of that identity, when the server has it.
    std::optional<qint64> operationWith(const QString& ident);
    // Whether the operation of that identity has been closed; nothing when the server does not
    // have it.
    std::optional<bool> isClosed(const QString& ident);
    // The running hash after command `seq` (0: before the first); empty when the server has no
    // such command.
    QByteArray hashAt(qint64 operation, qint64 seq);

    struct Pending {
        qint64 localId = 0;
        journal::Command command;
    };
    // Appends the commands as the seat that joined on this session, in one statement, and
    // tells the other seats. A command the server has already (sent before, but the answer was
    // lost) is not appended twice. Returns the local ids of the commands that are new to the
    // server, or nothing, appending nothing, when the operation has been closed meanwhile.
    std::optional<std::vector<qint64>> append(qint64 operation,
                                              const std::vector<Pending>& commands);
    // Appends what the server lacks of commands a seat saw, under their own seat and number,
    // each with its seat's proof. A command whose seat's key the server does not hold (a
    // database made anew, an old dump), or whose proof does not hold, is withheld.
    struct Restored {
        int count = 0;
        std::vector<Restorable> withheld;
    };
    Restored restore(qint64 operation, const std::vector<Restorable>& commands);
    qint64 lastSeq(qint64 operation);
    // Whether the operation's log holds a command of this kind.
    bool holds(qint64 operation, int kind);
    // The commands of the operation after `afterSeq`, in server order. With `chain`, the
    // running hash after `afterSeq`, each command is checked against the hash the server keeps.
    std::vector<LoggedCommand> fetch(qint64 operation, qint64 afterSeq,
                                     QByteArray chain = QByteArray());
    // The same for a log of any length: `piece` takes it in pieces of at most kFetchChunk, the
    // next already asked for while it works on one.
    void fetch(qint64 operation, qint64 afterSeq, QByteArray chain,
               const std::function<void(std::vector<LoggedCommand>&&)>& piece);

    // The seat confirmed closing. Returns whether it was the last seat still in the operation,
    // which is then closed.
    bool leave(qint64 operation);

    void listen();
    // Returns whether a notification came. With `read`, first reads what the server sent, and
    // throws when the connection is gone; without, takes only what earlier statements read.
    bool takeNotifications(bool read);

private:
    class Result;
    // A negative `timeoutMs` is the statement deadline.
    Result exec(const char* sql, const std::vector<QByteArray>& params = {}, int timeoutMs = -1);
    void command(const char* sql, const std::vector<QByteArray>& params = {});
    // exec in two halves, for work done here while the server is at the statement.
    void send(const char* sql, const std::vector<QByteArray>& params);
    Result receive(int timeoutMs);
    [[noreturn]] void fail(const QString& doing);
    // The result of the statement sent, or nullptr when the connection broke or the server
    // did not answer in time (then `m_stalled`).
    pg_result* awaitResult(int timeoutMs);
    int commandSet();
    // Refuses a command set newer than this program's.
    void checkCommandSet(const QString& database, int found);
    // The kinds of commands and their values as this program reads them, for the server's
    // checks, and the command set they make.
    void writeCommandSet();
    void writeFunctions();
    bool hasLayout();
    int schemaVersion();
    void create(const QString& database);
    void upgrade(const QString& database);

    int fetchMs() const { return m_statementMs * kFetchFactor; }

    pg_conn* m_connection = nullptr;
    int m_statementMs = 0;
    // Who joined on this session, and the key its commands are proven with.
    QString m_seat;
    QByteArray m_key;
    bool m_stalled = false;
    // A statement went out and its answer is still to be taken.
    bool m_sent = false;
    // The SQLSTATE of the last statement that failed.
    QByteArray m_lastState;
    // The command set of the layout, as prepare() found it.
    int m_foundCommandSet = 0;
};

// The running hash after a command that follows `previous`, as the server computes it.
QByteArray chainLink(const QByteArray& previous, const QString& seat, qint64 localId, int kind,
                     const QByteArray& values);
// The proof of a command with its seat's key, as the server checks it.
QByteArray proofOf(const QByteArray& key, const QString& seat, qint64 localId, int kind,
                   const QByteArray& values);

} // namespace shared
