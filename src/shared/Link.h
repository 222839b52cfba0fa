// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Applier.h"
#include "journal/Operation.h"
#include "shared/Checkpoint.h"
#include "shared/Database.h"
#include "shared/Reader.h"
#include "shared/Settings.h"
#include "shared/Worker.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace shared
{

class OfflineQueue;

// This seat's part in the shared operation. The window's commands come here instead of going
// to the tables: each is kept in the seat's queue, shown at once with the number the seat
// expects, and sent to the server; when the server's order puts another seat's command before
// it, it is taken back and given again after that one. While the server is away the seat goes
// on alone and sends its commands when it is back (see doc/SharedOperation.md).
class Link : public QObject, public journal::CommandSink
{
    Q_OBJECT

public:
    enum class State { Online, Offline, Stopped };
    enum class Leaving { Last, Others, Unknown };

    Link(Settings settings, QString stateFolder, journal::Operation& operation,
         QObject* parent = nullptr);
    ~Link() override;

    // Joins the open operation or opens one, and replaces what `operation` holds by the shared
    // record. `stations` is the station list of this seat's master data, which the operation
    // takes when it has none yet. A server that cannot be reached or refuses just now leaves
    // the seat working alone until it takes the seat. Throws journal::Error when the seat has
    // to stay a single seat: a database it cannot use.
    void start(const QStringList& stations);

    // How long the seat waits before it knocks again: quick enough that the operator is soon
    // back in, slow enough not to flood a server that is starting up. Tests make it short.
    struct Intervals {
        int retryMs = 2000;
        // How long typing in a header field rests before it goes out, as the record keeps it.
        int headerPauseMs = 1000;
    };
    void setIntervals(const Intervals& intervals);

    // Every change the link makes to the operation runs through this, e.g. one transaction of
    // the local record.
    void setBatchRunner(std::function<void(const std::function<void()>&)> runner)
    {
        m_runner = std::move(runner);
    }
    // Writes the protocol of what the seat shows into the archive and returns the file; throws
    // journal::Error. Used when the operation turns out to have been closed while this seat
    // was away.
    void setArchiver(std::function<QString()> archiver) { m_archiver = std::move(archiver); }

    State state() const { return m_state; }
    // For the first panel of the status bar.
    QString statusText() const;
    QString seat() const;
    qint64 operationId() const { return m_operationId; }

    // The window's commands, shown at once. Refused at once only for what the command itself
    // tells (journal::check); what the record refuses, at once or when the server's order is
    // known, the operator is told of in a notice.
    journal::Outcome submit(const journal::Command& command) override;
    journal::OrderRef orderAt(int row) override { return m_applier.orderAt(row); }
    QString logRowAt(int row) override { return m_applier.logRowAt(row); }

    // Whether a command entered here waits for the server's order; it is shown already.
    bool hasUnconfirmed() const { return !m_tentative.empty(); }

    // The operator confirmed closing. Last: the operation is closed now and this seat keeps its
    // protocol. Unknown: the server could not be asked.
    Leaving leave();

signals:
    void statusChanged(const QString& text);
    // A sentence for the operator, shown once.
    void notice(const QString& message);
    // Commands of the server have been applied.
    void applied();
    // Every command entered here is in the server's order, or the server counts as away.
    void settled();

private:
    // A command entered here, shown and not yet in the server's order.
    struct Own {
        qint64 id = 0;
        journal::Command command;
        // The server's time, once it has confirmed the command.
        QString accepted = {};
    };

    // The steps of start().
    void claimQueue();
    void startWorker();
    void startReader();
    void joinAtStart();
    struct FirstJoin {
        std::optional<JoinResult> result;
        std::optional<journal::Error> error;
    };
    // Waits for the first join; with `stream`, applies the log while it is read.
    FirstJoin firstJoin(const std::shared_ptr<LogStream>& stream);
    // What the link's thread needs to join, send what is pending and bring the operation up to
    // the server. `fresh`: the operation holds nothing of the shared record yet.
    JoinRequest joinRequest(bool fresh);
    // Takes the join's answer into the operation. Throws journal::Error as damage when the
    // server's log holds a command this program cannot read.
    void joined(bool fresh, JoinResult& result);
    void rejoined(int epoch, JoinResult& result);
    void notRejoined(int epoch, const QString& reason, bool damage);
    void startAlone(const QString& reason);
    void tellRejoined(bool fresh, const JoinResult& result, bool renumbered);
    // The operation was closed while this seat was away: the seat keeps what it shows, puts it
    // into the archive and works on alone, in no other operation.
    void foundClosed();
    // Keeps a command in the queue, shows it and sends it; alone, it is shown and kept.
    void send(const journal::Command& command);
    void flush();
    void holdHeader(const journal::command::SetField& field);
    void sendHeldHeader();
    void fetched(int epoch, std::vector<LoggedCommand> commands);
    void lost(int epoch, const QString& reason, bool damage);
    // Applies what the server delivers after what the seat saw, in its order, and confirms the
    // seat's own among them. Throws journal::Error as damage at the first one it cannot read,
    // after applying what came before it.
    void applyDelivery(std::vector<LoggedCommand> commands);
    // The same for a joined log, after the first `skip` commands, which are shown already;
    // each piece is let go once applied.
    void applyAll(std::vector<LogPiece>& log, std::size_t skip);
    // Applies a command of the server's log; the seat's own are judged again.
    void applyLogged(const LoggedCommand& logged, const journal::Command& command);
    // The radio log rows shown since the checkpoint, without their numbers.
    QList<QStringList> rowsSinceCheckpoint() const;
    // Tells which of the rows shown from `firstRow` on now stand under another number.
    void tellMoved(int firstRow, const QList<QStringList>& shownRows);
    // Applies a command entered here and tells the operator when the record refuses it, unless
    // that was told already.
    journal::Outcome applyOwn(qint64 id, const journal::Command& command);
    void judge(qint64 id, const journal::Command& command, journal::Outcome outcome);
    // Takes back what was entered here and is not in the server's order yet, so that commands
    // the server put before it can be applied first; giveAgain() shows it again after them.
    void takeBack();
    void giveAgain();
    void forgetCheckpoint();
    // What was entered here and not confirmed stays shown and waits in the queue.
    void forgetTentative();
    // A sentence for the next notice; speak() tells them all at once.
    void say(const QString& sentence);
    void speak();
    void confirm(const std::vector<qint64>& ids);
    // Replaces the tables by the joined log; changes nothing when the log holds a command this
    // program cannot read (and throws then, as applyAll does).
    void rebuild(JoinResult& result, const QString& date, const QString& time);
    void clearTables();
    // The first command this program cannot read, and why.
    struct Unreadable {
        qint64 seq = 0;
        QString problem;
    };
    // Applies commands up to the first that cannot be read.
    Unreadable applyPiece(const std::vector<LoggedCommand>& piece, std::vector<qint64>& tooLong);
    // Nothing but the station list of the master data: nothing a log that turns out unreadable
    // halfway could hide.
    bool showsNothing() const;
    // Applies the pieces of a fresh join as they come; the join's answer then only finishes it.
    Unreadable takeStreamed(LogStream& stream);
    void forgetStreamed();
    void runBatch(const std::function<void()>& change);
    void lose();
    void stopForGood(const QString& reason);
    void reconnect();
    void setState(State state);
    // Runs `job` on the link's thread.
    template <typename Job> void post(Job&& job);
    // The reader takes the log from where the join left it.
    void follow(const JoinResult& result);
    void hangUp();

    Settings m_settings;
    QString m_folder;
    journal::Operation& m_operation;
    journal::Applier m_applier;
    std::function<void(const std::function<void()>&)> m_runner;
    std::function<QString()> m_archiver;
    std::unique_ptr<OfflineQueue> m_queue;
    QThread m_thread;
    Worker* m_worker = nullptr;
    QThread m_readerThread;
    Reader* m_reader = nullptr;
    // Tells the answers of one connection from those of an earlier one.
    int m_epoch = 0;
    State m_state = State::Stopped;
    bool m_joining = false;
    // The operator closed the seat: nothing more is sent or applied.
    bool m_left = false;
    // The operation was closed while the seat was away: it works alone and keeps no queue.
    bool m_closed = false;
    qint64 m_operationId = 0;
    QString m_operationIdent;
    qint64 m_seen = 0;
    QByteArray m_seenHash;
    QStringList m_stations;
    qint64 m_stationListId = 0;
    bool m_toldLost = false;
    // The tables hold the joined log already, taken while it was read.
    bool m_streamed = false;
    std::vector<qint64> m_streamedTooLong;
    QStringList m_stationsBefore;

    // The commands entered here, shown, that wait for the server's order, and those of them
    // not sent yet. One append is out at a time; what comes meanwhile goes with the next.
    std::vector<Own> m_tentative;
    std::vector<Database::Pending> m_outbox;
    bool m_appending = false;
    // How the record stood before the first of them, and the seat's commands that the server
    // confirmed where they are shown since then, which going back gives again.
    std::optional<Checkpoint> m_checkpoint;
    std::vector<Own> m_confirmedSince;
    // What the record made of each command entered here that the server has not confirmed,
    // as the operator was told.
    std::map<qint64, journal::Outcome> m_outcomes;
    QStringList m_sentences;

    // Header typing shown here and not sent yet, one per field.
    std::vector<journal::command::SetField> m_heldHeader;
    QTimer m_headerTimer;
    QTimer m_retry;
};

} // namespace shared
