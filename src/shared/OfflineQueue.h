// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/Database.h"

#include <functional>
#include <memory>
#include <QString>
#include <QStringList>
#include <vector>

struct sqlite3;

namespace store
{
class SessionLock;
}

namespace shared
{

class SqliteStatement;

// The seat's own small file in the state folder: who the seat is, which operation it is in,
// and every command it gave that the server has not confirmed yet. Written before the command
// goes out, with full synchronisation, so a seat that dies while the server is away loses
// nothing: started again, it finds its file and sends what is left. Every method throws
// journal::Error.
class OfflineQueue
{
public:
    // Takes over the file of a seat that is no longer running, or begins a new one. A file
    // that cannot be read whole is damage: it is set aside, and what that means for the
    // operator is added to `problems`.
    static std::unique_ptr<OfflineQueue> claim(const QString& folder,
                                               QStringList* problems = nullptr);
    ~OfflineQueue();
    OfflineQueue(const OfflineQueue&) = delete;
    OfflineQueue& operator=(const OfflineQueue&) = delete;

    QString seat() const { return m_seat; }
    // The seat's secret, with which the server checks that a command is the seat's: made with
    // the seat and kept only in this file, which only the user may read.
    QByteArray key() const { return m_key; }
    QString path() const { return m_path; }
    qint64 operation() const { return m_operation; }
    void setOperation(qint64 operation);

    // Keeps the command; returns its id at this seat.
    qint64 add(const journal::Command& command);
    // An id for a command that is not kept here; never given again.
    qint64 reserve();
    // The server has them.
    void confirm(const std::vector<qint64>& localIds);
    const std::vector<Database::Pending>& pending() const { return m_pending; }

    // The seat left the operation with nothing pending: the file goes.
    void discard();

private:
    OfflineQueue() = default;
    static std::unique_ptr<OfflineQueue> claimLeftOver(const QString& folder,
                                                       QStringList* problems);
    void open(const QString& path, bool fresh);
    void readMeta();
    void readPending();
    void forEachRow(const char* sql, const std::function<void(const SqliteStatement&)>& row);
    void exec(const char* sql);
    // Throws; SQLite's own verdict decides whether it is damage.
    [[noreturn]] void fail(const QString& doing);
    [[noreturn]] void damaged(const QString& what);
    void setMeta(const char* key, const QString& value);

    std::unique_ptr<store::SessionLock> m_lock;
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_seat;
    QByteArray m_key;
    qint64 m_operation = 0;
    qint64 m_nextId = 1;
    std::vector<Database::Pending> m_pending;
};

} // namespace shared
