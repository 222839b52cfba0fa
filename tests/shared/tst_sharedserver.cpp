// SPDX-License-Identifier: GPL-3.0-or-later
// Several seats, each a process of its own, on a real PostgreSQL server that the test starts,
// stops and starts again.

#include "Gate.h"
#include "PgServer.h"
#include "ReadmeRoles.h"
#include "SeatDumps.h"
#include "SeatProcess.h"
#include "StallingProxy.h"

#include <memory>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include "journal/Command.h"
#include "shared/Database.h"

using namespace seatdumps;
using readmeroles::kOwner;

class TestSharedServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void entriesAtOnceGetConsecutiveNumbers();
    void threeSeatsManyMessages();
    void deployAtOnceDeploysOnce();
    void orderDeletedOrEditedAtOnce();
    void headerAndVehiclesReachEverySeat();
    void serverStoppedAndStartedWhileEntering();
    void killedSeatComesBack();
    void killedWhileAloneLosesNothing();
    void resentCommandsAreCountedOnce();
    void lastSeatClosesTheOperation();
    void seatsOfOtherRolesKeepTheOperationOpen();
    void refusedServersLeaveASingleSeat_data();
    void refusedServersLeaveASingleSeat();
    void layoutChangedWhileAwayLeavesASingleSeat();
    void refusedLoginKeepsTrying();
    void passingRefusalsDoNotEndSharing_data();
    void passingRefusalsDoNotEndSharing();
    void restartedWhileServerAwayRejoins();
    void layoutOfVersionOneIsTakenOver();
    void sameActionsSameRecordOnBothSinks_data();
    void sameActionsSameRecordOnBothSinks();
    void correctionStrikesTheSameRowEverywhere();
    void unreadableCommandStopsEverySeat_data();
    void unreadableCommandStopsEverySeat();
    void overlongTextsAreRefused();
    void longLogsAreReadInPieces();
    void headerTypingGoesOutWhole();
    void stalledServerDoesNotHoldTheSeat();
    void readOnlyAtTheStartIsSaidAndPasses();
    void seatsCanNeitherWriteNorPassForAnother();
    void aHostileLoginCanNeitherForgeNorStopTheSeats_data();
    void aHostileLoginCanNeitherForgeNorStopTheSeats();
    void anOpenTransactionElsewhereOnlyDelaysTheSeats();
    void onlyTheOwnerRaisesTheCommandSet();

private:
    std::unique_ptr<SeatProcess> seat(const QString& folder,
                                      const QStringList& stations = kStations)
    {
        return std::make_unique<SeatProcess>(QStringLiteral(SEAT_PROGRAM), folder,
                                             m_server.connection(m_database, kOwner), stations);
    }
    // A seat that has joined; fails the test otherwise.
    bool joined(SeatProcess& s)
    {
        const QString line = s.waitFor([](const QString& l) {
            return l.startsWith(QLatin1String("ready ")) || l.startsWith(QLatin1String("single "));
        });
        if (!line.startsWith(QLatin1String("ready ")))
            qWarning("seat did not join: %s", qPrintable(line));
        return line.startsWith(QLatin1String("ready "));
    }
    QStringList dump(SeatProcess& s, const QString& name)
    {
        const QString path = m_files.filePath(name);
        s.send({"dump", path});
        if (s.waitForPrefix(QStringLiteral("dumped")).isEmpty())
            return {};
        return readLines(path);
    }
    // A role a seat can log in with, with the README's rights on the layout there is; empty
    // when done.
    QString seatRole(const QString& role)
    {
        return readmeroles::createSeatRole(m_server, m_database, role);
    }
    // Appends a command to the open operation as another program could, past the seats'
    // function, with the running hash the server keeps; each argument is SQL. Empty when done.
    QString behindTheSeats(const QString& seat, const QString& localId, const QString& kind,
                           const QString& values)
    {
        return m_server.exec(
            m_database,
            QStringLiteral("BEGIN; WITH o AS (SELECT id, last_seq, last_hash FROM "
                           "sprechkladde_operation WHERE closed_at IS NULL), c AS (INSERT INTO "
                           "sprechkladde_command (operation, seq, seat, local_id, kind, vals, "
                           "hash) SELECT id, last_seq + 1, %1, %2, %3, %4, sprechkladde_link("
                           "last_hash, %1, %2, %3, %4) FROM o RETURNING operation, seq, hash) "
                           "UPDATE sprechkladde_operation SET last_seq = c.seq, last_hash = "
                           "c.hash FROM c WHERE id = c.operation; NOTIFY sprechkladde; COMMIT")
                .arg(seat, localId, kind, values));
    }
    // Each test's seats keep their files apart from those of earlier tests.
    QString folder(const QString& name) { return m_files.filePath(m_database + '-' + name); }

    PgServer m_server;
    QTemporaryDir m_files;
    QString m_database;
    int m_count = 0;
};

void TestSharedServer::initTestCase()
{
    bool missing = false;
    const QString failure = m_server.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestSharedServer::init()
{
    // A database of its own for each test: one operation each, set up as the README says.
    m_database = QStringLiteral("einsatz%1").arg(++m_count);
    QCOMPARE(readmeroles::createDatabase(m_server, m_database), QString());
}

void TestSharedServer::entriesAtOnceGetConsecutiveNumbers()
{
    auto a = seat(folder("a1"));
    auto b = seat(folder("b1"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    a->send({"radio", "Vorab"});
    QVERIFY(b->waitForRows(1));

    Gate gate(m_server.connection(m_database));
    QVERIFY(gate.close());
    a->send({"radio", "Von A"});
    b->send({"radio", "Von B"});
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
    QVERIFY(gate.open());

    QVERIFY(a->waitForRows(3));
    QVERIFY(b->waitForRows(3));
    const QStringList atA = radioLines(dump(*a, "a.txt"));
    QCOMPARE(atA, radioLines(dump(*b, "b.txt")));
    QCOMPARE(atA.size(), 3);
    QCOMPARE(numberOf(atA[1]), 2);
    QCOMPARE(numberOf(atA[2]), 3);
    QCOMPARE((QSet<QString>{textOf(atA[1]), textOf(atA[2])}), (QSet<QString>{"Von A", "Von B"}));
    // Each row names the desk the server recorded for it, numbered alike at every seat.
    for (const QString& line : atA)
        QCOMPARE(deskOf(line), textOf(line) == "Von B" ? "Platz 2" : "Platz 1");
}

void TestSharedServer::threeSeatsManyMessages()
{
    constexpr int kEach = 200;
    std::vector<std::unique_ptr<SeatProcess>> seats;
    for (const char* name : {"s1", "s2", "s3"}) {
        seats.push_back(seat(folder(name)));
        QVERIFY(joined(*seats.back()));
    }
    for (std::size_t i = 0; i < seats.size(); ++i)
        seats[i]->send({"keep", QStringLiteral("Seat%1-").arg(i)});
    // Let them race for a while, then stop them.
    QVERIFY(!seats[0]
                 ->waitFor([](const QString& l) {
                     return l.startsWith("count ") && l.section(' ', 1, 1).toInt() >= kEach * 3 / 2;
                 })
                 .isEmpty());
    int total = 0;
    for (auto& s : seats) {
        s->send({"halt"});
        const QString halted = s->waitForPrefix(QStringLiteral("halted "));
        QVERIFY(!halted.isEmpty());
        total += halted.mid(7).toInt();
    }
    QVERIFY(total >= kEach * 3 / 2);
    QList<QStringList> dumps;
    for (std::size_t i = 0; i < seats.size(); ++i) {
        QVERIFY2(seats[i]->waitForRows(total), qPrintable(QString::number(total)));
        dumps.append(dump(*seats[i], QStringLiteral("d%1.txt").arg(i)));
    }
    QCOMPARE(dumps[1], dumps[0]);
    QCOMPARE(dumps[2], dumps[0]);
    const QStringList lines = radioLines(dumps[0]);
    QCOMPARE(lines.size(), total);
    QSet<QString> texts;
    QList<int> next(3, 0);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(numberOf(lines[i]), i + 1);
        texts.insert(textOf(lines[i]));
        // Each seat's own messages keep the order it entered them in.
        const int s = textOf(lines[i]).mid(4, 1).toInt();
        QCOMPARE(textOf(lines[i]), QStringLiteral("Seat%1-%2").arg(s).arg(next[s]));
        ++next[s];
    }
    QCOMPARE(texts.size(), total);
}

void TestSharedServer::deployAtOnceDeploysOnce()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    QCOMPARE(a->counts().value(2), 3);
    QCOMPARE(b->counts().value(2), 3);

    Gate gate(m_server.connection(m_database));
    QVERIFY(gate.close());
    a->send({"deploy", "Florian 2"});
    b->send({"deploy", "Florian 2"});
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
    QVERIFY(gate.open());
    QVERIFY(!a->waitForPrefix("done deploy").isEmpty());
    QVERIFY(!b->waitForPrefix("done deploy").isEmpty());
    // An entry after both shows that both deployments have been applied everywhere.
    a->send({"radio", "Danach"});
    QVERIFY(a->waitForRows(2));
    QVERIFY(b->waitForRows(2));

    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(atA, dump(*b, "b.txt"));
    const QStringList lines = radioLines(atA);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(textOf(lines[0]), QStringLiteral("Florian 2 dem Einsatz zugeteilt"));
    QCOMPARE(textOf(lines[1]), QStringLiteral("Danach"));
    QCOMPARE(a->counts(), (QList<int>{2, 0, 2, 1}));
}

void TestSharedServer::orderDeletedOrEditedAtOnce()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    a->send({"order", "Hoch", "Wasser"});
    a->send({"order", "Mittel", "Absperren"});
    a->send({"order", "Niedrig", "Licht"});
    QVERIFY(!b->waitFor([](const QString& l) { return l.startsWith("count 0 3"); }).isEmpty());

    Gate gate(m_server.connection(m_database));
    // Both delete the same order.
    QVERIFY(gate.close());
    a->send({"delorder", "Wasser"});
    b->send({"delorder", "Wasser"});
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
    QVERIFY(gate.open());
    // One edits an order while the other deletes it as it saw it.
    QVERIFY(!a->waitForPrefix("done delorder").isEmpty());
    QVERIFY(!b->waitForPrefix("done delorder").isEmpty());
    QVERIFY(gate.close());
    a->send({"ordertext", "Absperren", "Absperren Nord"});
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, 30000);
    b->send({"delorder", "Absperren"});
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
    QVERIFY(gate.open());
    QVERIFY(!a->waitForPrefix("done ordertext").isEmpty());
    QVERIFY(!b->waitForPrefix("done delorder").isEmpty());
    a->send({"order", "Hoch", "Zuletzt"});
    for (auto* s : {a.get(), b.get()})
        QVERIFY(!s->waitFor([](const QString& l) { return l.startsWith("count 0 3"); }).isEmpty());

    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(atA, dump(*b, "b.txt"));
    const qsizetype orders = atA.indexOf(QStringLiteral("--"));
    QVERIFY(orders >= 0);
    const QStringList rows = atA.mid(orders + 1, 3);
    QCOMPARE(rows[0].section('\t', 1), QStringLiteral("Mittel\tAbsperren Nord"));
    QCOMPARE(rows[1].section('\t', 1), QStringLiteral("Niedrig\tLicht"));
    QCOMPARE(rows[2].section('\t', 1), QStringLiteral("Hoch\tZuletzt"));
}

