// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Error.h"
#include "shared/Database.h"
#include "shared/LogStream.h"
#include "shared/Settings.h"

#include <functional>
#include <memory>
#include <optional>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace shared
{

// What a seat brings when it joins: who it is, what it saw of the shared record and what it
// entered that the server has not confirmed.
struct JoinRequest {
    bool fresh = true;
    // The identity of the operation the seat was in, and the running hash after what it saw.
    QString knownIdent;
    qint64 seen = 0;
    QByteArray seenHash;
    QString seat;
    // The seat's secret, with which its commands are proven.
    QByteArray key;
    QString startDate;
    QString startTime;
    std::vector<Database::Pending> pending;
    // Offered first when the operation has no station list yet; its id is kept for it.
    Database::Pending stationList;
};

struct JoinResult {
    // How the server's log stood to what the seat saw: as it was, or without some of it (a
    // standby that took over without the last commits, a restored backup), or without the
    // operation at all (a database made anew), or closed while the seat was away: then the
    // seat joined nothing and the rest of the result is empty.
    enum class Gap { None, Lacks, Gone, Closed };
    Database::Joined joined;
    Gap gap = Gap::None;
    // Commands the seat saw that the server lacked and got back from this seat.
    int restored = 0;
    // Commands of other seats that the server would not take from this seat (it does not hold
    // their seat's key): kept here and given back once it does.
    std::size_t withheld = 0;
    // The log after what the seat saw begins with its own pending commands, which the seat
    // shows already: the first `shownAlready` commands of `log`. Otherwise `log` is the whole
    // log, to rebuild from.
    bool continues = false;
    std::vector<LogPiece> log;
    std::size_t shownAlready = 0;
    // The first command of `log` this program cannot read, and why: found while the log was
    // read, so that a rebuild knows before it changes anything.
    qint64 unreadableAt = 0;
    QString unreadable;
    qint64 lastSeq = 0;
    QByteArray lastHash;
    // What went out (or was found on the server already), and how many of the pending commands
    // the server did not have before.
    std::vector<qint64> sent;
    bool stationListSent = false;
    std::size_t newToServer = 0;
};

// The seat's connection to the server for what it does there (join, append, leave), on a thread
// of its own so that the window never waits for the network; what the server holds comes
// through a Reader. Every method runs on that thread; results go back to `receiver`'s thread
// through the callbacks, which run there.
class Worker : public QObject
{
    Q_OBJECT

public:
    struct Receiver {
        // An append is through.
        std::function<void(int epoch)> appended;
        // The connection is gone or the server refused; `damage`: for good.
        std::function<void(int epoch, QString reason, bool damage)> lost;
        // A sentence for the operator.
        std::function<void(QString text)> notice;
    };

    // `seenPath`: where the seat keeps what it saw of the shared record.
    Worker(Settings settings, QString seenPath, QObject* receiver, Receiver callbacks);
    ~Worker() override;

    // Connects when not connected and joins. Throws journal::Error; the connection is dropped
    // then. With `stream`, a fresh join hands each piece of the log there as soon as it is read,
    // for the window to apply (and to find what it cannot read) meanwhile, instead of into the
    // result.
    JoinResult join(int epoch, const JoinRequest& request, LogStream* stream = nullptr);
    // Appends, or tells the loss.
    void append(int epoch, qint64 operation, const std::vector<Database::Pending>& commands);
    // Sends `commands`, gives what the server holds after `seen` in `rest` and leaves: whether
    // this seat was the last in the operation; nothing when the server cannot tell.
    std::optional<bool> leave(qint64 operation, const std::vector<Database::Pending>& commands,
                              qint64 seen, const QByteArray& seenHash,
                              std::vector<LoggedCommand>& rest);
    void hangUp();
    // Keeps what the seat is shown, after `resetFor` begins the list anew for that operation;
    // a seat that cannot keep it says so and goes on. From any thread: the list is written on a
    // thread of its own, in the order given, so that neither the window nor the reading of the
    // log waits for the disk.
    void keep(LogPiece commands, const QString& resetFor = QString());

private:
    // The steps of a join.
    void connectAndPrepare();
    // Whether the server holds what the seat saw; if it lacks some or all of it, gives that
    // back.
    bool compareWithSeen(const JoinRequest& request, JoinResult& result);
    void sendPending(const JoinRequest& request, JoinResult& result, bool same);
    void readLog(const JoinRequest& request, JoinResult& result, bool same, LogStream* stream);
    // Gives the server back what it lacks of the seat's log.
    Database::Restored giveBack(qint64 operation, const QString& joinedIdent,
                                const JoinRequest& request, JoinResult::Gap gap);
    // Offers what was withheld before again; returns how many are still withheld.
    std::size_t giveWithheldBack(const Database::Joined& joined);
    // Offers it again every kOfferMs until the server takes all of it.
    void keepOffering();
    static constexpr int kOfferMs = 2000;
    // The last command up to which the server's log and the seat's agree.
    qint64 commonPrefix(qint64 operation, qint64 seen);
    // On the keeper's thread.
    void store(const std::vector<LoggedCommand>& commands, const QString& resetFor);
    // Runs `job` with the list, when there is one, once everything handed over before is kept,
    // and waits for it; throws what it threw.
    void withSeenLog(const std::function<void(SeenLog&)>& job);
    void tell(const QString& text);
    void fail(const journal::Error& error);
    // The seat is in as long as this session lives: a connection the server closed while the
    // seat had nothing to send is noticed at once, not at the next entry.
    void watch();

    Settings m_settings;
    QString m_seenPath;
    // Touched only on the keeper's thread.
    std::unique_ptr<SeenLog> m_seenLog;
    QThread m_keeperThread;
    QObject* m_keeper = nullptr;
    QPointer<QObject> m_receiver;
    Receiver m_callbacks;
    std::unique_ptr<Database> m_db;
    QSocketNotifier* m_watch = nullptr;
    int m_epoch = 0;
    Database::Joined m_joined;
    QTimer* m_offer = nullptr;
    // An append that waits for the operation's lock, held by another session.
    std::vector<Database::Pending> m_held;
    bool m_toldLocked = false;
};

} // namespace shared
