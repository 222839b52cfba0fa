// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Applier.h"
#include "journal/Operation.h"
#include "shared/Database.h"
#include "shared/Settings.h"

#include <functional>
#include <memory>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

struct pg_conn;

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

    // How long the seat waits before it knocks again (quick enough that the operator is soon
    // back in, slow enough not to flood a server that is starting up), and how long a knock
    // may take. Tests make them short.
    struct Intervals {
        int retryMs = 2000;
        int connectTimeoutMs = 10000;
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

    // The operator confirmed closing. Last: the operation is closed now and this seat keeps its
    // protocol. Unknown: the server could not be asked.
    Leaving leave();

signals:
    void statusChanged(const QString& text);
    // A sentence for the operator, shown once.
    void notice(const QString& message);
    // Commands of the server have been applied.
    void applied();

private:
    // Joins, sends what is pending and brings the operation up to the server. `fresh`: the
    // operation holds nothing of the shared record yet. Throws journal::Error, as damage when
    // the server's log holds a command this program cannot read.
    void synchronise(bool fresh);
    void startAlone(const QString& reason);
    // What goes out on joining: the station list when the operation has none, then what the
    // operator entered here and the server has not confirmed.
    std::vector<Database::Pending> outgoing(bool sameOperation,
                                            const std::vector<LoggedCommand>& before,
                                            const std::vector<Database::Pending>& own);
    // Whether the log after what this seat saw begins with its own pending commands: then what
    // it shows is the server's record already.
    bool startsWithOwn(const std::vector<LoggedCommand>& logged,
                       const std::vector<Database::Pending>& own) const;
    void tellRejoined(bool fresh, std::size_t sent, bool newOperation, bool renumbered,
                      const Database::Joined& joined);
    void catchUp();
    // Appends a command to the queue, sends it and applies it in server order, or at once
    // when the server is away.
    void send(const journal::Command& command);
    void holdHeader(const journal::command::SetField& field);
    void sendHeldHeader();
    // Applies the commands in order and confirms the seat's own among them. Throws journal::Error
    // as damage at the first one it cannot read, after applying what came before it.
    void applyAll(const std::vector<LoggedCommand>& commands);
    // Replaces the tables by the whole log; changes nothing when the log holds a command this
    // program cannot read (and throws then, as applyAll does).
    void rebuild(const std::vector<LoggedCommand>& commands, const QString& date,
                 const QString& time);
    void runBatch(const std::function<void()>& change);
    void watchServer();
    void readServer();
    void lose();
    void stopForGood(const QString& reason);
    void reconnect();
    void pollConnect(int status);
    void abandonConnect();
    void setState(State state);

    Settings m_settings;
    QString m_folder;
    journal::Operation& m_operation;
    journal::Applier m_applier;
    std::function<void(const std::function<void()>&)> m_runner;
    std::unique_ptr<OfflineQueue> m_queue;
    std::unique_ptr<Database> m_db;
    QPointer<QSocketNotifier> m_notifier;
    State m_state = State::Stopped;
    // The operator closed the seat: nothing more is sent or applied.
    bool m_left = false;
    qint64 m_operationId = 0;
    qint64 m_seen = 0;
    QStringList m_stations;
    bool m_toldLost = false;

    // Header typing shown here and not sent yet, one per field.
    std::vector<journal::command::SetField> m_heldHeader;
    QTimer m_headerTimer;
    QTimer m_retry;
    QTimer m_connectTimeout;
    pg_conn* m_connecting = nullptr;
    QPointer<QSocketNotifier> m_connectNotifier;
};

} // namespace shared