void TestSharedServer::headerAndVehiclesReachEverySeat()
{
    auto a = seat(folder("a"));
    QVERIFY(joined(*a));
    // The second seat's own master data do not change the operation's station list.
    auto b = seat(folder("b"), {"Andere 1"});
    QVERIFY(joined(*b));
    QCOMPARE(b->counts().value(2), 3);
    a->send({"field", "eort", "Marktplatz 3, Neustadt"});
    b->send({"field", "st", "Brand 2"});
    b->send({"vehicle", "Florian 4"});
    a->send({"deploy", "Rotkreuz 3"});
    QVERIFY(!b->waitFor([](const QString& l) { return l == "count 1 0 3 1"; }).isEmpty());
    b->send({"return", "Rotkreuz 3"});
    b->send({"remove", "Florian 1"});
    QVERIFY(!a->waitFor([](const QString& l) { return l == "count 2 0 3 0"; }).isEmpty());
    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(atA, dump(*b, "b.txt"));
    QVERIFY(atA.contains(QStringLiteral("Einsatzort               Marktplatz 3, Neustadt")));
    QVERIFY(atA.contains(QStringLiteral("Stichwort                Brand 2")));
    const qsizetype station =
        atA.indexOf(QStringLiteral("--"), atA.indexOf(QStringLiteral("--")) + 1);
    QCOMPARE(atA.mid(station + 1, 3), (QStringList{"Florian 2", "Florian 4", "Rotkreuz 3"}));

    // The start stamps are those of the seat that opened the operation.
    const auto header = [](const QStringList& d) {
        for (const QString& l : d) {
            if (l.startsWith(QLatin1String("Einsatzbeginn")))
                return l;
        }
        return QString();
    };
    QVERIFY(!header(atA).isEmpty());
    QCOMPARE(header(atA), header(dump(*b, "b.txt")));
}

void TestSharedServer::serverStoppedAndStartedWhileEntering()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    a->send({"keep", "A"});
    b->send({"keep", "B"});
    QVERIFY(!a->waitFor([](const QString& l) {
                  return l.startsWith("count ") && l.section(' ', 1, 1).toInt() >= 40;
              }).isEmpty());

    QVERIFY(m_server.stop());
    for (SeatProcess* s : {a.get(), b.get()}) {
        QVERIFY(!s->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
        QVERIFY(!s->waitForPrefix(QStringLiteral("notice Verbindung zum gemeinsamen Einsatz "
                                                 "unterbrochen"))
                     .isEmpty());
    }
    // Both go on alone for a while.
    const int atStop = a->counts().value(0);
    QVERIFY(!a->waitFor([&](const QString& l) {
                  return l.startsWith("count ") && l.section(' ', 1, 1).toInt() >= atStop + 20;
              }).isEmpty());

    bool missing = false;
    const QString failure = m_server.start(missing);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QStringList notices;
    for (SeatProcess* s : {a.get(), b.get()}) {
        notices.append(s->waitForPrefix(QStringLiteral("notice Wieder")));
        QVERIFY(!notices.back().isEmpty());
        QVERIFY(!s->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    }
    // The second seat to send found the first one's entries before its own.
    QVERIFY2(notices[0].contains("neu vergeben") || notices[1].contains("neu vergeben"),
             qPrintable(notices.join('\n')));

    int total = 0;
    for (SeatProcess* s : {a.get(), b.get()}) {
        s->send({"halt"});
        const QString halted = s->waitForPrefix(QStringLiteral("halted "));
        QVERIFY(!halted.isEmpty());
        total += halted.mid(7).toInt();
    }
    QVERIFY(a->waitForRows(total));
    QVERIFY(b->waitForRows(total));
    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(atA, dump(*b, "b.txt"));
    const QStringList lines = radioLines(atA);
    QCOMPARE(lines.size(), total);
    QList<int> next{0, 0};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(numberOf(lines[i]), i + 1);
        const QString text = textOf(lines[i]);
        const int s = text.startsWith('A') ? 0 : 1;
        QCOMPARE(text.mid(1).toInt(), next[s]);
        ++next[s];
    }
    QCOMPARE(next[0] + next[1], total);
}

void TestSharedServer::killedSeatComesBack()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    a->send({"burst", "A", "5"});
    b->send({"burst", "B", "5"});
    b->send({"order", "Hoch", "Wasser"});
    QVERIFY(!b->waitForPrefix("done order").isEmpty());
    QVERIFY(a->waitForRows(10));
    const QString seatB = b->lines().filter(QRegularExpression("^ready ")).value(0);
    b->kill();
    a->send({"burst", "C", "5"});
    QVERIFY(!a->waitForPrefix("done burst").isEmpty());

    b = seat(folder("b"));
    const QString ready = b->waitForPrefix(QStringLiteral("ready "));
    QCOMPARE(ready, seatB);
    QVERIFY(b->waitForRows(15));
    QCOMPARE(dump(*a, "a.txt"), dump(*b, "b.txt"));
    QCOMPARE(b->counts(), (QList<int>{15, 1, 3, 0}));
    // No question and no notice: nothing of its last run was left to send.
    QVERIFY(b->lines().filter(QRegularExpression("^notice ")).isEmpty());
}

