// SPDX-License-Identifier: GPL-3.0-or-later
// What a seat of a shared operation shows never waits for the server and never disappears: an
// entry is on the screen at once, also while the network stalls; entries given at the same
// moment at two seats end as one record, and each seat says which of its numbers changed; a
// refusal when the server's order is known is told; an operation closed while a seat was away
// stays on that seat's screen and in its archive, and the seat works on alone. Seats as
// processes of their own, and the real window on an X server with a window manager
// (in-x-session.sh), on a real PostgreSQL server.

#include "Gate.h"
#include "journal/Command.h"
#include "ModalAnswers.h"
#include "PgServer.h"
#include "protocol/ProtocolBuilder.h"
#include "ProxyThread.h"
#include "SeatDumps.h"
#include "SeatProcess.h"
#include "SeatWindow.h"
#include "shared/Link.h"
#include "store/AbandonedRecord.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

#include <memory>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace
{

using namespace seatdumps;

const int kRadioKind = journal::encode(journal::command::RadioMessage{}).kind;

shared::Link* linkOf(TForm1& form)
{
    return form.findChild<shared::Link*>();
}

// Number and text of each radio log row, as the window shows them.
QStringList shownRows(const journal::JournalTable& log)
{
    QStringList rows;
    for (int row = 0; row < log.count(); ++row)
        rows.append(log.caption(row) + QLatin1Char(' ') + log.subItem(row, 3));
    return rows;
}

// The same from a seat process's dump.
QStringList dumpedRows(const QStringList& dump)
{
    QStringList rows;
    for (const QString& line : radioLines(dump))
        rows.append(QString::number(numberOf(line)) + QLatin1Char(' ') + textOf(line));
    return rows;
}

// Where a row numbered `number` stands after the moves the notices told, one notice after the
// other ("aus Nr. 2 wurde Nr. 3").
int followMoves(const QStringList& notices, int number)
{
    static const QRegularExpression move(QStringLiteral("aus Nr\\. (\\d+) wurde Nr\\. (\\d+)"));
    for (const QString& notice : notices) {
        int next = number;
        for (auto it = move.globalMatch(notice); it.hasNext();) {
            const auto found = it.next();
            if (found.captured(1).toInt() == number)
                next = found.captured(2).toInt();
        }
        number = next;
    }
    return number;
}

QStringList noticesOf(SeatProcess& seat, const QString& containing)
{
    QStringList found;
    for (const QString& line : seat.lines()) {
        if (line.startsWith(QLatin1String("notice ")) && line.contains(containing))
            found.append(line);
    }
    return found;
}

// The files of a folder, oldest name first.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Types a message into the message field and enters it by the Enter chain, as the operator
// does without looking.
void enterMessage(TForm1& form, const QString& text)
{
    form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
    form.ui.er->setFocus();
    testing::typeText(form.ui.er, text);
    QTest::keyClick(form.ui.er, Qt::Key_Return);
    QTest::keyClick(form.ui.typ, Qt::Key_Return);
    QTest::keyClick(form.ui.uber, Qt::Key_Return);
}

// Saves the protocol from the "Datei" menu under `path` (without the suffix).
void saveProtocol(TForm1& form, const QString& path)
{
    testing::ModalAnswers answers;
    answers.push([path](QWidget* prompt) {
        auto* edit = prompt->findChild<QLineEdit*>();
        edit->selectAll();
        testing::typeText(edit, path);
        testing::buttonNamed(prompt, QStringLiteral("OK"))->click();
    });
    form.ui.Speichern1->trigger();
}

} // namespace

class TestSharedShown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void entriesInAStallAreShownAtOnce();
    void entriesAtTheSameMomentEndAsOneRecord_data();
    void entriesAtTheSameMomentEndAsOneRecord();
    void refusalsInTheServersOrderAreTold_data();
    void refusalsInTheServersOrderAreTold();
    void operationClosedWhileAwayStaysAtTheSeat();

    void windowShowsEntriesOfAStallAtOnce();
    void windowTellsWhichNumbersChanged_data();
    void windowTellsWhichNumbersChanged();
    void windowKeepsAnOperationClosedWhileAway();

