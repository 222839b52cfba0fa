// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Applier.h"
#include "journal/Operation.h"
#include "shared/Database.h"
#include "shared/Reader.h"
#include "shared/Settings.h"
#include "shared/Worker.h"

#include <functional>
#include <memory>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace shared
{

class OfflineQueue;

// This seat's part in the shared operation. The window's commands come here instead of going
// to the tables: each is kept in the seat's queue, sent to the server, and shown once it comes
// back in server order together with what the other seats did. While the server is away the
// seat goes on alone, shows its commands at once and sends them when it is back (see
// doc/SharedOperation.md).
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

    State state() const { return m_state; }
    // For the first panel of the status bar.
    QString statusText() const;
    QString seat() const;
    qint64 operationId() const { return m_operationId; }

    // The window's commands. Refused at once only for what the command itself tells
    // (journal::check); what the record says is judged when the server's order is known.
    journal::Outcome submit(const journal::Command& command) override;
    journal::OrderRef orderAt(int row) override { return m_applier.orderAt(row); }
    QString logRowAt(int row) override { return m_applier.logRowAt(row); }

    // Whether a command entered here waits for the server's order to be shown.
    bool hasUnshown() const { return !m_unshown.empty(); }

    // The operator confirmed closing. Last: the operation is closed now and this seat keeps its
    // protocol. Unknown: the server could not be asked.
    Leaving leave();

signals:
    void statusChanged(const QString& text);
    // A sentence for the operator, shown once.
    void notice(const QString& message);
    // Commands of the server have been applied.
    void applied();
    // Every command entered here is shown.
    void settled();

private:
    // What the link's thread needs to join, send what is pending and bring the operation up to
    // the server. `fresh`: the operation holds nothing of the shared record yet.
    JoinRequest joinRequest(bool fresh);
    // Takes the join's answer into the operation. Throws journal::Error as damage when the
    // server's log holds a command this program cannot read.
    void joined(bool fresh, JoinResult& result);
    void rejoined(int epoch, JoinResult& result);
    void notRejoined(int epoch, const QString& reason, bool damage);
    void startAlone(const QString& reason);
    void tellRejoined(bool fresh, const JoinResult& result, bool newOperation, bool renumbered);
    // Keeps a command in the queue and sends it, or applies it at once when the server is away.
    void send(const journal::Command& command);
    void flush();
    void holdHeader(const journal::command::SetField& field);
    void sendHeldHeader();
    void fetched(int epoch, std::vector<LoggedCommand> commands);
    void lost(int epoch, const QString& reason, bool damage);
    // Applies the commands in order and confirms the seat's own among them. Throws journal::Error
    // as damage at the first one it cannot read, after applying what came before it.
    void applyAll(std::vector<LoggedCommand> commands);
    // The same for a joined log, after the first `skip` commands, which are shown already;
    // each piece is let go once applied.
    void applyAll(std::vector<LogPiece>& log, std::size_t skip);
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
    // What was entered here and is not shown yet is shown now, with local numbers.
    void showUnshown();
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

    // Ids of the commands entered here that wait for the server's order to be shown, and those
    // of them not sent yet. One append is out at a time; what comes meanwhile goes with the next.
    std::vector<qint64> m_unshown;
    std::vector<Database::Pending> m_outbox;
    bool m_appending = false;

    // Header typing shown here and not sent yet, one per field.
    std::vector<journal::command::SetField> m_heldHeader;
    QTimer m_headerTimer;
    QTimer m_retry;
};

} // namespace shared