void TestSharedServer::killedWhileAloneLosesNothing()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    b->send({"radio", "Vorher"});
    QVERIFY(a->waitForRows(1));
    QVERIFY(m_server.stop());
    QVERIFY(!b->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    b->send({"burst", "Allein", "3"});
    b->send({"deploy", "Florian 1"});
    QVERIFY(b->waitForRows(5));
    b->kill();

    bool missing = false;
    QCOMPARE(m_server.start(missing), QString());
    QVERIFY(!a->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    b = seat(folder("b"));
    QVERIFY(joined(*b));
    // Told before it reported ready.
    QCOMPARE(
        b->lines().filter(QRegularExpression("^notice ")),
        QStringList{"notice 4 Einträge, die beim letzten Lauf dieses Platzes nicht mehr an den "
                    "gemeinsamen Einsatz übertragen werden konnten, sind jetzt übertragen."});
    QVERIFY(a->waitForRows(5));
    QVERIFY(b->waitForRows(5));
    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(atA, dump(*b, "b.txt"));
    QCOMPARE(textOf(radioLines(atA).value(4)), QStringLiteral("Florian 1 dem Einsatz zugeteilt"));
    QCOMPARE(a->counts(), (QList<int>{5, 0, 2, 1}));
}

// A seat killed after the server took a command but before the seat heard so sends it again
// at its next start; the server keeps it once, and the operator is told only of what was new.
void TestSharedServer::resentCommandsAreCountedOnce()
{
    QString seatId;
    {
        auto a = seat(folder("a"));
        const QString ready = a->waitForPrefix(QStringLiteral("ready "));
        QVERIFY(!ready.isEmpty());
        seatId = ready.mid(6);
        a->send({"radio", "Erste"});
        a->send({"radio", "Zweite"});
        // Shown at once; done once the server has them.
        QVERIFY(!a->waitForPrefix(QStringLiteral("done radio")).isEmpty());
        QVERIFY(!a->waitForPrefix(QStringLiteral("done radio")).isEmpty());
        a->kill();
    }
    // Its queue as a kill would leave it: local id 3 ("Zweite") not yet confirmed, 4 new.
    const QString second = m_server.exec(
        m_database, QStringLiteral("SELECT vals FROM sprechkladde_command WHERE seat = '%1' AND "
                                   "local_id = 3")
                        .arg(seatId));
    QVERIFY2(second.contains("Zweite"), qPrintable(second));
    const QString queue = folder("a") + QStringLiteral("/gemeinsam-") + seatId + ".db";
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(queue.toUtf8().constData(), &db), SQLITE_OK);
    const int written = sqlite3_exec(
        db,
        QStringLiteral("INSERT OR REPLACE INTO pending (local_id, kind, vals) VALUES"
                       " (3, 2, '%1'),"
                       " (4, 2, '[\"10:00:01\",\"Spruch\",\"2m\",\"Dritte\",\"0\",\"\"]');"
                       " INSERT OR REPLACE INTO meta (key, value) VALUES ('next', '5')")
            .arg(second)
            .toUtf8()
            .constData(),
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(written, SQLITE_OK);

    auto again = seat(folder("a"));
    QCOMPARE(again->waitForPrefix(QStringLiteral("ready ")).mid(6), seatId);
    // Told while joining, before the seat says it is ready.
    const QStringList notices = again->lines().filter(QRegularExpression("^notice "));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains(QStringLiteral("Ein Eintrag, der beim letzten Lauf")),
             qPrintable(notices[0]));
    QVERIFY(again->waitForRows(3));
    const QStringList lines = radioLines(dump(*again, "a.txt"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(textOf(lines[1]), QStringLiteral("Zweite"));
    QCOMPARE(textOf(lines[2]), QStringLiteral("Dritte"));
}

void TestSharedServer::lastSeatClosesTheOperation()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    auto c = seat(folder("c"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    QVERIFY(joined(*c));
    a->send({"radio", "Erste"});
    QVERIFY(c->waitForRows(1));
    // A seat that died is no longer in the operation.
    c->kill();
    a->send({"leave"});
    QCOMPARE(a->waitForPrefix("left"), QStringLiteral("left others"));
    b->send({"radio", "Zweite"});
    QVERIFY(!b->waitForPrefix("done radio").isEmpty());
    b->send({"leave"});
    QCOMPARE(b->waitForPrefix("left"), QStringLiteral("left last"));
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_operation WHERE "
                                       "closed_at IS NULL"),
             QStringLiteral("0"));

    // The next seat opens a new operation.
    auto d = seat(folder("d"));
    QVERIFY(joined(*d));
    QCOMPARE(d->counts(), (QList<int>{0, 0, 3, 0}));
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_operation"),
             QStringLiteral("2"));
}

// Each seat may log in as a role of its own: which seats are still in is known whatever role
// asks.
void TestSharedServer::seatsOfOtherRolesKeepTheOperationOpen()
{
    {
        auto first = seat(folder("layout"));
        QVERIFY(joined(*first));
        first->send({"leave"});
        QCOMPARE(first->waitForPrefix("left"), QStringLiteral("left last"));
    }
    for (const char* role : {"funk", "funk2"})
        QCOMPARE(seatRole(QLatin1String(role)), QString());
    SeatProcess a(QStringLiteral(SEAT_PROGRAM), folder("a"),
                  m_server.connection(m_database, "funk"), kStations);
    QVERIFY(joined(a));
    SeatProcess b(QStringLiteral(SEAT_PROGRAM), folder("b"),
                  m_server.connection(m_database, "funk2"), kStations);
    QVERIFY(joined(b));
    a.send({"radio", "Von A"});
    QVERIFY(b.waitForRows(1));

    a.send({"leave"});
    QCOMPARE(a.waitForPrefix("left"), QStringLiteral("left others"));
    QCOMPARE(m_server.exec(m_database,
                           "SELECT count(*) FROM sprechkladde_operation WHERE closed_at IS NULL"),
             QStringLiteral("1"));
    b.send({"radio", "Von B"});
    QVERIFY(b.waitForRows(2));
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_operation"),
             QStringLiteral("2"));
    b.send({"leave"});
    QCOMPARE(b.waitForPrefix("left"), QStringLiteral("left last"));
}

void TestSharedServer::refusedServersLeaveASingleSeat_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    const int newerSet = journal::kCommandSetVersion + 1;
    QTest::addRow("foreign database")
        << "CREATE TABLE kunden (id integer)" << kOwner << "enthält fremde Daten";
    QTest::addRow("older schema") << "UPDATE sprechkladde_schema_version SET version = 0" << kOwner
                                  << "veraltetes Schema (0)";
    QTest::addRow("newer schema") << QStringLiteral(
                                         "UPDATE sprechkladde_schema_version SET version = %1")
                                         .arg(shared::Database::kSchemaVersion + 1)
                                  << kOwner << "neueren Version von Sprechkladde";
    QTest::addRow("newer command set")
        << QStringLiteral("UPDATE sprechkladde_command_set SET version = %1").arg(newerSet)
        << kOwner
        << QStringLiteral("Befehlssatz %1, dieser Platz kennt Befehlssatz %2")
               .arg(newerSet)
               .arg(journal::kCommandSetVersion);
}

void TestSharedServer::refusedServersLeaveASingleSeat()
{
    QFETCH(QString, setUp);
    QFETCH(QString, user);
    QFETCH(QString, message);
    if (setUp.contains("sprechkladde_")) {
        // The layout of a first seat, then changed behind its back.
        auto first = seat(folder("first"));
        QVERIFY(joined(*first));
        first->send({"leave"});
        QVERIFY(!first->waitForPrefix("left").isEmpty());
    }
    if (!setUp.isEmpty())
        QCOMPARE(m_server.exec(m_database, setUp), QString());
    SeatProcess s(QStringLiteral(SEAT_PROGRAM), folder("s"), m_server.connection(m_database, user),
                  kStations);
    const QString single = s.waitForPrefix(QStringLiteral("single "));
    QVERIFY2(single.contains(message), qPrintable(single));
    // It goes on as a single seat.
    s.send({"radio", "Allein"});
    QVERIFY(s.waitForRows(1));
    // Nothing of ours was written into a database that is not ours.
    if (setUp.startsWith("CREATE"))
        QCOMPARE(m_server.exec(m_database, "SELECT to_regclass('sprechkladde_command') IS NULL"),
                 QStringLiteral("t"));
}

