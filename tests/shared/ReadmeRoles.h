// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

// The server set up as the README tells an administrator to: a database owned by an ordinary
// role, the layout written by a seat of that role, seat roles with the README's grants and no
// more. The SQL is taken from the README itself, so that what is tested is what is printed.
// `Server` is anything with exec(database, sql, user), answering "ERROR: ..." on failure, and
// connection(database, user) (PgServer.h; the shared benchmarks have their own).
namespace readmeroles
{

// The owner the README names; an ordinary role, no superuser.
inline const QString kOwner = QStringLiteral("einsatzleitung");

// The README's SQL block whose first line holds `title`; empty when there is none.
inline QString readmeBlock(const QString& title)
{
    QFile file(QStringLiteral(README_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression block(QStringLiteral("```sql\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(text); it.hasNext();) {
        const QString sql = it.next().captured(1);
        if (sql.section(QLatin1Char('\n'), 0, 0).contains(title))
            return sql;
    }
    return {};
}

// The block with the README's names replaced by the test's.
inline QString forTest(QString sql, const QString& database, const QString& role = {})
{
    sql.replace(QRegularExpression(QStringLiteral("\\beinsatz\\b")), database);
    if (!role.isEmpty())
        sql.replace(QRegularExpression(QStringLiteral("\\bfunk2\\b")), role);
    return sql;
}

// Runs SQL as psql does, one statement at a time, as `user`; the first error, or empty.
// `tolerated`: errors that only say it was done before.
template <typename Server>
QString runAs(Server& server, const QString& database, const QString& user, const QString& sql,
              const QString& tolerated = QStringLiteral("already exists"))
{
    QString statement;
    for (const QString& line : sql.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        statement += line + QLatin1Char('\n');
        if (!line.trimmed().endsWith(QLatin1Char(';')))
            continue;
        const QString answer = server.exec(database, statement, user);
        statement.clear();
        if (answer.startsWith(QLatin1String("ERROR")) && !answer.contains(tolerated))
            return answer;
    }
    return {};
}

// The README's first step: the owner and the database.
template <typename Server> QString createDatabase(Server& server, const QString& database)
{
    const QString sql = readmeBlock(QStringLiteral("Eigentümer und Datenbank"));
    if (sql.isEmpty())
        return QStringLiteral("the README has no block \"Eigentümer und Datenbank\"");
    return runAs(server, QStringLiteral("postgres"), QStringLiteral("postgres"),
                 forTest(sql, database));
}

// The README's login of a seat and its rights, once the layout is there.
template <typename Server>
QString createSeatRole(Server& server, const QString& database, const QString& role)
{
    const QString login = readmeBlock(QStringLiteral("Anmeldung eines Platzes"));
    const QString rights = readmeBlock(QStringLiteral("Rechte eines Platzes"));
    if (login.isEmpty() || rights.isEmpty())
        return QStringLiteral("the README lacks the blocks of a seat's login and rights");
    if (QString failure = runAs(server, QStringLiteral("postgres"), QStringLiteral("postgres"),
                                forTest(login, database, role));
        !failure.isEmpty())
        return failure;
    return runAs(server, database, kOwner, forTest(rights, database, role));
}

// What psql answers to `sql` run as `user`: its output with errors, and whether it failed.
struct PsqlAnswer {
    QString output;
    bool failed = false;
};
template <typename Server>
PsqlAnswer psqlAs(Server& server, const QString& database, const QString& user, const QString& sql)
{
    QProcess psql;
    psql.setProcessChannelMode(QProcess::MergedChannels);
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-d"), server.connection(database, user)});
    psql.write(sql.toUtf8());
    psql.closeWriteChannel();
    PsqlAnswer answer;
    if (!psql.waitForFinished(120000)) {
        psql.kill();
        psql.waitForFinished();
        answer.output = QStringLiteral("psql did not finish");
        answer.failed = true;
        return answer;
    }
    answer.output = QString::fromUtf8(psql.readAll()).trimmed();
    answer.failed = psql.exitStatus() != QProcess::NormalExit || psql.exitCode() != 0;
    return answer;
}

} // namespace readmeroles
