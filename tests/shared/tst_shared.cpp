// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the shared operation that need no server: the setting, applying commands, the
// seat's queue.

#include "journal/Error.h"
#include "journal/Operation.h"
#include "shared/Applier.h"
#include "shared/OfflineQueue.h"
#include "shared/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using shared::Applier;
using shared::Command;
using Kind = shared::Command::Kind;

namespace
{

QString parameter(const shared::Settings& settings, const char* keyword)
{
    for (const auto& [k, v] : settings.parameters()) {
        if (k == keyword)
            return QString::fromUtf8(v);
    }
    return QStringLiteral("<none>");
}

QList<journal::Row> rows(const journal::JournalTable& table)
{
    QList<journal::Row> result;
    for (int i = 0; i < table.count(); ++i)
        result.append(table.row(i));
    return result;
}

} // namespace

class TestShared : public QObject
{
    Q_OBJECT

private slots:
    void settingsOffWithoutSetting();
    void settingsVariableWinsOverFile();
    void settingsRefusePasswords_data();
    void settingsRefusePasswords();
    void settingsKeepGivenValues();

    void applyNumbersInOrder();
    void applyDeployConflict();
    void applyOrderConflicts();
    void applyFirstStationListOnly();
    void applyIgnoresWhatItCannotRead();

    void queueSurvivesTheSeat();
    void queueOfLiveSeatIsNotTaken();
};

void TestShared::settingsOffWithoutSetting()
{
    QTemporaryDir config;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    QVERIFY(!shared::Settings::fromEnvironment(env).has_value());
    // A file of remarks only is no setting either.
    QVERIFY(QDir().mkpath(config.path() + "/sprechkladde"));
    QFile file(config.path() + "/sprechkladde/datenbank.conf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# host=einsatzserver\n\n");
    file.close();
    QVERIFY(!shared::Settings::fromEnvironment(env).has_value());
}

void TestShared::settingsVariableWinsOverFile()
{
    QTemporaryDir config;
    QVERIFY(QDir().mkpath(config.path() + "/sprechkladde"));
    QFile file(config.path() + "/sprechkladde/datenbank.conf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# Einsatzserver der Wache\nhost=aus-datei dbname=einsatz\nuser=funk\n");
    file.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    const auto fromFile = shared::Settings::fromEnvironment(env);
    QVERIFY(fromFile.has_value());
    QCOMPARE(parameter(*fromFile, "host"), QStringLiteral("aus-datei"));
    QCOMPARE(parameter(*fromFile, "user"), QStringLiteral("funk"));

    env.insert(QStringLiteral("SPRECHKLADDE_DATENBANK"), QStringLiteral("host=aus-variable"));
    const auto fromVariable = shared::Settings::fromEnvironment(env);
    QVERIFY(fromVariable.has_value());
    QCOMPARE(parameter(*fromVariable, "host"), QStringLiteral("aus-variable"));
    QCOMPARE(parameter(*fromVariable, "dbname"), QStringLiteral("<none>"));
}

void TestShared::settingsRefusePasswords_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addRow("keyword") << "host=server dbname=einsatz user=funk password=Geheim123";
    QTest::addRow("quoted") << "host=server password='Geheim123 mit Blank'";
    QTest::addRow("uri") << "postgresql://funk:Geheim123@server/einsatz";
    QTest::addRow("uri parameter") << "postgresql://server/einsatz?password=Geheim123";
}

void TestShared::settingsRefusePasswords()
{
    QFETCH(QString, connection);
    try {
        shared::Settings::parse(connection);
        QFAIL("a connection string with a password was taken");
    } catch (const journal::Error& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Passwort")), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(QStringLiteral("Geheim123")), qPrintable(e.message()));
    }
}

void TestShared::settingsKeepGivenValues()
{
    const auto settings = shared::Settings::parse(
        QStringLiteral("host=server port=5433 dbname=einsatz user=funk sslmode=verify-full "
                       "connect_timeout=2"));
    QCOMPARE(parameter(settings, "sslmode"), QStringLiteral("verify-full"));
    QCOMPARE(parameter(settings, "connect_timeout"), QStringLiteral("2"));
    // Left open: our bound on how long a seat may wait for a server that is gone.
    QCOMPARE(parameter(settings, "tcp_user_timeout"), QStringLiteral("5000"));
    QCOMPARE(settings.shown(), QStringLiteral("host=server port=5433 dbname=einsatz user=funk"));

    try {
        shared::Settings::parse(QStringLiteral("host=server gibtsnicht=1"));
        QFAIL("an unknown keyword was taken");
    } catch (const journal::Error& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Die Angabe der gemeinsamen Datenbank")),
                 qPrintable(e.message()));
    }
}