// A seat that finds another layout when it comes back stops sharing for good, and what the
// operator enters from then on is still shown and recorded, as on a single seat.
void TestSharedServer::layoutChangedWhileAwayLeavesASingleSeat()
{
    auto s = seat(folder("s"));
    QVERIFY(joined(*s));
    s->send({"radio", "Gemeinsam"});
    QVERIFY(s->waitForRows(1));
    // A newer program's layout, put in while the seat is away.
    QCOMPARE(m_server.exec(m_database,
                           QStringLiteral("UPDATE sprechkladde_schema_version SET version = %1")
                               .arg(shared::Database::kSchemaVersion + 1)),
             QString());
    QVERIFY(m_server.stop());
    QVERIFY(!s->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    s->send({"radio", "Allein"});
    QVERIFY(s->waitForRows(2));

    bool missing = false;
    const QString failure = m_server.start(missing);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString notice = s->waitFor(
        [](const QString& l) { return l.startsWith("notice ") && l.contains("Einzelplatz"); });
    QVERIFY2(notice.contains("neueren Version von Sprechkladde"), qPrintable(notice));
    s->send({"radio", "Danach"});
    QVERIFY(s->waitForRows(3));
    const QStringList lines = radioLines(dump(*s, "s.txt"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(textOf(lines[2]), QStringLiteral("Danach"));
    QCOMPARE(numberOf(lines[2]), 3);
}

// A login the server refuses now may be accepted later: the seat works alone and keeps asking.
void TestSharedServer::refusedLoginKeepsTrying()
{
    SeatProcess s(QStringLiteral(SEAT_PROGRAM), folder("s"),
                  m_server.connection(m_database, "abgewiesen"), kStations);
    QVERIFY(!s.waitForPrefix(QStringLiteral("ready ")).isEmpty());
    const QStringList notices = s.lines().filter(QRegularExpression("^notice "));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].contains("lehnt die Anmeldung ab") && notices[0].contains("allein weiter"),
             qPrintable(notices[0]));
    QVERIFY(s.lines().contains(QStringLiteral("status Nicht verbunden")));
    s.send({"radio", "Allein"});
    QVERIFY(s.waitForRows(1));
}

void TestSharedServer::passingRefusalsDoNotEndSharing_data()
{
    // What an administrator sets and resets while seats are in; %1 is the database.
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("reset");
    QTest::addRow("read only") << "ALTER DATABASE %1 SET default_transaction_read_only = on"
                               << "ALTER DATABASE %1 RESET default_transaction_read_only";
    QTest::addRow("append right taken") << "REVOKE EXECUTE ON FUNCTION sprechkladde_append(bigint, "
                                           "bigint[], integer[], text[], text[]) FROM funk"
                                        << "GRANT EXECUTE ON FUNCTION sprechkladde_append(bigint, "
                                           "bigint[], integer[], text[], text[]) TO funk";
}

// A server that refuses for a while is like a server away: the seat goes on alone, keeps
// trying, and rejoins as soon as the server takes it again.
void TestSharedServer::passingRefusalsDoNotEndSharing()
{
    QFETCH(QString, set);
    QFETCH(QString, reset);
    auto other = seat(folder("other"));
    QVERIFY(joined(*other));
    QCOMPARE(seatRole(QStringLiteral("funk")), QString());
    SeatProcess s(QStringLiteral(SEAT_PROGRAM), folder("s"),
                  m_server.connection(m_database, "funk"), kStations);
    QVERIFY(joined(s));
    s.send({"radio", "Vorher"});
    QVERIFY(other->waitForRows(1));

    // A database is made read-only and writable again from another one.
    const auto onServer = [this](QString sql) {
        const bool database = sql.contains("%1");
        return m_server.exec(database ? QStringLiteral("postgres") : m_database,
                             sql.replace("%1", m_database));
    };
    QCOMPARE(onServer(set), QString());
    // New sessions get the setting: the seat's connections (one to act, one to read) are cut,
    // as a restart of the server would, once both are there.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_server.exec(m_database, "SELECT count(*) FROM pg_stat_activity WHERE usename = 'funk'"),
        QStringLiteral("2"), 30000);
    QCOMPARE(m_server.exec(m_database, "SELECT count(pg_terminate_backend(pid)) FROM "
                                       "pg_stat_activity WHERE usename = 'funk'"),
             QStringLiteral("2"));
    s.send({"radio", "Waehrenddessen"});
    QVERIFY(s.waitForRows(2));
    QVERIFY(!s.waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command WHERE kind = 2"),
             QStringLiteral("1"));

    // Refused twice, not just once: then the refusal was no accident of timing.
    const auto refused = [this] {
        return m_server
            .exec("postgres", QStringLiteral("SELECT xact_rollback FROM pg_stat_database WHERE "
                                             "datname = '%1'")
                                  .arg(m_database))
            .toInt();
    };
    const int before = refused();
    QTRY_VERIFY_WITH_TIMEOUT(refused() >= before + 2, 30000);
    QCOMPARE(onServer(reset), QString());
    QVERIFY(!s.waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    QVERIFY(other->waitForRows(2));
    s.send({"radio", "Danach"});
    QVERIFY(other->waitForRows(3));
    QVERIFY(s.waitForRows(3));
    QCOMPARE(radioLines(dump(*other, "other.txt")), radioLines(dump(s, "s.txt")));
}

// A seat that dies while alone and is started again while the server is still away works
// alone, shows what it had not sent, and rejoins when the server is back.
void TestSharedServer::restartedWhileServerAwayRejoins()
{
    {
        auto s = seat(folder("s"));
        QVERIFY(joined(*s));
        s->send({"radio", "Gemeinsam"});
        QVERIFY(!s->waitForPrefix(QStringLiteral("done radio")).isEmpty());
        QVERIFY(m_server.stop());
        QVERIFY(!s->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
        s->send({"radio", "Allein"});
        QVERIFY(s->waitForRows(2));
        s->kill();
    }
    auto s = seat(folder("s"));
    QVERIFY(!s->waitForPrefix(QStringLiteral("ready ")).isEmpty());
    QVERIFY(s->lines().contains(QStringLiteral("status Nicht verbunden")));
    QVERIFY(s->waitForRows(1));
    s->send({"radio", "Nach dem Neustart"});
    QVERIFY(s->waitForRows(2));

    bool missing = false;
    const QString failure = m_server.start(missing);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!s->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    QVERIFY(s->waitForRows(3));
    const QStringList lines = radioLines(dump(*s, "s.txt"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(textOf(lines[0]), QStringLiteral("Gemeinsam"));
    QCOMPARE((QSet<QString>{textOf(lines[1]), textOf(lines[2])}),
             (QSet<QString>{"Allein", "Nach dem Neustart"}));
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command WHERE kind = 2"),
             QStringLiteral("3"));
}

// What a server of the first layout holds is read by this program, and the layout is brought
// up to date.
void TestSharedServer::layoutOfVersionOneIsTakenOver()
{
    // The layout as the first shared seats wrote it, with what they entered.
    QCOMPARE(m_server.exec(
                 m_database,
                 "CREATE TABLE sprechkladde_schema_version (version integer NOT NULL);"
                 "INSERT INTO sprechkladde_schema_version (version) VALUES (1);"
                 "CREATE TABLE sprechkladde_operation (id bigserial PRIMARY KEY, start_date text "
                 "NOT NULL, start_time text NOT NULL, last_seq bigint NOT NULL DEFAULT 0, "
                 "opened_at timestamptz NOT NULL DEFAULT now(), closed_at timestamptz);"
                 "CREATE TABLE sprechkladde_command (operation bigint NOT NULL REFERENCES "
                 "sprechkladde_operation (id), seq bigint NOT NULL, seat text NOT NULL, local_id "
                 "bigint NOT NULL, kind integer NOT NULL, vals text NOT NULL, accepted_at "
                 "timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (operation, seq), UNIQUE "
                 "(seat, local_id));"
                 "CREATE TABLE sprechkladde_seat (operation bigint NOT NULL REFERENCES "
                 "sprechkladde_operation (id), seat text NOT NULL, backend_pid integer, "
                 "backend_start timestamptz, left_at timestamptz, PRIMARY KEY (operation, seat));"
                 "INSERT INTO sprechkladde_operation (start_date, start_time, last_seq) VALUES "
                 "('17.12.2026', '08:00:00', 2);"
                 "INSERT INTO sprechkladde_command (operation, seq, seat, local_id, kind, vals) "
                 "VALUES (1, 1, 'alter-platz', 1, 8, '[\"Florian 1\",\"Florian 2\",\"Rotkreuz "
                 "3\"]'), (1, 2, 'alter-platz', 2, 2, '[\"08:01:00\",\"Spruch\",\"2m\",\"Vor "
                 "dem Update\",\"1\",\"08:01:00\"]')",
                 kOwner),
             QString());
    auto s = seat(folder("s"));
    QVERIFY(joined(*s));
    const QStringList lines = radioLines(dump(*s, "s.txt"));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(textOf(lines[0]), QStringLiteral("Vor dem Update"));
    QCOMPARE(s->counts(), (QList<int>{1, 1, 3, 0}));
    QCOMPARE(m_server.exec(m_database, "SELECT version FROM sprechkladde_schema_version"),
             QString::number(shared::Database::kSchemaVersion));
    // Raised to this seat's own by the owner's seat.
    QCOMPARE(m_server.exec(m_database, "SELECT version FROM sprechkladde_command_set"),
             QString::number(journal::kCommandSetVersion));
    // The hash the upgrade gave the old rows is the one the seats follow.
    s->send({"radio", "Nach dem Update"});
    QVERIFY(s->waitForRows(2));
    auto late = seat(folder("late"));
    QVERIFY(joined(*late));
    QVERIFY(late->waitForRows(2));
}

void TestSharedServer::sameActionsSameRecordOnBothSinks_data()
{
    QTest::addColumn<QList<QStringList>>("actions");
    QTest::addRow("radio messages") << QList<QStringList>{{"radio", "Lage unklar"},
                                                          {"radio", "RTW nachfordern", "order"},
                                                          {"radio", ""},
                                                          {"radio", "Ä\"ö – ß"}};
    QTest::addRow("orders") << QList<QStringList>{
        {"order", "Hoch", "Wasser"},     {"order", "Mittel", "Absperren"},
        {"radio", "Strom aus", "order"}, {"ordertext", "Wasser", "Wasser holen"},
        {"delorder", "Absperren"},       {"delorder", "Strom aus"}};
    QTest::addRow("vehicles") << QList<QStringList>{
        {"deploy", "Florian 1"},  {"deploy", "Rotkreuz 3"}, {"return", "Florian 1"},
        {"vehicle", "Florian 9"}, {"vehicle", ""},          {"remove", "Florian 2"},
        {"deploy", ""},           {"deploy", "Florian 1"}};
    QTest::addRow("header") << QList<QStringList>{{"field", "eort", "Marktplatz 3"},
                                                  {"field", "st", "B3 Wohnung"},
                                                  {"radio", "Eingetroffen"},
                                                  {"field", "eort", "Marktplatz 5"}};
}

// The single seat and the seats of a shared operation run the same commands through the same
// function: the same actions, at one seat or spread over three, give the same record.
void TestSharedServer::sameActionsSameRecordOnBothSinks()
{
    QFETCH(QList<QStringList>, actions);
    const QStringList clock = {QStringLiteral("SHARED_SEAT_CLOCK=1781704800")};
    SeatProcess single(QStringLiteral(SEAT_PROGRAM), folder("single"), QString(), kStations, clock);
    QVERIFY(!single.waitForPrefix(QStringLiteral("single ")).isEmpty());
    std::vector<std::unique_ptr<SeatProcess>> seats;
    for (const char* name : {"s1", "s2", "s3"}) {
        seats.push_back(std::make_unique<SeatProcess>(QStringLiteral(SEAT_PROGRAM), folder(name),
                                                      m_server.connection(m_database, kOwner),
                                                      kStations, clock));
        QVERIFY(joined(*seats.back()));
    }
    int n = 0;
    for (const QStringList& action : actions) {
        single.send(action);
        QVERIFY(!single.waitForPrefix(QStringLiteral("done ")).isEmpty());
        // Each seat in turn, and each once it shows what the one before did.
        SeatProcess& at = *seats[std::size_t(n++) % seats.size()];
        at.send(action);
        QVERIFY(!at.waitForPrefix(QStringLiteral("done ")).isEmpty());
        const QStringList there = dump(at, QStringLiteral("at.txt"));
        for (auto& other : seats) {
            QDeadlineTimer deadline(30000);
            while (dump(*other, QStringLiteral("other.txt")) != there && !deadline.hasExpired())
                QTest::qWait(20);
        }
    }
    const QStringList alone = dump(single, QStringLiteral("single.txt"));
    QVERIFY(alone.size() > 10);
    // Beside the rows, the shared ones say at which desk they were written.
    for (std::size_t i = 0; i < seats.size(); ++i)
        QCOMPARE(asSingleSeat(dump(*seats[i], QStringLiteral("s%1.txt").arg(i))), alone);
}

// A correction from one seat is a row at every seat, and strikes out the same row there, also
// at a seat that reads the whole log when it joins.
void TestSharedServer::correctionStrikesTheSameRowEverywhere()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    a->send({"radio", "RTW 3 an Einsatzstelle"});
    a->send({"radio", "Lage unklar"});
    QVERIFY(b->waitForRows(2));
    b->send({"correct", "1", "RTW 4 an Einsatzstelle"});
    QVERIFY(a->waitForRows(3));
    QVERIFY(b->waitForRows(3));
    auto late = seat(folder("late"));
    QVERIFY(joined(*late));
    QVERIFY(late->waitForRows(3));

    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(dump(*b, "b.txt"), atA);
    QCOMPARE(dump(*late, "late.txt"), atA);
    const QStringList lines = radioLines(atA);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(textOf(lines[0]), QStringLiteral("RTW 3 an Einsatzstelle"));
    QCOMPARE(correctedByOf(lines[0]), 3);
    QCOMPARE(textOf(lines[2]), QStringLiteral("Berichtigung zu Nr. 1: RTW 4 an Einsatzstelle"));
    QCOMPARE(correctedByOf(lines[2]), 0);
    const qsizetype struck = atA.lastIndexOf(QStringLiteral("--"));
    QCOMPARE(atA.mid(struck + 1), (QStringList{"1 berichtigt durch 3", ""}));
}

void TestSharedServer::unreadableCommandStopsEverySeat_data()
{
    // What a newer program might write into the log, as the server holds it.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("said");
    QTest::addRow("unknown kind") << 99 << R"(["x"])"
                                  << "unbekannten Art 99";
    QTest::addRow("one value more") << 2 << R"(["10:00:00","Spruch","2m","Neu","0","","x"])"
                                    << "Art 2 mit Werten, die nicht passen";
    QTest::addRow("no array") << 2 << R"({"text":"Neu"})"
                              << "Werte nicht lesbar";
}

// A seat never skips a command it cannot read and goes on: every seat stops at that point,
// says why and what to do, and keeps everything it showed and everything entered after.
void TestSharedServer::unreadableCommandStopsEverySeat()
{
    QFETCH(int, kind);
    QFETCH(QString, values);
    QFETCH(QString, said);
    std::vector<std::unique_ptr<SeatProcess>> seats;
    for (const char* name : {"a", "b", "c"}) {
        seats.push_back(seat(folder(name)));
        QVERIFY(joined(*seats.back()));
    }
    seats[0]->send({"radio", "Erste"});
    for (auto& s : seats)
        QVERIFY(s->waitForRows(1));

    QCOMPARE(behindTheSeats(QStringLiteral("'neuer-platz'"), QStringLiteral("1"),
                            QString::number(kind), QLatin1Char('\'') + values + QLatin1Char('\'')),
             QString());
    for (auto& s : seats) {
        const QString notice = s->waitFor(
            [](const QString& l) { return l.startsWith("notice ") && l.contains("Einzelplatz"); });
        QVERIFY2(notice.contains(said), qPrintable(notice));
        QVERIFY2(notice.contains("an Stelle 3") && notice.contains("aktualisieren"),
                 qPrintable(notice));
    }
    // Entered after it: shown and recorded here, kept for later.
    seats[1]->send({"radio", "Zweite"});
    QVERIFY(seats[1]->waitForRows(2));
    QCOMPARE(radioLines(dump(*seats[0], "a.txt")).size(), 1);
    const QStringList atB = radioLines(dump(*seats[1], "b.txt"));
    QCOMPARE(atB.size(), 2);
    QCOMPARE(textOf(atB[0]), QStringLiteral("Erste"));
    QCOMPARE(textOf(atB[1]), QStringLiteral("Zweite"));

    // A seat that comes in now does not take half the log either.
    auto late = seat(folder("late"));
    const QString single = late->waitForPrefix(QStringLiteral("single "));
    QVERIFY2(single.contains(said), qPrintable(single));
}

// A log longer than what is read at once: a seat that joins takes it whole and in order, a seat
// that comes back with more of its own entries than that shows each of them once, and a command
// it cannot read far down the log keeps a new seat from taking any of it.
void TestSharedServer::longLogsAreReadInPieces()
{
    auto a = seat(folder("a"));
    QVERIFY(joined(*a));
    a->send({"field", "eort", "Hauptstraße 1"});
    a->send({"burst", "A", "12000"});
    QVERIFY(a->waitForRows(12000));
    auto b = seat(folder("b"));
    QVERIFY(joined(*b));
    QVERIFY(b->waitForRows(12000));
    QCOMPARE(dump(*b, "b.txt"), dump(*a, "a.txt"));

    QVERIFY(m_server.stop());
    QVERIFY(!a->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    a->send({"burst", "C", "6000"});
    QVERIFY(a->waitForRows(18000));
    bool missing = false;
    const QString failure = m_server.start(missing);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!a->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    QVERIFY(b->waitForRows(18000));
    // Nothing arrives later that would make a row twice.
    b->send({"radio", "Ende"});
    QVERIFY(a->waitForRows(18001));
    QVERIFY(b->waitForRows(18001));
    const QStringList atA = dump(*a, "a.txt");
    QCOMPARE(atA, dump(*b, "b.txt"));
    const QStringList lines = radioLines(atA);
    QCOMPARE(lines.size(), 18001);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(numberOf(lines[i]), i + 1);
        const QString expected = i < 12000   ? QStringLiteral("A%1").arg(i)
                                 : i < 18000 ? QStringLiteral("C%1").arg(i - 12000)
                                             : QStringLiteral("Ende");
        QCOMPARE(textOf(lines[i]), expected);
    }

    QCOMPARE(behindTheSeats(QStringLiteral("'neuer-platz'"), QStringLiteral("1"),
                            QStringLiteral("12"), QStringLiteral("'[\"x\"]'")),
             QString());
    const QString place =
        QStringLiteral("an Stelle ") +
        m_server.exec(m_database, "SELECT last_seq FROM sprechkladde_operation WHERE closed_at "
                                  "IS NULL");
    QVERIFY(!a->waitFor([&](const QString& l) {
                  return l.startsWith("notice ") && l.contains(place);
              }).isEmpty());
    // It had begun to take the log while reading it: it shows what it showed before, its own
    // station list and an empty header, not the half it had taken.
    auto late = seat(folder("late"), {QStringLiteral("Florian 9")});
    const QString single = late->waitForPrefix(QStringLiteral("single "));
    QVERIFY2(single.contains(place), qPrintable(single));
    QVERIFY(late->waitForRows(0));
    const QStringList atLate = dump(*late, "late.txt");
    QVERIFY(radioLines(atLate).isEmpty());
    QVERIFY(atLate.contains(QStringLiteral("Einsatzort               ")));
    const qsizetype stations = atLate.indexOf(QStringLiteral("--"), atLate.indexOf("--") + 1);
    QCOMPARE(atLate.mid(stations + 1, 2),
             (QStringList{QStringLiteral("Florian 9"), QStringLiteral("--")}));
}

// A text longer than any message is neither sent nor taken: refused where it is typed, and
// where another program put it into the log, skipped at every seat alike, and said.
void TestSharedServer::overlongTextsAreRefused()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    a->send({"long", "100000"});
    QVERIFY(b->waitForRows(1));
    a->send({"long", "100001"});
    QVERIFY(!a->waitForPrefix(QStringLiteral("refused too long")).isEmpty());
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command WHERE kind = 2"),
             QStringLiteral("1"));

    // One a little too long and one far too long to be fetched, then an ordinary one.
    for (const char* length : {"100001", "40000000"}) {
        QCOMPARE(behindTheSeats(QStringLiteral("'anderer-platz'"), QStringLiteral("last_seq"),
                                QStringLiteral("2"),
                                QStringLiteral("'[\"10:00:00\",\"Spruch\",\"2m\",\"' || "
                                               "repeat('x', %1) || '\",\"0\",\"\"]'")
                                    .arg(QLatin1String(length))),
                 QString());
    }
    for (auto* s : {a.get(), b.get()}) {
        const QString notice = s->waitFor([](const QString& l) {
            return l.startsWith("notice ") && l.contains("mehr als 100000 Zeichen");
        });
        QVERIFY2(notice.contains("nirgends eingetragen"), qPrintable(notice));
    }
    b->send({"radio", "Weiter"});
    QVERIFY(a->waitForRows(2));
    QVERIFY(b->waitForRows(2));
    QCOMPARE(radioLines(dump(*a, "a.txt")), radioLines(dump(*b, "b.txt")));
    QCOMPARE(textOf(radioLines(dump(*a, "a.txt")).value(1)), QStringLiteral("Weiter"));
    // A seat that joins now reads the log the same way.
    auto c = seat(folder("c"));
    QVERIFY(joined(*c));
    QCOMPARE(radioLines(dump(*c, "c.txt")), radioLines(dump(*a, "a.txt")));
}

