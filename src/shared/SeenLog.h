// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/Command.h"

#include <functional>
#include <memory>
#include <QString>
#include <vector>

struct sqlite3;

namespace shared
{

class SqliteStatement;

// A command as the seat saw it in the server's log, to be given back to a server that lost it.
struct Restorable {
    QString seat;
    qint64 localId = 0;
    int kind = 0;
    QString values;
    QByteArray proof = {};
};

// Every command of the shared operation this seat has shown, with the running hash after it,
// in a file of its own beside the queue. When the server no longer holds what the seat saw (a
// standby that took over without the last commits, a database restored or created anew), the
// seat finds out where the server's log parts from it and sends back what is missing. Every
// method throws journal::Error.
class SeenLog
{
public:
    static std::unique_ptr<SeenLog> open(const QString& path);
    ~SeenLog();
    SeenLog(const SeenLog&) = delete;
    SeenLog& operator=(const SeenLog&) = delete;

    // The identity of the operation the commands belong to.
    QString ident() const { return m_ident; }
    // Begins anew for that operation.
    void reset(const QString& ident);
    void add(const std::vector<LoggedCommand>& commands);
    // The running hash after command `seq`; empty when it is not here.
    QByteArray hashAt(qint64 seq);
    std::vector<Restorable> after(qint64 seq);
    // Commands of other seats that the server would not take back from this seat, for the
    // operation of that identity; kept when the list begins anew.
    void withhold(const std::vector<Restorable>& commands, const QString& ident);
    std::vector<Restorable> withheld(const QString& ident);
    void setWithheld(const std::vector<Restorable>& commands, const QString& ident);
    void remove();

private:
    SeenLog() = default;
    void exec(const char* sql);
    [[noreturn]] void fail(const QString& doing);
    // The commands a query gives, as seat, local id, kind, values and proof.
    std::vector<Restorable> restorables(const char* sql,
                                        const std::function<void(SqliteStatement&)>& bind);

    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_ident;
};

} // namespace shared
