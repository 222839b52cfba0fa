// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Error.h"
#include "shared/Database.h"
#include "shared/Settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

namespace shared
{

// What a seat brings when it joins: who it is, what it saw of the shared record and what it
// entered that the server has not confirmed.
struct JoinRequest {
    bool fresh = true;
    qint64 knownOperation = 0;
    qint64 seen = 0;
    QString seat;
    QString startDate;
    QString startTime;
    std::vector<Database::Pending> pending;
    // Offered first when the operation has no station list yet; its id is kept for it.
    Database::Pending stationList;
};

struct JoinResult {
    Database::Joined joined;
    // The log after what the seat saw begins with its own pending commands: `log` is what
    // follows them. Otherwise `log` is the whole log, to rebuild from.
    bool continues = false;
    std::vector<LoggedCommand> log;
    qint64 lastSeq = 0;
    // What went out (or was found on the server already), and how many of the pending commands
    // the server did not have before.
    std::vector<qint64> sent;
    bool stationListSent = false;
    std::size_t newToServer = 0;
};

// The seat's connection to the server, on a thread of its own so that the window never waits
// for the network. Every method runs on that thread; results go back to `receiver`'s thread
// through the callbacks, which run there.
class Worker : public QObject
{
    Q_OBJECT

public:
    struct Receiver {
        // Commands of the server after those delivered before, in order.
        std::function<void(int epoch, std::vector<LoggedCommand>)> fetched;
        // An append is through, and what followed it delivered.
        std::function<void(int epoch)> appended;
        // The connection is gone or the server refused; `damage`: for good.
        std::function<void(int epoch, QString reason, bool damage)> lost;
    };

    Worker(Settings settings, QObject* receiver, Receiver callbacks);
    ~Worker() override;

    // Connects when not connected and joins. Throws journal::Error; the connection is dropped
    // then.
    JoinResult join(int epoch, const JoinRequest& request);
    // Appends and delivers what follows, or tells the loss.
    void append(int epoch, qint64 operation, const QString& seat,
                const std::vector<Database::Pending>& commands);
    // Sends `commands`, gives what the server holds after `seen` in `rest` and leaves: whether
    // this seat was the last in the operation; nothing when the server cannot tell.
    std::optional<bool> leave(qint64 operation, const QString& seat,
                              const std::vector<Database::Pending>& commands, qint64 seen,
                              std::vector<LoggedCommand>& rest);
    void hangUp();

private:
    void catchUp();
    void readServer();
    void fail(const journal::Error& error);

    Settings m_settings;
    QPointer<QObject> m_receiver;
    Receiver m_callbacks;
    std::unique_ptr<Database> m_db;
    QSocketNotifier* m_notifier = nullptr;
    int m_epoch = 0;
    qint64 m_operation = 0;
    qint64 m_fetched = 0;
};

} // namespace shared