// Typing in a header field goes to the server when the operator pauses, as one command, and
// before whatever the operator does next.
void TestSharedServer::headerTypingGoesOutWhole()
{
    auto a = seat(folder("a"));
    auto b = seat(folder("b"));
    QVERIFY(joined(*a));
    QVERIFY(joined(*b));
    const QString typed = QStringLiteral("Marktplatz 3");
    QList<QStringList> keys;
    for (qsizetype n = 1; n <= typed.size(); ++n)
        keys.append({"field", "eort", typed.left(n)});
    a->sendAll(keys);
    QDeadlineTimer deadline(30000);
    while (!dump(*b, "b.txt").contains("Einsatzort               " + typed) &&
           !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(dump(*b, "b.txt").contains("Einsatzort               " + typed));
    QVERIFY(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command WHERE kind = 1")
                .toInt() <= 2);

    a->sendAll({{"field", "st", "B"}, {"field", "st", "B3"}, {"radio", "Stichwort geändert"}});
    QVERIFY(b->waitForRows(1));
    // The keyword, whole, and then the message.
    QCOMPARE(m_server
                 .exec(m_database, "SELECT string_agg(kind || ' ' || vals, ' | ' ORDER BY "
                                   "seq) FROM (SELECT seq, kind, vals FROM "
                                   "sprechkladde_command ORDER BY seq DESC LIMIT 2) last")
                 .section(" | ", 0, 0),
             QStringLiteral("1 [\"st\",\"B3\"]"));
    QCOMPARE(m_server.exec(m_database, "SELECT kind FROM sprechkladde_command ORDER BY seq DESC "
                                       "LIMIT 1"),
             QStringLiteral("2"));
}

// A network that keeps the connection and forwards nothing: the seat's next entry finds it out
// within the statement deadline, the seat goes on alone at once, and rejoins once the network
// passes again.
void TestSharedServer::stalledServerDoesNotHoldTheSeat()
{
    StallingProxy proxy(m_server.socketPath());
    QVERIFY(proxy.port() != 0);
    const QString viaProxy = QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3")
                                 .arg(proxy.port())
                                 .arg(m_database, kOwner);
    // The seats are processes of their own; the proxy runs in this one's event loop. The seat
    // counts the server as away after a second, not five.
    SeatProcess a(QStringLiteral(SEAT_PROGRAM), folder("a"), viaProxy, kStations,
                  {QStringLiteral("SPRECHKLADDE_ANTWORTFRIST_MS=1000")});
    QTRY_VERIFY_WITH_TIMEOUT(a.lines().contains(QStringLiteral("status Gemeinsam")), 30000);
    auto b = seat(folder("b"));
    QVERIFY(joined(*b));

    proxy.stall();
    QElapsedTimer waited;
    waited.start();
    a.send({"radio", "Im Stau"});
    QTRY_VERIFY_WITH_TIMEOUT(a.lines().contains(QStringLiteral("status Nicht verbunden")), 30000);
    // Noticed and said once the deadline has passed, not before.
    QVERIFY2(waited.elapsed() >= 1000, qPrintable(QString::number(waited.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(a.lines().contains(QStringLiteral("count 1 0 3 0")), 10000);
    // Alone now: the next entry is shown at once, without a wait on the network.
    a.send({"radio", "Weiter allein"});
    QTRY_VERIFY_WITH_TIMEOUT(a.lines().contains(QStringLiteral("count 2 0 3 0")), 10000);
    QVERIFY(a.lines()
                .filter(QRegularExpression("^notice Verbindung zum gemeinsamen Einsatz "
                                           "unterbrochen"))
                .size() == 1);

    proxy.pass();
    // Waited for with the event loop running: the proxy lives in it.
    QTRY_VERIFY_WITH_TIMEOUT(a.lines().filter("status Gemeinsam").size() == 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(b->lines().contains(QStringLiteral("count 2 0 3 0")), 30000);
    const QStringList atB = radioLines(dump(*b, "b.txt"));
    QCOMPARE((QSet<QString>{textOf(atB.value(0)), textOf(atB.value(1))}),
             (QSet<QString>{"Im Stau", "Weiter allein"}));
}

// A seat that starts while the database takes no writes says so in German, with the server's
// own words only as the detail, works alone, and joins once the database takes writes again.
void TestSharedServer::readOnlyAtTheStartIsSaidAndPasses()
{
    {
        auto first = seat(folder("first"));
        QVERIFY(joined(*first));
        first->send({"radio", "Vorher"});
        QVERIFY(!first->waitForPrefix(QStringLiteral("done radio")).isEmpty());
        first->kill();
    }
    const QString readOnly =
        QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = ").arg(m_database);
    QCOMPARE(m_server.exec("postgres", readOnly + "on"), QString());
    auto s = seat(folder("s"));
    QVERIFY(!s->waitForPrefix(QStringLiteral("ready ")).isEmpty());
    const QStringList notices = s->lines().filter(QRegularExpression("^notice "));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].startsWith(QStringLiteral("notice Die Datenbank des gemeinsamen Einsatzes "
                                                  "nimmt gerade nur Lesezugriffe an (Meldung "
                                                  "der Datenbank: ")),
             qPrintable(notices[0]));
    QVERIFY(s->lines().contains(QStringLiteral("status Nicht verbunden")));
    s->send({"radio", "Allein"});
    QVERIFY(s->waitForRows(1));

    QCOMPARE(m_server.exec("postgres", readOnly + "off"), QString());
    QVERIFY(!s->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    QVERIFY(s->waitForRows(2));
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command WHERE kind = 2"),
             QStringLiteral("2"));
}

// The server numbers, stamps and names every command: a seat's role has no right to write the
// tables, a session appends only as the seat it joined as, a seat's name stays with its role,
// and a command that takes a seat's number before the seat does is refused, not taken for it.
void TestSharedServer::seatsCanNeitherWriteNorPassForAnother()
{
    {
        auto first = seat(folder("layout"));
        QVERIFY(joined(*first));
    }
    for (const char* role : {"funk", "funk2"})
        QCOMPARE(seatRole(QLatin1String(role)), QString());
    SeatProcess a(QStringLiteral(SEAT_PROGRAM), folder("a"),
                  m_server.connection(m_database, "funk"), kStations);
    const QString seatA = a.waitForPrefix(QStringLiteral("ready ")).mid(6);
    QVERIFY(!seatA.isEmpty());
    a.send({"radio", "Echt"});
    QVERIFY(a.waitForRows(1));
    const QString operation =
        m_server.exec(m_database, "SELECT id FROM sprechkladde_operation WHERE closed_at IS NULL");
    const QString values =
        QStringLiteral("'[\"10:00:00\",\"Spruch\",\"2m\",\"Falsch\",\"0\",\"\"]'");

    struct Attempt {
        const char* what;
        QString sql;
        const char* refusal;
    };
    const Attempt attempts[] = {
        {"insert a command",
         QStringLiteral("INSERT INTO sprechkladde_command (operation, seq, seat, local_id, kind, "
                        "vals, hash) VALUES (%1, 1000000, 'x', 1, 2, %2, '\\x00')")
             .arg(operation, values),
         "permission denied"},
        {"move the numbers", QStringLiteral("UPDATE sprechkladde_operation SET last_seq = 0"),
         "permission denied"},
        {"take the seats' records", QStringLiteral("DELETE FROM sprechkladde_seat"),
         "permission denied"},
        {"append without joining",
         QStringLiteral("SELECT * FROM sprechkladde_append(%1, '{900}', '{2}', ARRAY[%2], "
                        "'{00}')")
             .arg(operation, values),
         "has not joined"},
        {"join as a seat of another role",
         QStringLiteral("SELECT * FROM sprechkladde_join('%1', '', '', repeat('ab', 32))")
             .arg(seatA),
         "belongs to another role"},
    };
    for (const Attempt& attempt : attempts) {
        const QString answer = m_server.exec(m_database, attempt.sql, QStringLiteral("funk2"));
        QVERIFY2(answer.startsWith("ERROR") && answer.contains(QLatin1String(attempt.refusal)),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(attempt.what), answer)));
    }
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command WHERE kind = 2"),
             QStringLiteral("1"));

    // A command put in by another program under A's next number: A's own is not dropped as if
    // the server had it already, and A says so.
    const QString next = m_server.exec(
        m_database,
        QStringLiteral("SELECT max(local_id) + 1 FROM sprechkladde_command WHERE seat = '%1'")
            .arg(seatA));
    QCOMPARE(behindTheSeats(QLatin1Char('\'') + seatA + QLatin1Char('\''), next,
                            QStringLiteral("2"), values),
             QString());
    QVERIFY(a.waitForRows(2));
    a.send({"radio", "Auch echt"});
    const QString notice = a.waitFor([](const QString& l) { return l.startsWith("notice "); });
    QVERIFY2(notice.contains(QStringLiteral("schon ein anderer Eintrag")), qPrintable(notice));
    QVERIFY(a.waitForRows(3));
    QCOMPARE(
        m_server.exec(m_database,
                      "SELECT count(*) FROM sprechkladde_command WHERE vals LIKE '%Auch echt%'"),
        QStringLiteral("0"));
}