private:
    std::unique_ptr<SeatProcess> seat(const QString& name, const QString& connection = {})
    {
        return std::make_unique<SeatProcess>(
            QStringLiteral(SEAT_PROGRAM), folder(name),
            connection.isEmpty() ? m_server.connection(m_database) : connection, kStations);
    }
    // The seat's name once it has joined, or nothing.
    QString joined(SeatProcess& s)
    {
        const QString seat = s.waitForReady();
        // Joined at once, or alone until the server takes it.
        if (!s.lines().contains(QStringLiteral("status Gemeinsam")) &&
            s.waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty())
            return {};
        return seat;
    }
    QStringList dump(SeatProcess& s, const QString& name)
    {
        const QString path = m_files.filePath(m_database + '-' + name);
        s.send({"dump", path});
        if (s.waitForPrefix(QStringLiteral("dumped")).isEmpty())
            return {};
        return readLines(path);
    }
    QString viaProxy(quint16 port) const
    {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=postgres")
            .arg(port)
            .arg(m_database);
    }
    QString sql(const QString& statement) { return m_server.exec(m_database, statement); }
    // Ends every seat's session on the server, as a server restart or a network that drops
    // them would; the seats come back as soon as they can reach the server.
    bool endSessions()
    {
        return !sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                    "application_name = 'Sprechkladde'")
                    .startsWith(QLatin1String("ERROR"));
    }
    QString folder(const QString& name) { return m_files.filePath(m_database + '-' + name); }
    // The main window as the program shows it, on `connection`, with its own record and
    // archive folders.
    std::unique_ptr<TForm1> openWindow(const QString& name, const QString& connection);

    PgServer m_server;
    QTemporaryDir m_files;
    QString m_database;
    int m_count = 0;
};

void TestSharedShown::initTestCase()
{
    ui::setUpApplication(*qApp);
    bool missing = false;
    const QString failure = m_server.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The window's working folder holds no master data: its start says so in a box.
    QVERIFY(QDir().mkpath(m_files.filePath("work")));
    QVERIFY(QDir::setCurrent(m_files.filePath("work")));
}

void TestSharedShown::init()
{
    m_database = QStringLiteral("gezeigt%1").arg(++m_count);
    QCOMPARE(m_server.exec("postgres", "CREATE DATABASE " + m_database), QString());
}

std::unique_ptr<TForm1> TestSharedShown::openWindow(const QString& name, const QString& connection)
{
    qputenv("SPRECHKLADDE_DATENBANK", connection.toUtf8());
    auto form = std::make_unique<TForm1>();
    form->recordInto(folder(name + QStringLiteral("-zustand")));
    form->archiveInto(folder(name + QStringLiteral("-archiv")));
    {
        testing::ModalAnswers startBoxes;
        startBoxes.otherwise([](QWidget* box) { testing::ModalAnswers::closeDialog(box); });
        form->showMaximized();
    }
    if (!QTest::qWaitForWindowActive(form.get()) || !linkOf(*form)) {
        qWarning("the window did not open as a seat of the shared operation");
        return nullptr;
    }
    return form;
}

// A network that stalls without a word while the operator goes on entering: every entry is
// shown at once, and a protocol written meanwhile holds it, long before the seat counts the
// server as away.
void TestSharedShown::entriesInAStallAreShownAtOnce()
{
    ProxyThread proxy(m_server.socketPath());
    QVERIFY(proxy.port() != 0);
    SeatProcess a(QStringLiteral(SEAT_PROGRAM), folder("a"), viaProxy(proxy.port()), kStations);
    QVERIFY(!joined(a).isEmpty());
    auto b = seat("b");
    QVERIFY(!joined(*b).isEmpty());

    proxy.stall();
    a.send({"burst", "Im Stau ", "25"});
    const QStringList during = dump(a, "a-im-stau.txt");
    const QStringList lines = a.lines();
    const qsizetype shown = lines.indexOf(QStringLiteral("count 25 0 3 0"));
    const qsizetype dumped = lines.indexOf(QStringLiteral("dumped"));
    const qsizetype away = lines.indexOf(QStringLiteral("status Nicht verbunden"));
    QVERIFY(shown >= 0);
    // Shown and written while the seat still waited for the server's answer.
    QVERIFY2(away < 0 || (shown < away && dumped < away), qPrintable(lines.join('\n')));
    QStringList expected;
    for (int i = 0; i < 25; ++i)
        expected.append(QStringLiteral("%1 Im Stau %2").arg(i + 1).arg(i));
    QCOMPARE(dumpedRows(during), expected);
    QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM sprechkladde_command WHERE kind = %1")
                     .arg(kRadioKind)),
             QStringLiteral("0"));

    proxy.pass();
    QVERIFY(b->waitForRows(25));
    QCOMPARE(dumpedRows(dump(*b, "b.txt")), expected);
    QVERIFY(a.waitForRows(25));
    QCOMPARE(dumpedRows(dump(a, "a.txt")), expected);
    QCOMPARE(sql(QStringLiteral("SELECT count(DISTINCT vals) FROM sprechkladde_command WHERE "
                                "kind = %1")
                     .arg(kRadioKind)),
             QStringLiteral("25"));
}