void TestShared::applyNumbersInOrder()
{
    // Two seats that apply the same commands in the same order hold the same record.
    journal::Operation a, b;
    Applier applyA(a), applyB(b);
    const QList<std::pair<QString, Command>> log = {
        {"s1:1", {Kind::StationList, {"Florian 1", "Florian 2"}}},
        {"s1:2", {Kind::RadioMessage, {"10:00:00", "Spruch", "2m", "Erste", "0", ""}}},
        {"s2:1", {Kind::RadioMessage, {"10:00:01", "Notruf", "4m", "Zweite", "1", "10:00:02"}}},
        {"s1:3", {Kind::Deploy, {"Florian 2", "10:00:03"}}},
        {"s2:2", {Kind::SetField, {"eort", "Marktplatz 3"}}},
        {"s2:3", {Kind::RadioMessage, {"10:00:04", "", "", "", "0", ""}}},
    };
    for (const auto& [id, command] : log) {
        applyA.apply(id, command);
        applyB.apply(id, command);
    }
    QCOMPARE(a.radioLog().count(), 3);
    QCOMPARE(a.radioLog().caption(0), QStringLiteral("1"));
    QCOMPARE(a.radioLog().caption(1), QStringLiteral("2"));
    QCOMPARE(a.radioLog().caption(2), QStringLiteral("3"));
    QCOMPARE(a.radioLog().subItem(2, 3), QStringLiteral("Florian 2 dem Einsatz zugeteilt"));
    QCOMPARE(a.radioLog().subItem(2, 0), QStringLiteral("10:00:03"));
    QCOMPARE(a.orders().count(), 1);
    QCOMPARE(a.orders().row(0), (journal::Row{"10:00:02", {"-", "Zweite"}}));
    QCOMPARE(a.location(), QStringLiteral("Marktplatz 3"));
    QCOMPARE(rows(a.radioLog()), rows(b.radioLog()));
    QCOMPARE(rows(a.orders()), rows(b.orders()));
    QCOMPARE(rows(a.station()), rows(b.station()));
    QCOMPARE(rows(a.deployed()), rows(b.deployed()));
}

void TestShared::applyDeployConflict()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("s1:1", {Kind::StationList, {"Florian 1", "Florian 2"}});
    // Both seats saw Florian 1 at the station and deployed it.
    QVERIFY(apply.apply("s1:2", {Kind::Deploy, {"Florian 1", "10:00:00"}}));
    QVERIFY(!apply.apply("s2:1", {Kind::Deploy, {"Florian 1", "10:00:01"}}));
    QCOMPARE(op.radioLog().count(), 1);
    QCOMPARE(rows(op.deployed()), (QList<journal::Row>{{"Florian 1", {}}}));
    QCOMPARE(rows(op.station()), (QList<journal::Row>{{"Florian 2", {}}}));
    // Returned by one seat, the other's return finds nothing either.
    QVERIFY(apply.apply("s2:2", {Kind::Return, {"Florian 1", "10:00:02"}}));
    QVERIFY(!apply.apply("s1:3", {Kind::Return, {"Florian 1", "10:00:03"}}));
    QVERIFY(!apply.apply("s1:4", {Kind::RemoveVehicle, {"Florian 9"}}));
    QCOMPARE(op.radioLog().count(), 2);
    QCOMPARE(op.radioLog().subItem(1, 3), QStringLiteral("Florian 1 aus dem Einsatz enfernt"));
    QCOMPARE(op.station().count(), 2);
    QCOMPARE(op.deployed().count(), 0);
}