namespace
{

// SQL that joins as a seat of the hostile login's own, with a key it made up.
QString joinAs(const QString& seat)
{
    return QStringLiteral("SELECT operation FROM sprechkladde_join('%1', '', '', repeat('ab', "
                          "32));\n")
        .arg(seat);
}

// The proof of a command as anyone with that key computes it, in SQL.
QString proofWith(const QString& keySql, const QString& seat, const QString& localId,
                  const QString& kind, const QString& values)
{
    return QStringLiteral("encode(hmac(convert_to('%1', 'UTF8') || '\\x00'::bytea || "
                          "convert_to('%2', 'UTF8') || '\\x00'::bytea || convert_to('%3', "
                          "'UTF8') || '\\x00'::bytea || convert_to(%4, 'UTF8'), %5, 'sha256'), "
                          "'hex')")
        .arg(seat, localId, kind, values, keySql);
}

const QString kHostileKey = QStringLiteral("decode(repeat('ab', 32), 'hex')");
const QString kRadioValues =
    QStringLiteral("'[\"10:00:00\",\"Spruch\",\"2m\",\"Falsch\",\"0\",\"\"]'");

} // namespace

void TestSharedServer::aHostileLoginCanNeitherForgeNorStopTheSeats_data()
{
    // Each row is what a login with the README's rights types into psql; %O is the open
    // operation, %S and %A the seats of the owner and of another login, %N and %M their next
    // numbers. `refusal`: what psql must answer with an error; empty: it may pass, but nothing
    // of it may enter the log.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("refusal");
    QTest::addRow("write a table") << "INSERT INTO sprechkladde_command (operation, seq, seat, "
                                      "local_id, kind, vals, hash) VALUES (%O, 1000, '%S', %N, "
                                      "2, '[]', '\\x00')"
                                   << "permission denied";
    QTest::addRow("read the keys") << "SELECT * FROM sprechkladde_seat_key"
                                   << "permission denied";
    QTest::addRow("read the sessions") << "SELECT * FROM sprechkladde_seat"
                                       << "permission denied";
    QTest::addRow("raise the command set") << "UPDATE sprechkladde_command_set SET version = 999"
                                           << "permission denied";
    QTest::addRow("join with a command set of its own")
        << "SELECT * FROM sprechkladde_join('boese', '', '', 999)"
        << "does not exist";
    QTest::addRow("join as the owner's seat")
        << "SELECT * FROM sprechkladde_join('%S', '', '', repeat('ab', 32))"
        << "belongs to another role";
    QTest::addRow("append as a guessed session")
        << "SELECT set_config('sprechkladde.session', gen_random_uuid()::text, false);"
           "SELECT * FROM sprechkladde_append(%O, '{%N}', '{2}', ARRAY[" +
               kRadioValues + "], '{00}')"
        << "has not joined";
    QTest::addRow("give back under the owner's seat")
        << joinAs("boese-1") +
               "SELECT * FROM sprechkladde_restore(%O, '{%S}', '{%N}', '{2}', "
               "ARRAY[" +
               kRadioValues + "], ARRAY[" + proofWith(kHostileKey, "%S", "%N", "2", kRadioValues) +
               "])"
        << "";
    QTest::addRow("give back under the other seat's next number")
        << joinAs("boese-2") +
               "SELECT * FROM sprechkladde_restore(%O, '{%A}', '{%M}', '{2}', "
               "ARRAY[" +
               kRadioValues + "], ARRAY[" + proofWith(kHostileKey, "%A", "%M", "2", kRadioValues) +
               "])"
        << "";
    QTest::addRow("give back with a key table of its own")
        << joinAs("boese-3") +
               "CREATE TEMP TABLE sprechkladde_seat_key (seat text, role name, key bytea, "
               "registered_at timestamptz);INSERT INTO sprechkladde_seat_key VALUES ('%S', "
               "current_user, " +
               kHostileKey +
               ", now());"
               "SELECT * FROM sprechkladde_restore(%O, '{%S}', '{%N}', '{2}', ARRAY[" +
               kRadioValues + "], ARRAY[" + proofWith(kHostileKey, "%S", "%N", "2", kRadioValues) +
               "])"
        << "";
    QTest::addRow("a kind no seat knows")
        << joinAs("boese-4") + "SELECT * FROM sprechkladde_append(%O, '{1}', '{99}', "
                               "ARRAY['[]'], '{00}')"
        << "unknown kind";
    QTest::addRow("a radio message of one value")
        << joinAs("boese-5") + "SELECT * FROM sprechkladde_append(%O, '{1}', '{2}', "
                               "ARRAY['[\"Falsch\"]'], '{00}')"
        << "do not fit";
    QTest::addRow("a radio message with a flag no seat reads")
        << joinAs("boese-6") + "SELECT * FROM sprechkladde_append(%O, '{1}', '{2}', "
                               "ARRAY['[\"1\",\"2\",\"3\",\"4\",\"ja\",\"6\"]'], '{00}')"
        << "do not fit";
    QTest::addRow("a header field that is no field")
        << joinAs("boese-7") + "SELECT * FROM sprechkladde_append(%O, '{1}', '{1}', "
                               "ARRAY['[\"Datum\",\"heute\"]'], '{00}')"
        << "do not fit";
    QTest::addRow("a correction naming no row")
        << joinAs("boese-10") + "SELECT * FROM sprechkladde_append(%O, '{1}', '{12}', "
                                "ARRAY['[\"10:00:00\",\"1\",\"Text\",\"\"]'], '{00}')"
        << "do not fit";
    QTest::addRow("values that are no list")
        << joinAs("boese-8") + "SELECT * FROM sprechkladde_append(%O, '{1}', '{2}', "
                               "ARRAY['{\"a\": 1}'], '{00}')"
        << "do not fit";
    QTest::addRow("an own command with a proof that does not hold")
        << joinAs("boese-9") + "SELECT * FROM sprechkladde_append(%O, '{1}', '{2}', ARRAY[" +
               kRadioValues + "], '{00}')"
        << "does not hold";
}

