// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Operation.h"
#include "journal/RadioLog.h"
#include "shared/Applier.h"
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
class Link : public QObject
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
    // takes when it has none yet. Throws journal::Error when the seat has to stay a single seat.
    void start(const QStringList& stations);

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

    // An order as the operator saw it; it stays valid while a prompt is open and other seats'
    // commands change the rows.
    struct OrderRef {
        QString id;
        QString version;
    };
    OrderRef orderAt(int row) const;

    // The window's commands, as the journal functions of the same names but by value.
    bool enterRadioMessage(const journal::RadioEntry& entry);
    void enterOrder(const QString& priority, const QString& text);
    void deleteOrder(const OrderRef& order);
    void setOrderText(const OrderRef& order, const QString& text);
    void setOrderPriority(const OrderRef& order, const QString& priority);
    void addVehicle(const QString& callSign);
    void removeVehicle(int row);
    void deployVehicle(int row);
    void returnVehicle(int row);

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
    void submit(const Command& command);
    void onFieldChanged(journal::Operation::Field field, const QString& text);
    // Joins, sends what is pending and brings the operation up to the server. `fresh`: the
    // operation holds nothing of the shared record yet.
    void synchronise(bool fresh);
    void catchUp();
    void applyAll(const std::vector<LoggedCommand>& commands);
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
    Applier m_applier;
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
    bool m_applying = false;
    bool m_toldLost = false;

    QTimer m_retry;
    QTimer m_connectTimeout;
    pg_conn* m_connecting = nullptr;
    QPointer<QSocketNotifier> m_connectNotifier;
};

} // namespace shared
