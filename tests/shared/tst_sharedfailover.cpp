// SPDX-License-Identifier: GPL-3.0-or-later
// Seats whose server loses what they have already seen: a standby that takes over without the
// primary's last commits, and a database dropped and made again under them. Each seat a process
// of its own, on real PostgreSQL servers.

#include "PgPair.h"
#include "PgServer.h"
#include "SeatDumps.h"
#include "SeatProcess.h"

#include <algorithm>
#include <memory>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

namespace
{

using namespace seatdumps;

// The texts "<prefix>0" .. "<prefix>n-1", as the seat's burst enters them.
QSet<QString> burst(const QString& prefix, int n)
{
    QSet<QString> texts;
    for (int i = 0; i < n; ++i)
        texts.insert(prefix + QString::number(i));
    return texts;
}

// Empty when the radio log holds each of `expected` exactly once, numbered 1..n in its order;
// else the first thing that is not so.
QString holdsExactly(const QStringList& lines, const QSet<QString>& expected)
{
    QSet<QString> seen;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = textOf(lines[i]);
        if (numberOf(lines[i]) != i + 1)
            return QStringLiteral("row %1 has the number %2: %3")
                .arg(i + 1)
                .arg(numberOf(lines[i]))
                .arg(lines[i]);
        if (!expected.contains(text))
            return QStringLiteral("row %1 was never entered: %2").arg(i + 1).arg(lines[i]);
        if (seen.contains(text))
            return QStringLiteral("row %1 is there twice: %2").arg(i + 1).arg(lines[i]);
        seen.insert(text);
    }
    QStringList missing = (expected - seen).values();
    missing.sort();
    if (!missing.isEmpty())
        return QStringLiteral("%1 of %2 messages missing: %3")
            .arg(missing.size())
            .arg(expected.size())
            .arg(missing.join(QStringLiteral(", ")));
    return {};
}

// What is still in a seat's queue, not confirmed by the server; -1 when it cannot be read.
int queued(const QString& folder, const QString& seat)
{
    const QByteArray path = (folder + QStringLiteral("/gemeinsam-") + seat + ".db").toUtf8();
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pending", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return n;
}

const QString kRadioCommands =
    QStringLiteral("SELECT count(*) FROM sprechkladde_command WHERE kind = 2");

} // namespace

class TestSharedFailover : public QObject
{
    Q_OBJECT

private slots:
    void standbyTakesOverWithoutTheLastCommits();
    void databaseMadeAgainUnderTheSeats();
    void aSeatAwayWhenTheDatabaseIsMadeAgain();

private:
    std::unique_ptr<SeatProcess> seat(const QString& name, const QString& connection)
    {
        return std::make_unique<SeatProcess>(QStringLiteral(SEAT_PROGRAM), m_files.filePath(name),
                                             connection, kStations);
    }
    // The seat's id once it has joined; empty, and a warning, otherwise.
    QString joined(SeatProcess& s) { return s.waitForReady(); }
    QStringList dump(SeatProcess& s, const QString& name)
    {
        const QString path = m_files.filePath(name);
        s.send({"dump", path});
        if (s.waitForPrefix(QStringLiteral("dumped")).isEmpty())
            return {};
        return readLines(path);
    }
    static QString notices(SeatProcess& s)
    {
        return s.lines().filter(QRegularExpression("^notice ")).join('\n');
    }
    static bool said(SeatProcess& s, const QString& beginning)
    {
        const QStringList lines = s.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.startsWith(beginning); });
    }
    // Both seats show `rows`; else which does not, and what they were told.
    static QString bothShow(SeatProcess& a, SeatProcess& b, int rows)
    {
        // One deadline for both: the second has gone on meanwhile and is only read then.
        QDeadlineTimer deadline(60000);
        const bool atA = a.waitForRows(rows, static_cast<int>(deadline.remainingTime()));
        const bool atB =
            b.waitForRows(rows, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        if (atA && atB)
            return {};
        return QStringLiteral("expected %1 rows at both seats; A shows %2, B shows %3.\n"
                              "A was told:\n%4\nB was told:\n%5")
            .arg(rows)
            .arg(a.counts().value(0, -1))
            .arg(b.counts().value(0, -1))
            .arg(notices(a), notices(b));
    }

    struct Pair {
        std::unique_ptr<SeatProcess> a;
        std::unique_ptr<SeatProcess> b;
        QString seatA;
        QString seatB;
    };
    // Two seats in folders NAME-a and NAME-b, each with `n` messages ("A1-…", "B1-…") shown at
    // both and confirmed by the server; empty, or what went wrong.
    QString twoSeatsShowing(const QString& connection, const QString& name, int n, Pair& seats)
    {
        seats.a = seat(name + "-a", connection);
        seats.b = seat(name + "-b", connection);
        seats.seatA = joined(*seats.a);
        seats.seatB = joined(*seats.b);
        if (seats.seatA.isEmpty() || seats.seatB.isEmpty())
            return QStringLiteral("a seat did not join");
        seats.a->send({"burst", "A1-", QString::number(n)});
        seats.b->send({"burst", "B1-", QString::number(n)});
        if (QString problem = bothShow(*seats.a, *seats.b, 2 * n); !problem.isEmpty())
            return problem;
        for (const auto& [folder, id] :
             {std::pair(name + "-a", seats.seatA), std::pair(name + "-b", seats.seatB)}) {
            QDeadlineTimer deadline(30000);
            while (queued(m_files.filePath(folder), id) != 0) {
                if (deadline.hasExpired())
                    return QStringLiteral("%1 still has commands queued").arg(folder);
                QTest::qWait(50);
            }
        }
        return {};
    }

    QTemporaryDir m_files;
};