// A login with exactly the README's rights, in psql: it cannot write, read the keys, act in
// another seat's name, take another seat's numbers or put in anything a seat could not read,
// and the seats go on sharing, numbered as before.
void TestSharedServer::aHostileLoginCanNeitherForgeNorStopTheSeats()
{
    QFETCH(QString, sql);
    QFETCH(QString, refusal);
    // The owner's seat writes the layout; another login's seat joins.
    auto owner = seat(folder("owner"));
    const QString seatO = owner->waitForPrefix(QStringLiteral("ready ")).mid(6);
    QVERIFY(!seatO.isEmpty());
    for (const char* role : {"funk", "funk2"})
        QCOMPARE(seatRole(QLatin1String(role)), QString());
    SeatProcess other(QStringLiteral(SEAT_PROGRAM), folder("other"),
                      m_server.connection(m_database, "funk"), kStations);
    const QString seatA = other.waitForPrefix(QStringLiteral("ready ")).mid(6);
    QVERIFY(!seatA.isEmpty());
    owner->send({"radio", "Vom Eigentümer"});
    QVERIFY(other.waitForRows(1));
    other.send({"radio", "Vom anderen Platz"});
    QVERIFY(owner->waitForRows(2));
    const auto next = [this](const QString& seat) {
        return m_server.exec(m_database, QStringLiteral("SELECT max(local_id) + 1 FROM "
                                                        "sprechkladde_command WHERE seat = '%1'")
                                             .arg(seat));
    };
    const QString before = m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command");

    sql.replace("%O", m_server.exec(m_database, "SELECT id FROM sprechkladde_operation WHERE "
                                                "closed_at IS NULL"))
        .replace("%S", seatO)
        .replace("%A", seatA)
        .replace("%N", next(seatO))
        .replace("%M", next(seatA));
    const readmeroles::PsqlAnswer answer =
        readmeroles::psqlAs(m_server, m_database, QStringLiteral("funk2"), sql + ";\n");
    if (!refusal.isEmpty())
        QVERIFY2(answer.failed && answer.output.contains(refusal), qPrintable(answer.output));
    else
        QVERIFY2(!answer.failed, qPrintable(answer.output));
    QCOMPARE(m_server.exec(m_database, "SELECT count(*) FROM sprechkladde_command"), before);

    // Both seats go on sharing: their own next numbers are still theirs.
    owner->send({"radio", "Danach vom Eigentümer"});
    QVERIFY(other.waitForRows(3));
    other.send({"radio", "Danach vom anderen Platz"});
    QVERIFY(owner->waitForRows(4));
    QVERIFY(other.waitForRows(4));
    const QStringList lines = radioLines(dump(*owner, "owner.txt"));
    QCOMPARE(radioLines(dump(other, "other.txt")), lines);
    QCOMPARE(lines.size(), 4);
    for (const QString& line : lines)
        QVERIFY2(!line.contains("Falsch"), qPrintable(line));
    for (SeatProcess* s : {owner.get(), &other})
        QVERIFY(!s->lines().contains(QStringLiteral("status Nicht verbunden")) &&
                s->lines().filter(QRegularExpression("^single |Einzelplatz")).isEmpty());
}

