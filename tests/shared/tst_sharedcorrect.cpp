// SPDX-License-Identifier: GPL-3.0-or-later
// Corrections made at a seat cut off from the others, on a real PostgreSQL server: once the
// seat is back, its rows have the numbers the server's order gives them, and every seat strikes
// the row the operator corrected, under the number it has now.

#include "PgServer.h"
#include "SeatDumps.h"
#include "SeatProcess.h"
#include "StallingProxy.h"

#include <memory>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using namespace seatdumps;

// The rows a dump says are struck out, as "n berichtigt durch k".
QStringList struckRows(const QStringList& dump)
{
    const qsizetype from = dump.lastIndexOf(QStringLiteral("--"));
    QStringList struck = from < 0 ? QStringList{} : dump.mid(from + 1);
    struck.removeAll(QString());
    return struck;
}

} // namespace

class TestSharedCorrect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void correctionMadeAloneFollowsItsRow_data();
    void correctionMadeAloneFollowsItsRow();

private:
    std::unique_ptr<SeatProcess> seat(const QString& name, const QString& connection)
    {
        return std::make_unique<SeatProcess>(QStringLiteral(SEAT_PROGRAM), m_files.filePath(name),
                                             connection, kStations);
    }
    QStringList dump(SeatProcess& s, const QString& name)
    {
        const QString path = m_files.filePath(name);
        s.send({"dump", path});
        if (s.waitForPrefix(QStringLiteral("dumped")).isEmpty())
            return {};
        return readLines(path);
    }

    PgServer m_server;
    QTemporaryDir m_files;
    QString m_database;
    int m_count = 0;
};

void TestSharedCorrect::initTestCase()
{
    bool missing = false;
    const QString failure = m_server.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestSharedCorrect::init()
{
    m_database = QStringLiteral("berichtigung%1").arg(++m_count);
    QCOMPARE(m_server.exec("postgres", "CREATE DATABASE " + m_database), QString());
}

void TestSharedCorrect::correctionMadeAloneFollowsItsRow_data()
{
    QTest::addColumn<bool>("restarted");
    // Back once the network passes again.
    QTest::addRow("cut off") << false;
    // Ended while alone: its queue holds the corrections, sent at its next start.
    QTest::addRow("killed while alone") << true;
}

void TestSharedCorrect::correctionMadeAloneFollowsItsRow()
{
    QFETCH(bool, restarted);
    StallingProxy proxy(m_server.socketPath());
    QVERIFY(proxy.port() != 0);
    const QString viaProxy = QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
                                 .arg(proxy.port())
                                 .arg(m_database);
    const QString prefix = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString folderA = prefix + QStringLiteral("-a");
    auto a = seat(folderA, viaProxy);
    // The seats are processes of their own; the proxy runs in this one's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(a->lines().contains(QStringLiteral("status Gemeinsam")), 30000);
    auto b = seat(prefix + QStringLiteral("-b"), m_server.connection(m_database));
    QVERIFY(!b->waitForPrefix(QStringLiteral("ready ")).isEmpty());

    b->send({"radio", "Von B vorher"});
    // Shown at A, so on the server: B's own row is on B's screen before the server has it.
    // Waited for with the event loop running: A's proxy lives in it.
    QTRY_VERIFY_WITH_TIMEOUT(a->counts().value(0) == 1, 30000);
    a->send({"radio", "Von A vorher"});
    QTRY_VERIFY_WITH_TIMEOUT(a->counts().value(0) == 2 && b->counts().value(0) == 2, 30000);

    proxy.stall();
    a->send({"radio", "Im Stau"});
    QTRY_VERIFY_WITH_TIMEOUT(a->lines().contains(QStringLiteral("status Nicht verbunden")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(a->counts().value(0), 3, 10000);
    // Alone: its own row of now, the correction of it, and a row seen before the cut.
    a->send({"correct", "3", "Im Stau auf der B 27"});
    a->send({"correct", "4", "Im Stau auf der B 28"});
    a->send({"correct", "1", "Von B, vorher"});
    QTRY_COMPARE_WITH_TIMEOUT(a->counts().value(0), 6, 10000);
    const QStringList alone = radioLines(dump(*a, "alone.txt"));
    QCOMPARE(textOf(alone.value(3)), QStringLiteral("Berichtigung zu Nr. 3: Im Stau auf der B 27"));
    QCOMPARE(textOf(alone.value(4)), QStringLiteral("Berichtigung zu Nr. 4: Im Stau auf der B 28"));
    if (restarted)
        a->kill();

    // Meanwhile the others go on.
    b->send({"burst", "Von B inzwischen ", "4"});
    QVERIFY(b->waitForRows(6));

    proxy.pass();
    if (restarted) {
        a = seat(folderA, viaProxy);
        QTRY_VERIFY_WITH_TIMEOUT(a->lines().contains(QStringLiteral("status Gemeinsam")), 60000);
    } else {
        // Waited for with the event loop running: the proxy lives in it.
        QTRY_VERIFY_WITH_TIMEOUT(a->lines().filter("status Gemeinsam").size() == 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !a->lines()
                 .filter(QStringLiteral("Die laufenden Nummern im Funkverkehr wurden dabei "
                                        "neu vergeben"))
                 .isEmpty(),
            30000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(a->counts().value(0), 10, 30000);
    QVERIFY(b->waitForRows(10));
    // And one that reads the whole log when it joins.
    auto late = seat(prefix + QStringLiteral("-late"), m_server.connection(m_database));
    QVERIFY(!late->waitForPrefix(QStringLiteral("ready ")).isEmpty());
    QVERIFY(late->waitForRows(10));

    const QStringList atB = dump(*b, "b.txt");
    QTRY_COMPARE_WITH_TIMEOUT(dump(*a, "a.txt"), atB, 30000);
    QCOMPARE(dump(*late, "late.txt"), atB);
    const QStringList lines = radioLines(atB);
    QCOMPARE(lines.size(), 10);
    QStringList texts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(numberOf(lines[i]), i + 1);
        texts.append(textOf(lines[i]));
    }
    QCOMPARE(texts.mid(0, 2), (QStringList{"Von B vorher", "Von A vorher"}));
    QCOMPARE(texts.mid(6), (QStringList{"Im Stau", "Berichtigung zu Nr. 7: Im Stau auf der B 27",
                                        "Berichtigung zu Nr. 8: Im Stau auf der B 28",
                                        "Berichtigung zu Nr. 1: Von B, vorher"}));
    // The others' rows of meanwhile, where the corrections first stood, are as entered.
    QCOMPARE(struckRows(atB), (QStringList{"1 berichtigt durch 10", "7 berichtigt durch 8",
                                           "8 berichtigt durch 9"}));
    // The protocol says so under the numbers the server's order gave.
    QStringList noted;
    for (const QString& line : lines)
        if (correctedByOf(line) > 0)
            noted.append(QStringLiteral("%1 berichtigt durch %2")
                             .arg(numberOf(line))
                             .arg(correctedByOf(line)));
    QCOMPARE(noted, struckRows(atB));
}

QTEST_GUILESS_MAIN(TestSharedCorrect)
#include "tst_sharedcorrect.moc"