// The primary takes 10 messages that never reach the standby, and dies; the standby is promoted
// and the seats find it through their string. What they showed is still theirs, and goes to the
// new primary.
void TestSharedFailover::standbyTakesOverWithoutTheLastCommits()
{
    using Node = PgPair::Node;
    PgPair pair;
    bool missing = false;
    const QString failure = pair.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString database = QStringLiteral("einsatz");
    QCOMPARE(pair.exec(Node::Primary, "postgres", "CREATE DATABASE " + database), QString());

    auto a = seat("a", pair.connection(database));
    auto b = seat("b", pair.connection(database));
    const QString seatA = joined(*a);
    const QString seatB = joined(*b);
    QVERIFY(!seatA.isEmpty() && !seatB.isEmpty());
    a->send({"burst", "A1-", "20"});
    b->send({"burst", "B1-", "20"});
    QString problem = bothShow(*a, *b, 40);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = pair.awaitStandby();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(pair.exec(Node::Standby, database, kRadioCommands), QStringLiteral("40"));

    problem = pair.cut();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    a->send({"burst", "A2-", "5"});
    b->send({"burst", "B2-", "5"});
    problem = bothShow(*a, *b, 50);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Shown, confirmed by the primary and gone from the seats' queues: nothing at the seats
    // keeps these 10 apart from the record itself.
    QCOMPARE(pair.exec(Node::Primary, database, kRadioCommands), QStringLiteral("50"));
    QTRY_COMPARE_WITH_TIMEOUT(queued(m_files.filePath("a"), seatA), 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(queued(m_files.filePath("b"), seatB), 0, 30000);
    const QString written = pair.exec(Node::Primary, "postgres", "SELECT pg_current_wal_lsn()");
    QCOMPARE(pair.exec(Node::Standby, "postgres",
                       QStringLiteral("SELECT pg_last_wal_receive_lsn() < '%1'").arg(written)),
             QStringLiteral("t"));
    QCOMPARE(pair.exec(Node::Standby, database, kRadioCommands), QStringLiteral("40"));

    problem = pair.killPrimary();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (SeatProcess* s : {a.get(), b.get()})
        QVERIFY(!s->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    problem = pair.promote();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (SeatProcess* s : {a.get(), b.get()})
        QVERIFY2(!s->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty(),
                 qPrintable(notices(*s)));
    // In through the second host of the string: the first one is gone. Each seat has two
    // connections, one to act and one to read.
    QTRY_COMPARE_WITH_TIMEOUT(pair.exec(Node::Standby, "postgres",
                                        "SELECT count(*) FROM pg_stat_activity WHERE "
                                        "application_name = 'Sprechkladde'"),
                              QStringLiteral("4"), 30000);

    a->send({"burst", "A3-", "3"});
    b->send({"burst", "B3-", "3"});
    const QSet<QString> entered = burst("A1-", 20) + burst("B1-", 20) + burst("A2-", 5) +
                                  burst("B2-", 5) + burst("A3-", 3) + burst("B3-", 3);
    problem = bothShow(*a, *b, 56);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(dump(*b, "b.txt"), atA);
    problem = holdsExactly(radioLines(atA), entered);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The first seat back gives the lost commands back in the order it saw them; a seat that
    // comes back after it finds the server holding exactly what it saw, and has nothing to say.
    const QString lacks = QStringLiteral("notice Auf dem Server fehlt ein Teil des gemeinsamen "
                                         "Einsatzes");
    QVERIFY2(said(*a, lacks) || said(*b, lacks), qPrintable(notices(*a) + notices(*b)));

    auto c = seat("c", pair.connection(database));
    QVERIFY(!joined(*c).isEmpty());
    QVERIFY2(c->waitForRows(56), qPrintable(QString::number(c->counts().value(0, -1))));
    QCOMPARE(dump(*c, "c.txt"), atA);
}

// Someone drops the operation's database and makes it again, empty: the seats, which have
// nothing queued, still hold the whole record and bring it back.
void TestSharedFailover::databaseMadeAgainUnderTheSeats()
{
    PgServer server;
    bool missing = false;
    const QString failure = server.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString database = QStringLiteral("neu");
    QCOMPARE(server.exec("postgres", "CREATE DATABASE " + database), QString());

    Pair seats;
    QString problem = twoSeatsShowing(server.connection(database), "dropped", 10, seats);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    auto& [a, b, seatA, seatB] = seats;

    QCOMPARE(server.exec("postgres", "DROP DATABASE " + database + " WITH (FORCE)"), QString());
    QCOMPARE(server.exec("postgres", "CREATE DATABASE " + database), QString());
    for (SeatProcess* s : {a.get(), b.get()}) {
        QVERIFY(!s->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
        QVERIFY2(!s->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty(),
                 qPrintable(notices(*s)));
    }

    a->send({"burst", "A2-", "2"});
    b->send({"burst", "B2-", "2"});
    const QSet<QString> entered =
        burst("A1-", 10) + burst("B1-", 10) + burst("A2-", 2) + burst("B2-", 2);
    problem = bothShow(*a, *b, 24);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QStringList atA = dump(*a, "dropped-a.txt");
    QCOMPARE(dump(*b, "dropped-b.txt"), atA);
    problem = holdsExactly(radioLines(atA), entered);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (SeatProcess* s : {a.get(), b.get()})
        QVERIFY2(said(*s, QStringLiteral("notice Der gemeinsame Einsatz ist auf dem Server nicht "
                                         "mehr vorhanden")),
                 qPrintable(notices(*s)));

    auto c = seat("dropped-c", server.connection(database));
    QVERIFY(!joined(*c).isEmpty());
    QVERIFY2(c->waitForRows(24), qPrintable(QString::number(c->counts().value(0, -1))));
    QCOMPARE(dump(*c, "dropped-c.txt"), atA);
}

// A database made anew while one seat is not running: the other may not give back that seat's
// commands in its name (the new server does not know that seat's key). It keeps them, says so,
// and hands them over as soon as their seat has joined again, also when that seat does not give
// them back itself.
void TestSharedFailover::aSeatAwayWhenTheDatabaseIsMadeAgain()
{
    PgServer server;
    bool missing = false;
    const QString failure = server.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString database = QStringLiteral("neu");
    QCOMPARE(server.exec("postgres", "CREATE DATABASE " + database), QString());

    Pair seats;
    QString problem = twoSeatsShowing(server.connection(database), "away", 3, seats);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    auto& [a, b, seatA, seatB] = seats;
    b->kill();

    QCOMPARE(server.exec("postgres", "DROP DATABASE " + database + " WITH (FORCE)"), QString());
    QCOMPARE(server.exec("postgres", "CREATE DATABASE " + database), QString());
    const QString notice = a->waitFor([](const QString& l) {
        return l.startsWith("notice ") && l.contains("nicht mehr vorhanden");
    });
    QVERIFY2(notice.contains(QRegularExpression(
                 QStringLiteral("Der Server nimmt \\d+ Einträge anderer Plätze nicht"))),
             qPrintable(notices(*a)));
    const QString ofB =
        QStringLiteral("SELECT count(*) FROM sprechkladde_command WHERE seat = '%1' AND kind = 2")
            .arg(seatB);
    QCOMPARE(server.exec(database, ofB), QStringLiteral("0"));

    // Restarted, B joins as a fresh seat with its old key; A hands over what it kept.
    b = seat("away-b", server.connection(database));
    QCOMPARE(joined(*b), seatB);
    problem = bothShow(*a, *b, 6);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(server.exec(database, ofB), QStringLiteral("3"));
    QVERIFY2(!a->waitFor([](const QString& l) {
                   return l.startsWith("notice ") && l.contains("aufbewahrt hatte");
               }).isEmpty(),
             qPrintable(notices(*a)));
    const QStringList atA = dump(*a, "away-a.txt");
    QCOMPARE(dump(*b, "away-b.txt"), atA);
    problem = holdsExactly(radioLines(atA), burst("A1-", 3) + burst("B1-", 3));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestSharedFailover)
#include "tst_sharedfailover.moc"