// A login that keeps a transaction open after an append holds the operation: the seats wait
// for it a second at a time, say so, stay connected, and share again once it lets go.
void TestSharedServer::anOpenTransactionElsewhereOnlyDelaysTheSeats()
{
    auto owner = seat(folder("owner"));
    QVERIFY(joined(*owner));
    QCOMPARE(seatRole(QStringLiteral("funk")), QString());
    QCOMPARE(seatRole(QStringLiteral("funk2")), QString());
    SeatProcess other(QStringLiteral(SEAT_PROGRAM), folder("other"),
                      m_server.connection(m_database, "funk"), kStations);
    QVERIFY(joined(other));
    owner->send({"radio", "Vorher"});
    QVERIFY(other.waitForRows(1));

    // psql reads its statements as they come: the transaction stays open until COMMIT.
    QProcess hostile;
    hostile.setProcessChannelMode(QProcess::MergedChannels);
    hostile.start(QStringLiteral("psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                   QStringLiteral("-t"), QStringLiteral("-d"),
                   m_server.connection(m_database, QStringLiteral("funk2"))});
    QVERIFY(hostile.waitForStarted());
    const QString operation =
        m_server.exec(m_database, "SELECT id FROM sprechkladde_operation WHERE closed_at IS NULL");
    hostile.write(
        (QStringLiteral("BEGIN;\n") + joinAs("boese") +
         QStringLiteral("SELECT * FROM sprechkladde_append(%1, '{1}', '{2}', ARRAY[%2], "
                        "ARRAY[%3]);\nSELECT 'gehalten';\n")
             .arg(operation, kRadioValues, proofWith(kHostileKey, "boese", "1", "2", kRadioValues)))
            .toUtf8());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += hostile.readAll()).contains("gehalten"), 30000);
    QVERIFY2(!said.contains("ERROR"), said.constData());

    owner->send({"radio", "Waehrenddessen"});
    const QString notice = owner->waitFor(
        [](const QString& l) { return l.startsWith("notice ") && l.contains("hält den"); });
    QVERIFY2(notice.contains(QStringLiteral("hält den gemeinsamen Einsatz gerade fest")),
             qPrintable(notice));
    // What the operator entered is on the screen meanwhile.
    QVERIFY(owner->waitForRows(2));

    hostile.write("COMMIT;\n");
    hostile.closeWriteChannel();
    QVERIFY(hostile.waitForFinished(30000));
    // The hostile login's own message and the owner's, in the server's order, everywhere.
    QVERIFY(other.waitForRows(3));
    QVERIFY(owner->waitForRows(3));
    QCOMPARE(radioLines(dump(*owner, "owner.txt")), radioLines(dump(other, "other.txt")));
    for (SeatProcess* s : {owner.get(), &other})
        QVERIFY(!s->lines().contains(QStringLiteral("status Nicht verbunden")));
}

// The set of commands belongs to the layout: a seat newer than the layout says so and works
// alone until the owner's seat has brought the layout up to date.
void TestSharedServer::onlyTheOwnerRaisesTheCommandSet()
{
    {
        auto first = seat(folder("layout"));
        QVERIFY(joined(*first));
        first->send({"leave"});
        QVERIFY(!first->waitForPrefix("left").isEmpty());
    }
    QCOMPARE(seatRole(QStringLiteral("funk")), QString());
    const int older = journal::kCommandSetVersion - 1;
    const QString commandSet = QStringLiteral("SELECT version FROM sprechkladde_command_set");
    QCOMPARE(m_server.exec(
                 m_database,
                 QStringLiteral("UPDATE sprechkladde_command_set SET version = %1").arg(older)),
             QString());
    {
        SeatProcess s(QStringLiteral(SEAT_PROGRAM), folder("funk"),
                      m_server.connection(m_database, "funk"), kStations);
        const QString single = s.waitForPrefix(QStringLiteral("single "));
        QVERIFY2(single.contains(QStringLiteral("für eine ältere Version von Sprechkladde "
                                                "eingerichtet (Befehlssatz %1")
                                     .arg(older)),
                 qPrintable(single));
        s.send({"radio", "Allein"});
        QVERIFY(s.waitForRows(1));
    }
    QCOMPARE(m_server.exec(m_database, commandSet), QString::number(older));

    auto owner = seat(folder("owner"));
    QVERIFY(joined(*owner));
    QCOMPARE(m_server.exec(m_database, commandSet), QString::number(journal::kCommandSetVersion));
    SeatProcess s(QStringLiteral(SEAT_PROGRAM), folder("funk-again"),
                  m_server.connection(m_database, "funk"), kStations);
    QVERIFY(joined(s));
    s.send({"radio", "Gemeinsam"});
    QVERIFY(owner->waitForRows(1));
}

QTEST_GUILESS_MAIN(TestSharedServer)
#include "tst_sharedserver.moc"
