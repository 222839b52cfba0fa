// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdlib>
#include <libpq-fe.h>
#include <QString>

// Holds the row lock of the open operation, so that commands given meanwhile wait for it and
// then go in together, each given before the seat could see the other. They go in in the order
// they began to wait.
class Gate
{
public:
    explicit Gate(const QString& connection)
        : m_connection(PQconnectdb(connection.toUtf8().constData()))
    {
    }
    ~Gate() { PQfinish(m_connection); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool close()
    {
        return run("BEGIN") && run("SELECT 1 FROM sprechkladde_operation WHERE closed_at IS NULL "
                                   "FOR UPDATE");
    }
    int waiting()
    {
        PGresult* r =
            PQexec(m_connection, "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                                 "'Lock' AND application_name = 'Sprechkladde'");
        const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        return n;
    }
    bool open() { return run("COMMIT"); }

private:
    bool run(const char* sql)
    {
        PGresult* r = PQexec(m_connection, sql);
        const bool ok =
            PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        return ok;
    }
    PGconn* m_connection;
};