void TestShared::applyOrderConflicts()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("s1:1", {Kind::Order, {"10:00:00", "Hoch", "Wasser holen"}});
    apply.apply("s1:2", {Kind::Order, {"10:00:01", "Mittel", "Absperren"}});
    const QString first = apply.orderId(0);
    const QString seen = apply.orderVersion(0);
    QCOMPARE(first, QStringLiteral("s1:1"));

    // Deleted twice at once: the second deletion finds nothing.
    QVERIFY(apply.apply("s2:1", {Kind::DeleteOrder, {first, seen}}));
    QVERIFY(!apply.apply("s3:1", {Kind::DeleteOrder, {first, seen}}));
    QCOMPARE(op.orders().count(), 1);
    QCOMPARE(apply.orderId(0), QStringLiteral("s1:2"));
    QVERIFY(apply.orderId(1).isEmpty());

    // Edited at one seat while another deletes what it saw before: the order stays, edited.
    const QString before = apply.orderVersion(0);
    QVERIFY(apply.apply("s2:2", {Kind::SetOrderText, {"s1:2", "Absperren Nord"}}));
    QVERIFY(!apply.apply("s3:2", {Kind::DeleteOrder, {"s1:2", before}}));
    QCOMPARE(op.orders().row(0), (journal::Row{"10:00:01", {"Mittel", "Absperren Nord"}}));
    // Deleted by one who saw the edit.
    QVERIFY(apply.apply("s3:3", {Kind::DeleteOrder, {"s1:2", apply.orderVersion(0)}}));
    QCOMPARE(op.orders().count(), 0);
    // An edit of an order gone meanwhile does nothing.
    QVERIFY(!apply.apply("s2:3", {Kind::SetOrderPriority, {"s1:2", "Hoch"}}));
}

void TestShared::applyFirstStationListOnly()
{
    journal::Operation op;
    Applier apply(op);
    QVERIFY(apply.apply("s1:1", {Kind::StationList, {"Rotkreuz 2", "Florian 1"}}));
    QVERIFY(!apply.apply("s2:1", {Kind::StationList, {"Florian 1", "Florian 3"}}));
    QCOMPARE(rows(op.station()), (QList<journal::Row>{{"Florian 1", {}}, {"Rotkreuz 2", {}}}));
    apply.reset();
    QCOMPARE(op.station().count(), 0);
    QVERIFY(apply.apply("s2:1", {Kind::StationList, {"Florian 3"}}));
    QCOMPARE(op.station().count(), 1);
}

void TestShared::applyIgnoresWhatItCannotRead()
{
    journal::Operation op;
    Applier apply(op);
    QVERIFY(!apply.apply("s1:1", {static_cast<Kind>(0), {}}));
    QVERIFY(!apply.apply("s1:2", {static_cast<Kind>(99), {"x"}}));
    QVERIFY(!apply.apply("s1:3", {Kind::RadioMessage, {"10:00:00", "Spruch"}}));
    QVERIFY(!apply.apply("s1:4", {Kind::SetField, {"dat", "01.01.2000"}}));
    QCOMPARE(op.radioLog().count(), 0);
    QVERIFY(op.startDate().isEmpty());
}

void TestShared::queueSurvivesTheSeat()
{
    QTemporaryDir folder;
    QString seat;
    {
        auto queue = shared::OfflineQueue::claim(folder.path());
        seat = queue->seat();
        queue->setOperation(7);
        QCOMPARE(
            queue->add({Kind::RadioMessage, {"10:00:00", "Spruch", "2m", "Ä\n\"x\"", "0", ""}}), 1);
        QCOMPARE(queue->add({Kind::AddVehicle, {"Florian 1"}}), 2);
        QCOMPARE(queue->add({Kind::Deploy, {"Florian 1", "10:00:01"}}), 3);
        queue->confirm({1});
    }
    // The seat is gone (its lock with it): the next start of a seat here is that seat again.
    auto queue = shared::OfflineQueue::claim(folder.path());
    QCOMPARE(queue->seat(), seat);
    QCOMPARE(queue->operation(), 7);
    QCOMPARE(queue->pending().size(), std::size_t(2));
    QCOMPARE(queue->pending()[0].localId, 2);
    QCOMPARE(queue->pending()[0].command, (Command{Kind::AddVehicle, {"Florian 1"}}));
    QCOMPARE(queue->pending()[1].command, (Command{Kind::Deploy, {"Florian 1", "10:00:01"}}));
    // Ids are never given twice, also once every command is confirmed.
    queue->confirm({2, 3});
    QCOMPARE(queue->add({Kind::AddVehicle, {"Florian 2"}}), 4);
    queue->confirm({4});
    queue->discard();
    QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

void TestShared::queueOfLiveSeatIsNotTaken()
{
    QTemporaryDir folder;
    auto first = shared::OfflineQueue::claim(folder.path());
    first->add({Kind::AddVehicle, {"Florian 1"}});
    auto second = shared::OfflineQueue::claim(folder.path());
    QVERIFY(second->seat() != first->seat());
    QVERIFY(second->pending().empty());
    // A queue that still holds commands is kept when its seat leaves.
    first->discard();
    QVERIFY(QFile::exists(first->path()));
}

QTEST_GUILESS_MAIN(TestShared)
#include "tst_shared.moc"