void TestSharedShown::entriesAtTheSameMomentEndAsOneRecord_data()
{
    QTest::addColumn<int>("each");
    QTest::addRow("one each") << 1;
    QTest::addRow("three each") << 3;
}

// Both seats show their entries at once after what they had, under the same numbers; the
// server puts one seat's first. Both end with one record numbered 1..n, and a seat whose rows
// now stand under other numbers is told exactly which, the other says nothing of numbers.
void TestSharedShown::entriesAtTheSameMomentEndAsOneRecord()
{
    QFETCH(int, each);
    auto a = seat("a");
    auto b = seat("b");
    QVERIFY(!joined(*a).isEmpty());
    QVERIFY(!joined(*b).isEmpty());
    a->send({"radio", "Vorab"});
    QVERIFY(b->waitForRows(1));

    Gate gate(m_server.connection(m_database));
    QVERIFY(gate.close());
    b->send({"burst", "Von B ", QString::number(each)});
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, 30000);
    a->send({"burst", "Von A ", QString::number(each)});
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
    QList<SeatProcess*> seats{a.get(), b.get()};
    QList<QStringList> before;
    for (SeatProcess* s : seats) {
        QVERIFY(s->waitForRows(1 + each));
        before.append(dumpedRows(dump(*s, "vorher.txt")));
        for (int i = 0; i < each; ++i)
            QCOMPARE(before.back().value(1 + i).section(' ', 0, 0).toInt(), 2 + i);
    }
    QVERIFY(gate.open());

    const int total = 1 + 2 * each;
    QList<QStringList> after;
    for (SeatProcess* s : seats) {
        QVERIFY(s->waitForRows(total));
        QVERIFY(!s->waitForPrefix(QStringLiteral("done burst")).isEmpty());
        after.append(dumpedRows(dump(*s, "nachher.txt")));
    }
    QCOMPARE(after[0], after[1]);
    QCOMPARE(after[0].size(), total);
    QSet<QString> texts;
    for (int i = 0; i < total; ++i) {
        QCOMPARE(after[0][i].section(' ', 0, 0).toInt(), i + 1);
        texts.insert(after[0][i].section(' ', 1));
    }
    QCOMPARE(texts.size(), total);

    int told = 0;
    for (qsizetype s = 0; s < seats.size(); ++s) {
        const QStringList notices = noticesOf(*seats[s], QStringLiteral("neu vergeben"));
        bool moved = false;
        for (int i = 1; i <= each; ++i) {
            const QString own = before[s][i];
            const int was = own.section(' ', 0, 0).toInt();
            const QString text = own.section(' ', 1);
            int now = 0;
            for (const QString& row : after[s]) {
                if (row.section(' ', 1) == text)
                    now = row.section(' ', 0, 0).toInt();
            }
            moved = moved || now != was;
            QCOMPARE(followMoves(notices, was), now);
        }
        QCOMPARE(notices.isEmpty(), !moved);
        told += moved ? 1 : 0;
    }
    // Both showed their first under number 2: one of them cannot keep it.
    QVERIFY(told >= 1);
}

