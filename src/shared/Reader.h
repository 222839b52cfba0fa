// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Error.h"
#include "shared/Database.h"
#include "shared/Settings.h"

#include <functional>
#include <memory>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

namespace shared
{

// Follows the server's log on a connection and a thread of its own: what any seat entered is
// shown as soon as the server has it, also while this seat's own append waits its turn.
class Reader : public QObject
{
    Q_OBJECT

public:
    struct Receiver {
        // Commands of the server after those delivered before, in order.
        std::function<void(int epoch, std::vector<LoggedCommand>)> fetched;
        // The connection is gone or the log cannot be taken; `damage`: for good.
        std::function<void(int epoch, QString reason, bool damage)> lost;
    };

    // `keep` is given each delivery first, on this thread, for the list of what the seat saw.
    Reader(Settings settings, QObject* receiver, Receiver callbacks,
           std::function<void(LogPiece)> keep);
    ~Reader() override;

    // Delivers what the server holds after command `seq`, whose running hash is `hash`, and
    // then whatever comes. Tells the loss when it cannot.
    void follow(int epoch, qint64 operation, qint64 seq, const QByteArray& hash);
    void hangUp();

private:
    void catchUp();
    void deliver(std::vector<LoggedCommand>&& commands);
    void readServer();
    void fail(const journal::Error& error);

    Settings m_settings;
    QPointer<QObject> m_receiver;
    Receiver m_callbacks;
    std::function<void(LogPiece)> m_keep;
    // What is fetched and not yet taken by the window's thread: a window busy with the
    // operator takes all that came meanwhile at once, not one small delivery after the other.
    struct Inbox {
        QMutex mutex;
        int epoch = 0;
        std::vector<LoggedCommand> commands;
    };
    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    std::unique_ptr<Database> m_db;
    QSocketNotifier* m_notifier = nullptr;
    int m_epoch = 0;
    qint64 m_operation = 0;
    qint64 m_fetched = 0;
    QByteArray m_fetchedHash;
};

} // namespace shared
