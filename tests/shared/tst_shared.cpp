// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the shared operation that need no server: the setting and the seat's queue.

#include "journal/Error.h"
#include "journal/Operation.h"
#include "shared/OfflineQueue.h"
#include "shared/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace journal::command;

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

    void queueSurvivesTheSeat();
    void queueOfLiveSeatIsNotTaken();
    void damagedQueueIsSetAside_data();
    void damagedQueueIsSetAside();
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

    // The statement deadline: five seconds, unless the environment says otherwise.
    QCOMPARE(settings.deadlineMs(), 5000);
    QProcessEnvironment env;
    env.insert(QStringLiteral("SPRECHKLADDE_DATENBANK"), QStringLiteral("host=server"));
    env.insert(QStringLiteral("SPRECHKLADDE_ANTWORTFRIST_MS"), QStringLiteral("1500"));
    QCOMPARE(shared::Settings::fromEnvironment(env)->deadlineMs(), 1500);
    for (const char* wrong : {"0", "fünf", "9999999"}) {
        env.insert(QStringLiteral("SPRECHKLADDE_ANTWORTFRIST_MS"), QString::fromUtf8(wrong));
        QVERIFY_THROWS_EXCEPTION(journal::Error, shared::Settings::fromEnvironment(env));
    }

    try {
        shared::Settings::parse(QStringLiteral("host=server gibtsnicht=1"));
        QFAIL("an unknown keyword was taken");
    } catch (const journal::Error& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Die Angabe der gemeinsamen Datenbank")),
                 qPrintable(e.message()));
    }
}

void TestShared::queueSurvivesTheSeat()
{
    QTemporaryDir folder;
    QString seat;
    QByteArray key;
    {
        auto queue = shared::OfflineQueue::claim(folder.path());
        seat = queue->seat();
        key = queue->key();
        // The seat's key is its secret: in its file, which only the user may read or write.
        QCOMPARE(key.size(), 32);
        QCOMPARE(QFile::permissions(queue->path()) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        queue->setOperation(7);
        QCOMPARE(queue->add(RadioMessage{"10:00:00", "Spruch", "2m", "Ä\n\"x\""}), 1);
        QCOMPARE(queue->add(AddVehicle{"Florian 1"}), 2);
        QCOMPARE(queue->add(Deploy{"Florian 1", "10:00:01"}), 3);
        queue->confirm({1});
    }
    // The seat is gone (its lock with it): the next start of a seat here is that seat again.
    auto queue = shared::OfflineQueue::claim(folder.path());
    QCOMPARE(queue->seat(), seat);
    QCOMPARE(queue->key(), key);
    QCOMPARE(queue->operation(), 7);
    QCOMPARE(queue->pending().size(), std::size_t(2));
    QCOMPARE(queue->pending()[0].localId, 2);
    QVERIFY(queue->pending()[0].command == journal::Command(AddVehicle{"Florian 1"}));
    QVERIFY(queue->pending()[1].command == journal::Command(Deploy{"Florian 1", "10:00:01"}));
    // Ids are never given twice, also once every command is confirmed.
    queue->confirm({2, 3});
    QCOMPARE(queue->add(AddVehicle{"Florian 2"}), 4);
    queue->confirm({4});
    queue->discard();
    QVERIFY(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

void TestShared::queueOfLiveSeatIsNotTaken()
{
    QTemporaryDir folder;
    auto first = shared::OfflineQueue::claim(folder.path());
    first->add(AddVehicle{"Florian 1"});
    auto second = shared::OfflineQueue::claim(folder.path());
    QVERIFY(second->seat() != first->seat());
    QVERIFY(second->pending().empty());
    // A queue that still holds commands is kept when its seat leaves.
    first->discard();
    QVERIFY(QFile::exists(first->path()));
}

void TestShared::damagedQueueIsSetAside_data()
{
    // What the disk may hand back of a queue left by a seat that died: a row changed under
    // it, a command of a newer program, a file that is no database.
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<QString>("said");
    QTest::addRow("values") << QByteArray(
                                   "UPDATE pending SET vals = '[\"Florian' WHERE local_id = 2")
                            << "die Werte von Eintrag 2 sind nicht lesbar";
    QTest::addRow("unknown kind") << QByteArray("UPDATE pending SET kind = 99 WHERE local_id = 2")
                                  << "Eintrag 2 ist ein Eintrag der unbekannten Art 99";
    QTest::addRow("values that do not fit")
        << QByteArray("UPDATE pending SET vals = '[\"Florian 1\"]' WHERE local_id = 3")
        << "Eintrag 3 ist ein Eintrag der Art 10 mit Werten, die nicht passen";
    QTest::addRow("no seat") << QByteArray("DELETE FROM meta WHERE key = 'seat'")
                             << "sie nennt ihren Platz nicht";
    QTest::addRow("not a database") << QByteArray() << "";
}

void TestShared::damagedQueueIsSetAside()
{
    QFETCH(QByteArray, damage);
    QFETCH(QString, said);
    QTemporaryDir folder;
    QString seat, path;
    {
        auto queue = shared::OfflineQueue::claim(folder.path());
        seat = queue->seat();
        path = queue->path();
        queue->add(AddVehicle{"Florian 1"});
        queue->add(AddVehicle{"Florian 2"});
        queue->add(Deploy{"Florian 1", "10:00:01"});
    }
    if (damage.isEmpty()) {
        for (const char* suffix : {"-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    } else {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        const int result = sqlite3_exec(db, damage.constData(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(result, SQLITE_OK);
    }

    QStringList problems;
    auto queue = shared::OfflineQueue::claim(folder.path(), &problems);
    // Never one command skipped and the rest sent: the whole queue is set aside and said.
    QVERIFY(queue->seat() != seat);
    QVERIFY(queue->pending().empty());
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0].contains(said), qPrintable(problems[0]));
    QVERIFY2(problems[0].contains(QStringLiteral("beiseitegelegt")), qPrintable(problems[0]));
    QVERIFY(!QFile::exists(path));
    QVERIFY(QFile::exists(path + QStringLiteral(".defekt")));
    // And it is not met again.
    problems.clear();
    queue.reset();
    auto again = shared::OfflineQueue::claim(folder.path(), &problems);
    QVERIFY(problems.isEmpty());
}

QTEST_GUILESS_MAIN(TestShared)
#include "tst_shared.moc"