void TestSharedShown::refusalsInTheServersOrderAreTold_data()
{
    QTest::addColumn<QList<QStringList>>("before");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("told");
    const QList<QStringList> none;
    const QList<QStringList> anOrder{{"order", "Hoch", "Wasser"}};
    QTest::addRow("deploy a vehicle the other deployed")
        << none << QStringList{"deploy", "Florian 2"} << QStringList{"deploy", "Florian 2"}
        << "„Florian 2“ wurde nicht dem Einsatz zugeteilt: das Fahrzeug stand nicht mehr in der "
           "Wache, als Ihr Eintrag an der Reihe war (ein anderer Platz war schneller).";
    QTest::addRow("return a vehicle the other returned")
        << QList<QStringList>{{"deploy", "Florian 2"}} << QStringList{"return", "Florian 2"}
        << QStringList{"return", "Florian 2"}
        << "„Florian 2“ wurde nicht aus dem Einsatz genommen: das Fahrzeug stand nicht mehr im "
           "Einsatz";
    QTest::addRow("remove a vehicle the other deployed")
        << none << QStringList{"deploy", "Florian 1"} << QStringList{"remove", "Florian 1"}
        << "„Florian 1“ wurde nicht aus der Wache gelöscht";
    QTest::addRow("delete an order the other changed")
        << anOrder << QStringList{"ordertext", "Wasser", "Wasser marsch"}
        << QStringList{"delorder", "Wasser"}
        << "Der Auftrag „Wasser marsch“ wurde nicht gelöscht: ein anderer Platz hat ihn "
           "geändert, nachdem Sie ihn gesehen hatten.";
    QTest::addRow("change an order the other deleted")
        << anOrder << QStringList{"delorder", "Wasser"}
        << QStringList{"ordertext", "Wasser", "Wasser Nord"}
        << "Ihr neuer Text „Wasser Nord“ für einen Auftrag wurde nicht eingetragen: ein anderer "
           "Platz hatte den Auftrag inzwischen gelöscht.";
    QTest::addRow("delete an order the other deleted")
        << anOrder << QStringList{"delorder", "Wasser"} << QStringList{"delorder", "Wasser"}
        << "Ein Auftrag, den Sie gelöscht haben, war schon gelöscht";
}

// The second of two commands given at the same moment finds the record changed by the first
// when the server's order is known: the seat that gave it shows the record as the server's
// order makes it and says in its banner what did not happen and why; the other says nothing.
void TestSharedShown::refusalsInTheServersOrderAreTold()
{
    QFETCH(QList<QStringList>, before);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QString, told);
    auto a = seat("a");
    auto b = seat("b");
    const QString seatA = joined(*a);
    QVERIFY(!seatA.isEmpty());
    QVERIFY(!joined(*b).isEmpty());
    for (const QStringList& command : before)
        a->send(command);
    a->send({"radio", "Bereit"});
    QVERIFY(!a->waitForPrefix(QStringLiteral("done radio")).isEmpty());
    QVERIFY(b->waitForRows(a->counts().value(0)));

    Gate gate(m_server.connection(m_database));
    QVERIFY(gate.close());
    b->send(first);
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, 30000);
    a->send(second);
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
    QVERIFY(gate.open());
    QVERIFY(!a->waitForPrefix(QStringLiteral("done ") + second.value(0)).isEmpty());
    QVERIFY(!b->waitForPrefix(QStringLiteral("done ") + first.value(0)).isEmpty());
    // They went in in the order they began to wait.
    QCOMPARE(sql("SELECT seat FROM sprechkladde_command ORDER BY seq DESC LIMIT 1"), seatA);
    // An entry after both: once a seat has it, it has applied both.
    b->send({"radio", "Danach"});
    QVERIFY(!b->waitForPrefix(QStringLiteral("done radio")).isEmpty());
    QVERIFY(a->waitForRows(b->counts().value(0)));

    QCOMPARE(dump(*a, "a.txt"), dump(*b, "b.txt"));
    QCOMPARE(noticesOf(*a, told).size(), 1);
    QCOMPARE(noticesOf(*b, QString()), QStringList());
}

// Seats cut off while the last connected seat closes the operation: each keeps everything it
// showed, also what it entered meanwhile, puts the protocol into its archive, says so and works
// on alone. None joins another operation, and nothing it holds goes into one.
void TestSharedShown::operationClosedWhileAwayStaysAtTheSeat()
{
    ProxyThread proxy(m_server.socketPath());
    auto c = seat("c");
    QVERIFY(!joined(*c).isEmpty());
    auto a = seat("a", viaProxy(proxy.port()));
    auto b = seat("b", viaProxy(proxy.port()));
    QVERIFY(!joined(*a).isEmpty());
    QVERIFY(!joined(*b).isEmpty());
    a->send({"radio", "Vor dem Stau"});
    QVERIFY(b->waitForRows(1));
    QVERIFY(c->waitForRows(1));

    proxy.stall();
    QVERIFY(endSessions());
    for (SeatProcess* s : {a.get(), b.get()})
        QVERIFY(!s->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    QVERIFY(!c->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    QVERIFY(!c->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    a->send({"radio", "Allein A"});
    b->send({"radio", "Allein B"});
    QVERIFY(a->waitForRows(2));
    QVERIFY(b->waitForRows(2));
    c->send({"leave"});
    QCOMPARE(c->waitForPrefix(QStringLiteral("left")), QStringLiteral("left last"));

    proxy.pass();
    const QList<std::pair<SeatProcess*, QString>> away{{a.get(), "a"}, {b.get(), "b"}};
    for (const auto& [s, name] : away) {
        const QString notice =
            s->waitForPrefix(QStringLiteral("notice Der gemeinsame Einsatz vom "));
        QVERIFY(!notice.isEmpty());
        QVERIFY2(notice.contains(QStringLiteral("wurde an den anderen Plätzen beendet, während "
                                                "dieser Platz nicht verbunden war.")),
                 qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("Das Protokoll mit allem, was hier zu sehen ist, "
                                                "auch mit dem, was die anderen Plätze nicht mehr "
                                                "erreicht hat, liegt jetzt im Archiv: ")),
                 qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("arbeitet als Einzelplatz weiter")),
                 qPrintable(notice));
        QCOMPARE(s->counts().value(0), 2);
        const QString alone = QStringLiteral("Allein ") + name.toUpper();
        QCOMPARE(dumpedRows(dump(*s, name + "-zu.txt")),
                 (QStringList{"1 Vor dem Stau", "2 " + alone}));
        // The archive holds all of it, also what the closed operation never received.
        const QString archive = folder(name) + QStringLiteral("/Protokolle");
        const QStringList files = filesIn(archive);
        QCOMPARE(files.size(), 1);
        QVERIFY(notice.contains(QDir(archive).filePath(files[0])));
        const QByteArray saved = contentOf(QDir(archive).filePath(files[0]));
        QVERIFY(saved.contains("Vor dem Stau"));
        QVERIFY(saved.contains(alone.toLatin1()));
        // Alone from now on: shown at once, sent nowhere.
        s->send({"radio", "Danach " + name});
        QVERIFY(s->waitForRows(3));
    }
    QCOMPARE(sql("SELECT count(*) FROM sprechkladde_operation"), QStringLiteral("1"));
    QCOMPARE(sql("SELECT count(*) FROM sprechkladde_operation WHERE closed_at IS NULL"),
             QStringLiteral("0"));
    QCOMPARE(sql("SELECT count(*) FROM sprechkladde_command WHERE vals LIKE '%Allein%' OR vals "
                 "LIKE '%Danach%'"),
             QStringLiteral("0"));
    // Nothing of it waits in a queue that a later start would send into another operation.
    for (const auto& [s, name] : away) {
        s->kill();
        SeatProcess again(QStringLiteral(SEAT_PROGRAM), folder(name),
                          m_server.connection(m_database), kStations);
        QVERIFY(!joined(again).isEmpty());
        QCOMPARE(again.counts().value(0), 0);
        QCOMPARE(noticesOf(again, QString()), QStringList());
    }
    QCOMPARE(sql("SELECT count(*) FROM sprechkladde_command WHERE vals LIKE '%Allein%' OR vals "
                 "LIKE '%Danach%'"),
             QStringLiteral("0"));
}

// The real window in a network stall: each message is in the window and in the protocol the
// moment its Enter key is through, while the seat still waits for the server; a protocol saved
// from the menu then holds them all. Once the network passes, both seats hold the same record.
void TestSharedShown::windowShowsEntriesOfAStallAtOnce()
{
    ProxyThread proxy(m_server.socketPath());
    auto other = seat("anderer");
    QVERIFY(!joined(*other).isEmpty());
    std::unique_ptr<TForm1> form = openWindow("fenster", viaProxy(proxy.port()));
    QVERIFY(form);
    shared::Link* link = linkOf(*form);
    QTRY_COMPARE_WITH_TIMEOUT(panelText(*form), QStringLiteral("Gemeinsam"), 30000);
    other->send({"radio", "Vom anderen Platz"});
    auto& log = form->ui.lv->table();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 30000);

    proxy.stall();
    for (int i = 1; i <= 3; ++i) {
        const QString text = QStringLiteral("Im Stau %1").arg(i);
        QCOMPARE(link->state(), shared::Link::State::Online);
        enterMessage(*form, text);
        QCOMPARE(log.count(), 1 + i);
        QCOMPARE(log.caption(i), QString::number(1 + i));
        QCOMPARE(log.subItem(i, 3), text);
        QVERIFY(link->hasUnconfirmed());
        QVERIFY(protocol::buildProtocol(form->operation()).text().contains(text));
        QCOMPARE(form->ui.er->currentText(), QString());
    }
    const QString path = folder("im-stau");
    saveProtocol(*form, path);
    const QByteArray saved = contentOf(path + QStringLiteral(".rtf"));
    for (const char* text : {"Vom anderen Platz", "Im Stau 1", "Im Stau 2", "Im Stau 3"})
        QVERIFY2(saved.contains(text), text);

    proxy.pass();
    // The window's seat works on this thread: the test waits with the event loop running.
    QTRY_COMPARE_WITH_TIMEOUT(other->counts().value(0), 4, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(panelText(*form), QStringLiteral("Gemeinsam"), 60000);
    const QStringList expected{"1 Vom anderen Platz", "2 Im Stau 1", "3 Im Stau 2", "4 Im Stau 3"};
    QCOMPARE(dumpedRows(dump(*other, "anderer.txt")), expected);
    QCOMPARE(shownRows(log), expected);
    QTRY_VERIFY_WITH_TIMEOUT(!link->hasUnconfirmed(), 30000);
    QCOMPARE(shownRows(log), expected);
}

void TestSharedShown::windowTellsWhichNumbersChanged_data()
{
    QTest::addColumn<bool>("otherFirst");
    QTest::addRow("the other seat's entry first") << true;
    QTest::addRow("this seat's entry first") << false;
}

// The window and another seat enter at the same moment. The window shows its entry at once
// under the next number; when the server puts the other's first, the window takes its own row
// back, shows the other's under that number and its own after it, and says so in its banner;
// the local record follows each change. When its own comes first, nothing changes here and
// the other seat is the one that says so.
void TestSharedShown::windowTellsWhichNumbersChanged()
{
    QFETCH(bool, otherFirst);
    auto other = seat("anderer");
    QVERIFY(!joined(*other).isEmpty());
    std::unique_ptr<TForm1> form = openWindow("fenster", m_server.connection(m_database));
    QVERIFY(form);
    QTRY_COMPARE_WITH_TIMEOUT(panelText(*form), QStringLiteral("Gemeinsam"), 30000);
    other->send({"radio", "Vorab"});
    auto& log = form->ui.lv->table();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(), 1, 30000);

    Gate gate(m_server.connection(m_database));
    QVERIFY(gate.close());
    if (otherFirst) {
        other->send({"radio", "Vom anderen Platz"});
        QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, 30000);
    }
    enterMessage(*form, QStringLiteral("Von hier"));
    QCOMPARE(shownRows(log), (QStringList{"1 Vorab", "2 Von hier"}));
    if (!otherFirst) {
        QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 1, 30000);
        other->send({"radio", "Vom anderen Platz"});
    }
    QTRY_COMPARE_WITH_TIMEOUT(gate.waiting(), 2, 30000);
    QVERIFY(gate.open());

    const QStringList expected = otherFirst
                                     ? QStringList{"1 Vorab", "2 Vom anderen Platz", "3 Von hier"}
                                     : QStringList{"1 Vorab", "2 Von hier", "3 Vom anderen Platz"};
    QTRY_COMPARE_WITH_TIMEOUT(shownRows(log), expected, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(other->counts().value(0), 3, 30000);
    QCOMPARE(dumpedRows(dump(*other, "anderer.txt")), expected);
    const QString renumbered = QStringLiteral(
        "Die laufenden Nummern im Funkverkehr wurden neu vergeben, weil ein "
        "anderer Platz im selben Augenblick eingetragen hat: aus Nr. 2 wurde Nr. 3.");
    if (otherFirst) {
        QCOMPARE(noticeText(*form), renumbered);
        QVERIFY(noticesOf(*other, QStringLiteral("neu vergeben")).isEmpty());
    } else {
        QVERIFY(!noticeText(*form).contains(QStringLiteral("neu vergeben")));
        QCOMPARE(noticesOf(*other, QStringLiteral("neu vergeben")),
                 QStringList{QStringLiteral("notice ") + renumbered});
    }

    // The crash record went every step with the window: read back, it holds what is shown.
    const QStringList shown = shownRows(log);
    const QString state = folder(QStringLiteral("fenster-zustand"));
    form.reset();
    std::vector<store::AbandonedRecord> records = store::AbandonedRecord::claimAll(state);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(shownRows(records[0].operation().radioLog()), shown);
}

// The real window cut off while the other seat closes the operation: every row stays in the
// window, the protocol of all of it is in the archive, the banner says so, and the window goes
// on alone; closing it archives everything once more. No other operation gets any of it.
void TestSharedShown::windowKeepsAnOperationClosedWhileAway()
{
    ProxyThread proxy(m_server.socketPath());
    auto other = seat("anderer");
    QVERIFY(!joined(*other).isEmpty());
    std::unique_ptr<TForm1> form = openWindow("fenster", viaProxy(proxy.port()));
    QVERIFY(form);
    QTRY_COMPARE_WITH_TIMEOUT(panelText(*form), QStringLiteral("Gemeinsam"), 30000);
    auto& log = form->ui.lv->table();
    enterMessage(*form, QStringLiteral("Vor dem Stau"));
    QVERIFY(other->waitForRows(1));

    proxy.stall();
    QVERIFY(endSessions());
    QTRY_COMPARE_WITH_TIMEOUT(panelText(*form), QStringLiteral("Nicht verbunden"), 30000);
    QVERIFY(!other->waitForPrefix(QStringLiteral("status Nicht verbunden")).isEmpty());
    QVERIFY(!other->waitForPrefix(QStringLiteral("status Gemeinsam")).isEmpty());
    enterMessage(*form, QStringLiteral("Allein im Fenster"));
    QCOMPARE(log.count(), 2);
    other->send({"leave"});
    QCOMPARE(other->waitForPrefix(QStringLiteral("left")), QStringLiteral("left last"));

    proxy.pass();
    QTRY_VERIFY_WITH_TIMEOUT(
        noticeText(*form).startsWith(QStringLiteral("Der gemeinsame Einsatz vom ")), 60000);
    const QString notice = noticeText(*form);
    QVERIFY2(notice.contains(QStringLiteral("wurde an den anderen Plätzen beendet")),
             qPrintable(notice));
    QVERIFY2(notice.contains(QStringLiteral("arbeitet als Einzelplatz weiter")),
             qPrintable(notice));
    QCOMPARE(panelText(*form), QString());
    QCOMPARE(shownRows(log), (QStringList{"1 Vor dem Stau", "2 Allein im Fenster"}));
    const QString archive = folder(QStringLiteral("fenster-archiv"));
    QStringList files = filesIn(archive);
    QCOMPARE(files.size(), 1);
    QByteArray archived = contentOf(QDir(archive).filePath(files[0]));
    QVERIFY(archived.contains("Vor dem Stau"));
    QVERIFY(archived.contains("Allein im Fenster"));

    enterMessage(*form, QStringLiteral("Danach allein"));
    QCOMPARE(shownRows(log),
             (QStringList{"1 Vor dem Stau", "2 Allein im Fenster", "3 Danach allein"}));
    // Still the banner that says why, however long the seat goes on alone.
    QCOMPARE(noticeText(*form), notice);

    testing::ModalAnswers answers;
    answers.push([](QWidget* modal) {
        if (auto* yes = testing::buttonNamed(modal, QStringLiteral("&Ja")))
            yes->click();
    });
    QVERIFY(form->close());
    const QString found = files[0];
    files = filesIn(archive);
    QCOMPARE(files.size(), 2);
    files.removeOne(found);
    archived = contentOf(QDir(archive).filePath(files[0]));
    for (const char* text : {"Vor dem Stau", "Allein im Fenster", "Danach allein"})
        QVERIFY2(archived.contains(text), text);
    QCOMPARE(sql("SELECT count(*) FROM sprechkladde_operation"), QStringLiteral("1"));
    QCOMPARE(sql("SELECT count(*) FROM sprechkladde_command WHERE vals LIKE '%allein%' OR vals "
                 "LIKE '%Allein%'"),
             QStringLiteral("0"));
}

QTEST_MAIN(TestSharedShown)
#include "tst_sharedshown.moc"
