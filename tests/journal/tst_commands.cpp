// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands: what each does to an operation, and how the server's log and the
// seat's queue keep them.

#include "journal/Applier.h"
#include "journal/Columns.h"
#include "journal/Operation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace journal::command;
using journal::Applier;
using journal::Command;
using journal::EncodedCommand;
using journal::Outcome;

Q_DECLARE_METATYPE(journal::Command)
Q_DECLARE_METATYPE(journal::EncodedCommand)

namespace
{

QList<journal::Row> rows(const journal::JournalTable& table)
{
    QList<journal::Row> result;
    for (int i = 0; i < table.count(); ++i)
        result.append(table.row(i));
    return result;
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void radioMessage();
    void runningNumbersFollowTheOrder();
    void vehicleMoves();
    void vehicleWithoutCallSign();
    void sameCallSignTwiceMovesTheRowSeen();
    void deployedTwiceAtOnceMovesOnce();
    void orderConflicts();
    void ordersOfARestoredRecord();
    void firstStationListOnly();
    void correction_data();
    void correction();
    void correctedAgain();
    void correctionFollowsItsRow_data();
    void correctionFollowsItsRow();
    void correctionOfACorrectionNamesTheFirstRow_data();
    void correctionOfACorrectionNamesTheFirstRow();
    void correctionOfRowsWithoutCommand();
    void rowsKeepTheIdsTheyWereMadeBy();

    void encodingOfEveryKind_data();
    void encodingOfEveryKind();
    void whatCannotBeRead_data();
    void whatCannotBeRead();
    void valuesReadAsJsonReadsThem_data();
    void valuesReadAsJsonReadsThem();
};

void TestCommands::radioMessage()
{
    journal::Operation op;
    Applier apply(op);
    QCOMPARE(apply.apply("a:1", RadioMessage{"10:00:00", "Spruch", "2m", "", true, "10:00:00"}),
             Outcome::EmptyText);
    QCOMPARE(op.radioLog().count(), 0);
    QCOMPARE(op.orders().count(), 0);

    QCOMPARE(apply.apply("a:2", RadioMessage{"10:00:01", "", "", "Lage unklar"}), Outcome::Applied);
    QCOMPARE(apply.apply("a:3", RadioMessage{"10:00:02", "Spruch", "2m", "Nachforderung RTW", true,
                                             "10:00:03"}),
             Outcome::Applied);
    QCOMPARE(rows(op.radioLog()),
             (QList<journal::Row>{{"1", {"10:00:01", "", "", "Lage unklar"}},
                                  {"2", {"10:00:02", "Spruch", "2m", "Nachforderung RTW"}}}));
    QCOMPARE(rows(op.orders()), (QList<journal::Row>{{"10:00:03", {"-", "Nachforderung RTW"}}}));
    QCOMPARE(journal::cell(op.radioLog(), 1, journal::RadioLogColumn::Channel), "2m");
    QCOMPARE(journal::cell(op.orders(), 0, journal::OrderColumn::Priority), "-");
}

void TestCommands::runningNumbersFollowTheOrder()
{
    // Two seats that apply the same commands in the same order hold the same record.
    journal::Operation a, b;
    Applier applyA(a), applyB(b);
    const QList<std::pair<QString, Command>> log = {
        {"s1:1", StationList{{"Florian 1", "Florian 2"}}},
        {"s1:2", RadioMessage{"10:00:00", "Spruch", "2m", "Erste"}},
        {"s2:1", RadioMessage{"10:00:01", "Notruf", "4m", "Zweite", true, "10:00:02"}},
        {"s1:3", Deploy{"Florian 2", "10:00:03"}},
        {"s2:2", SetField{journal::Operation::Field::Location, "Marktplatz 3"}},
    };
    for (const auto& [id, command] : log) {
        QCOMPARE(applyA.apply(id, command), Outcome::Applied);
        applyB.apply(id, command);
    }
    for (int i = 0; i < 250; ++i)
        applyA.apply(QStringLiteral("s3:%1").arg(i), RadioMessage{"12:00:00", "Doku", "-", "x"});
    for (int i = 0; i < a.radioLog().count(); ++i)
        QCOMPARE(a.radioLog().caption(i), QString::number(i + 1));
    QCOMPARE(a.radioLog().row(2),
             (journal::Row{"3", {"10:00:03", "Doku", "-", "Florian 2 dem Einsatz zugeteilt"}}));
    QCOMPARE(a.location(), QStringLiteral("Marktplatz 3"));
    QCOMPARE(rows(a.radioLog()).mid(0, 3), rows(b.radioLog()));
    QCOMPARE(rows(a.orders()), rows(b.orders()));
    QCOMPARE(rows(a.station()), rows(b.station()));
    QCOMPARE(rows(a.deployed()), rows(b.deployed()));
}

void TestCommands::vehicleMoves()
{
    journal::Operation op;
    Applier apply(op);
    for (const char* callSign : {"Florian 3/83-1", "Florian 3/44-1", "Florian 3/11-1"})
        apply.apply("a", AddVehicle{callSign});
    QCOMPARE(op.station().caption(0), "Florian 3/11-1");

    QCOMPARE(apply.apply("b", Deploy{"Florian 3/44-1", "10:00:00", 1}), Outcome::Applied);
    QCOMPARE(rows(op.station()),
             (QList<journal::Row>{{"Florian 3/11-1", {}}, {"Florian 3/83-1", {}}}));
    QCOMPARE(rows(op.deployed()), (QList<journal::Row>{{"Florian 3/44-1", {}}}));
    QCOMPARE(apply.apply("c", Return{"Florian 3/44-1", "10:00:01", 0}), Outcome::Applied);
    QCOMPARE(op.deployed().count(), 0);
    QCOMPARE(op.station().caption(1), "Florian 3/44-1");
    QCOMPARE(rows(op.radioLog()),
             (QList<journal::Row>{
                 {"1", {"10:00:00", "Doku", "-", "Florian 3/44-1 dem Einsatz zugeteilt"}},
                 {"2", {"10:00:01", "Doku", "-", "Florian 3/44-1 aus dem Einsatz enfernt"}}}));

    // Removing from the station writes nothing to the radio log.
    QCOMPARE(apply.apply("d", RemoveVehicle{"Florian 3/83-1"}), Outcome::Applied);
    QCOMPARE(apply.apply("e", RemoveVehicle{"Florian 9"}), Outcome::NoSuchVehicle);
    QCOMPARE(op.station().count(), 2);
    QCOMPARE(op.radioLog().count(), 2);
}

void TestCommands::vehicleWithoutCallSign()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("a", AddVehicle{"Florian 1"});
    apply.apply("b", AddVehicle{""});
    QCOMPARE(op.station().caption(0), "");
    apply.apply("c", Deploy{"", "10:00:00", 0});
    QCOMPARE(journal::cell(op.radioLog(), 0, journal::RadioLogColumn::Text),
             " dem Einsatz zugeteilt");
}

void TestCommands::sameCallSignTwiceMovesTheRowSeen()
{
    // Two rows of one call sign: the one the operator selected goes, and the other stays where
    // it was, as the list views show them.
    journal::Operation op;
    Applier apply(op);
    apply.apply("a", StationList{{"Florian 1", "Florian 1", "Florian 2"}});
    QCOMPARE(apply.apply("b", RemoveVehicle{"Florian 1", 1}), Outcome::Applied);
    QCOMPARE(rows(op.station()), (QList<journal::Row>{{"Florian 1", {}}, {"Florian 2", {}}}));
    // A hint that names another vehicle's row is no hint.
    QCOMPARE(apply.apply("c", Deploy{"Florian 1", "10:00:00", 1}), Outcome::Applied);
    QCOMPARE(rows(op.station()), (QList<journal::Row>{{"Florian 2", {}}}));
}

void TestCommands::deployedTwiceAtOnceMovesOnce()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("s1:1", StationList{{"Florian 1", "Florian 2"}});
    // Both seats saw Florian 1 at the station and deployed it.
    QCOMPARE(apply.apply("s1:2", Deploy{"Florian 1", "10:00:00"}), Outcome::Applied);
    QCOMPARE(apply.apply("s2:1", Deploy{"Florian 1", "10:00:01"}), Outcome::NoSuchVehicle);
    QCOMPARE(op.radioLog().count(), 1);
    QCOMPARE(rows(op.deployed()), (QList<journal::Row>{{"Florian 1", {}}}));
    // Returned by one seat, the other's return finds nothing either.
    QCOMPARE(apply.apply("s2:2", Return{"Florian 1", "10:00:02"}), Outcome::Applied);
    QCOMPARE(apply.apply("s1:3", Return{"Florian 1", "10:00:03"}), Outcome::NoSuchVehicle);
    QCOMPARE(op.radioLog().count(), 2);
    QCOMPARE(op.station().count(), 2);
}

void TestCommands::orderConflicts()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("s1:1", EnterOrder{"10:00:00", "Hoch", "Wasser holen"});
    apply.apply("s1:2", EnterOrder{"10:00:01", "Mittel", "Absperren"});
    const journal::OrderRef first = apply.orderAt(0);
    QCOMPARE(first.id, QStringLiteral("s1:1"));

    // Deleted twice at once: the second deletion finds nothing.
    QCOMPARE(apply.apply("s2:1", DeleteOrder{first.id, first.version}), Outcome::Applied);
    QCOMPARE(apply.apply("s3:1", DeleteOrder{first.id, first.version}), Outcome::NoSuchOrder);
    QCOMPARE(op.orders().count(), 1);
    QCOMPARE(apply.orderAt(0).id, QStringLiteral("s1:2"));
    QVERIFY(apply.orderAt(1).id.isEmpty());
    QVERIFY(apply.orderAt(-1).id.isEmpty());

    // Edited at one seat while another deletes what it saw before: the order stays, edited.
    const journal::OrderRef before = apply.orderAt(0);
    QCOMPARE(apply.apply("s2:2", SetOrderText{"s1:2", "Absperren Nord"}), Outcome::Applied);
    QCOMPARE(apply.apply("s3:2", DeleteOrder{"s1:2", before.version}), Outcome::OrderChanged);
    QCOMPARE(op.orders().row(0), (journal::Row{"10:00:01", {"Mittel", "Absperren Nord"}}));
    // Any priority, the empty one too.
    QCOMPARE(apply.apply("s2:3", SetOrderPriority{"s1:2", ""}), Outcome::Applied);
    QCOMPARE(op.orders().row(0), (journal::Row{"10:00:01", {"", "Absperren Nord"}}));
    // Deleted by one who saw the edits.
    QCOMPARE(apply.apply("s3:3", DeleteOrder{"s1:2", apply.orderAt(0).version}), Outcome::Applied);
    QCOMPARE(op.orders().count(), 0);
    QCOMPARE(apply.apply("s2:4", SetOrderPriority{"s1:2", "Hoch"}), Outcome::NoSuchOrder);
}

void TestCommands::ordersOfARestoredRecord()
{
    // Rows that came back from a record were made by no command here: they are orders all the
    // same, and the commands find them.
    journal::Operation op;
    op.orders().appendRow("09:00:00", {"Hoch", "Wasser holen"});
    op.orders().appendRow("09:00:01", {"-", "Absperren"});
    Applier apply(op);
    const journal::OrderRef second = apply.orderAt(1);
    QVERIFY(!second.id.isEmpty());
    QVERIFY(second.id != apply.orderAt(0).id);
    QCOMPARE(apply.apply("a", SetOrderText{second.id, "Absperren Süd"}), Outcome::Applied);
    QCOMPARE(apply.apply("b", DeleteOrder{apply.orderAt(0).id, apply.orderAt(0).version}),
             Outcome::Applied);
    QCOMPARE(rows(op.orders()), (QList<journal::Row>{{"09:00:01", {"-", "Absperren Süd"}}}));
}

void TestCommands::firstStationListOnly()
{
    journal::Operation op;
    Applier apply(op);
    QCOMPARE(apply.apply("s1:1", StationList{{"Rotkreuz 2", "Florian 1"}}), Outcome::Applied);
    QCOMPARE(apply.apply("s2:1", StationList{{"Florian 1", "Florian 3"}}), Outcome::StationListed);
    QCOMPARE(rows(op.station()), (QList<journal::Row>{{"Florian 1", {}}, {"Rotkreuz 2", {}}}));
    apply.reset();
    QCOMPARE(op.station().count(), 0);
    QCOMPARE(apply.apply("s2:1", StationList{{"Florian 3"}}), Outcome::Applied);
    QCOMPARE(op.station().count(), 1);
}

void TestCommands::correction_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::addRow("first row") << "1"
                               << "Lage unter Kontrolle"
                               << "Berichtigung zu Nr. 1: Lage unter Kontrolle";
    QTest::addRow("text as typed") << "2"
                                   << " RTW 2: nicht 3 "
                                   << "Berichtigung zu Nr. 2:  RTW 2: nicht 3 ";
    const QString longText(300, QLatin1Char('x'));
    QTest::addRow("long text") << "2" << longText << "Berichtigung zu Nr. 2: " + longText;
}

// A correction is a radio log row of its own, numbered and stamped as every row is; the row it
// corrects and every other table stay as they were.
void TestCommands::correction()
{
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    journal::Operation op;
    Applier apply(op);
    apply.apply("a:1", RadioMessage{"10:00:00", "Spruch", "2m", "Lage unklar", true, "10:00:01"});
    apply.apply("a:2", RadioMessage{"10:01:00", "Notruf", "Draht", "RTW 3 alarmiert"});
    const QList<journal::Row> before = rows(op.radioLog());
    const QList<journal::Row> orders = rows(op.orders());

    QCOMPARE(apply.apply("a:3", Correct{"10:05:00", number, text}), Outcome::Applied);
    QCOMPARE(op.radioLog().count(), 3);
    QCOMPARE(rows(op.radioLog()).mid(0, 2), before);
    QCOMPARE(op.radioLog().row(2), (journal::Row{"3", {"10:05:00", "Berichtigung", "-", logged}}));
    QCOMPARE(rows(op.orders()), orders);
    QCOMPARE(op.corrections().correctedBy(number.toInt() - 1), 2);

    // Without a text there is nothing to correct to, wherever it comes from.
    QCOMPARE(journal::check(Correct{"10:06:00", number, ""}), Outcome::EmptyText);
    QCOMPARE(apply.apply("a:4", Correct{"10:06:00", number, ""}), Outcome::EmptyText);
    QCOMPARE(op.radioLog().count(), 3);
}

void TestCommands::correctedAgain()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("a:1", RadioMessage{"10:00:00", "Spruch", "2m", "RTW 3 an Einsatzstelle"});
    apply.apply("a:2", RadioMessage{"10:01:00", "Spruch", "2m", "Lage unklar"});
    apply.apply("a:3", Correct{"10:02:00", "1", "RTW 4 an Einsatzstelle"});
    apply.apply("a:4", Correct{"10:03:00", "1", "RTW 5 an Einsatzstelle"});
    // A correction is a row like any other, and may be corrected in its turn.
    apply.apply("a:5", Correct{"10:04:00", "3", "RTW 4 auf Anfahrt"});
    QCOMPARE(op.radioLog().count(), 5);
    QCOMPARE(op.radioLog().row(0),
             (journal::Row{"1", {"10:00:00", "Spruch", "2m", "RTW 3 an Einsatzstelle"}}));
    QCOMPARE(journal::cell(op.radioLog(), 3, journal::RadioLogColumn::Text),
             "Berichtigung zu Nr. 1: RTW 5 an Einsatzstelle");
    QCOMPARE(journal::cell(op.radioLog(), 4, journal::RadioLogColumn::Text),
             "Berichtigung zu Nr. 3: RTW 4 auf Anfahrt");
    const journal::Corrections& corrections = op.corrections();
    QCOMPARE(corrections.correctedBy(0), 3);
    QVERIFY(!corrections.isCorrected(1));
    QCOMPARE(corrections.correctedBy(2), 4);
    QVERIFY(!corrections.isCorrected(3) && !corrections.isCorrected(4));
}

void TestCommands::correctionFollowsItsRow_data()
{
    // Seat a corrected its own row "Im Stau" (a:1) and then that correction, a row of seat b it
    // had seen and one b wrote for a vehicle; b entered rows meanwhile. Each seat applies the
    // commands in the order it knows them: a as it entered them alone, every seat in the server's
    // order once a is back.
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("struck");
    QTest::addRow("as entered alone")
        << QStringList{"b:1", "a:1", "a:2", "a:3", "a:4", "b:2", "b:3", "b:4", "b:5", "a:5"}
        << QStringList{"Von B vorher",
                       "Im Stau",
                       "Berichtigung zu Nr. 2: Im Stau auf der B 27",
                       "Berichtigung zu Nr. 3: Im Stau auf der B 28",
                       "Berichtigung zu Nr. 1: Von B, vorher",
                       "B 2",
                       "B 3",
                       "B 4",
                       "Florian 1 dem Einsatz zugeteilt",
                       "Berichtigung zu Nr. 9: Florian 2 dem Einsatz zugeteilt"}
        << QList<int>{1, 2, 3, 9};
    QTest::addRow("after the others")
        << QStringList{"b:1", "b:2", "b:3", "b:4", "b:5", "a:1", "a:2", "a:3", "a:4", "a:5"}
        << QStringList{"Von B vorher",
                       "B 2",
                       "B 3",
                       "B 4",
                       "Florian 1 dem Einsatz zugeteilt",
                       "Im Stau",
                       "Berichtigung zu Nr. 6: Im Stau auf der B 27",
                       "Berichtigung zu Nr. 7: Im Stau auf der B 28",
                       "Berichtigung zu Nr. 1: Von B, vorher",
                       "Berichtigung zu Nr. 5: Florian 2 dem Einsatz zugeteilt"}
        << QList<int>{1, 5, 6, 7};
    QTest::addRow("in between")
        << QStringList{"b:1", "b:2", "a:1", "b:3", "a:2", "b:4", "a:3", "b:5", "a:4", "a:5"}
        << QStringList{"Von B vorher",
                       "B 2",
                       "Im Stau",
                       "B 3",
                       "Berichtigung zu Nr. 3: Im Stau auf der B 27",
                       "B 4",
                       "Berichtigung zu Nr. 5: Im Stau auf der B 28",
                       "Florian 1 dem Einsatz zugeteilt",
                       "Berichtigung zu Nr. 1: Von B, vorher",
                       "Berichtigung zu Nr. 8: Florian 2 dem Einsatz zugeteilt"}
        << QList<int>{1, 3, 5, 8};
}

// A correction names the command that made its row: applied in another order, it strikes that
// row under the number it has there, and says that number.
void TestCommands::correctionFollowsItsRow()
{
    QFETCH(QStringList, order);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, struck);
    const QHash<QString, Command> commands = {
        {"b:1", RadioMessage{"10:00:00", "Spruch", "2m", "Von B vorher"}},
        {"a:1", RadioMessage{"10:01:00", "Spruch", "2m", "Im Stau"}},
        // The numbers a saw alone.
        {"a:2", Correct{"10:02:00", "2", "Im Stau auf der B 27", "a:1"}},
        {"a:3", Correct{"10:03:00", "3", "Im Stau auf der B 28", "a:2"}},
        {"a:4", Correct{"10:04:00", "1", "Von B, vorher", "b:1"}},
        {"b:2", RadioMessage{"10:01:30", "Spruch", "2m", "B 2"}},
        {"b:3", RadioMessage{"10:02:30", "Spruch", "2m", "B 3"}},
        {"b:4", RadioMessage{"10:03:30", "Spruch", "2m", "B 4"}},
        {"b:5", Deploy{"Florian 1", "10:04:30"}},
        // The row a vehicle's move wrote is named by that move.
        {"a:5", Correct{"10:05:00", "9", "Florian 2 dem Einsatz zugeteilt", "b:5"}},
    };
    journal::Operation op;
    op.station().appendCaptions({"Florian 1"});
    Applier apply(op);
    // Once from scratch, and again after a reset, as a seat rebuilds from the server's log.
    for (const QStringList& applied : {QStringList{"b:1", "b:2", "a:1"}, order}) {
        apply.reset();
        op.station().appendCaptions({"Florian 1"});
        for (const QString& id : applied)
            QCOMPARE(apply.apply(id, commands.value(id)), Outcome::Applied);
    }
    QStringList logged;
    QList<int> corrected;
    for (int row = 0; row < op.radioLog().count(); ++row) {
        QCOMPARE(op.radioLog().caption(row), QString::number(row + 1));
        logged.append(journal::cell(op.radioLog(), row, journal::RadioLogColumn::Text));
        QCOMPARE(apply.logRowAt(row), order.at(row));
        if (op.corrections().isCorrected(row))
            corrected.append(row + 1);
    }
    QCOMPARE(logged, texts);
    QCOMPARE(corrected, struck);
}

void TestCommands::correctionOfACorrectionNamesTheFirstRow_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::addRow("as entered alone") << QStringList{"b:1", "a:1", "a:2", "a:3", "b:2", "b:3"};
    QTest::addRow("after the others") << QStringList{"b:1", "b:2", "b:3", "a:1", "a:2", "a:3"};
    QTest::addRow("in between") << QStringList{"b:1", "a:1", "b:2", "a:2", "b:3", "a:3"};
}

// Seat a corrects its row and then that correction; the window has the second one name the
// first row too. In every order both corrections say that row's number there, the row and the
// first correction are struck by the second, and the second stands.
void TestCommands::correctionOfACorrectionNamesTheFirstRow()
{
    QFETCH(QStringList, order);
    const QHash<QString, Command> commands = {
        {"b:1", RadioMessage{"10:00:00", "Spruch", "2m", "Von B vorher"}},
        {"a:1", RadioMessage{"10:01:00", "Spruch", "2m", "Im Stau"}},
        {"a:2", Correct{"10:02:00", "2", "Im Stau auf der B 27", "a:1"}},
        {"a:3", Correct{"10:03:00", "2", "Im Stau auf der B 28", "a:1"}},
        {"b:2", RadioMessage{"10:01:30", "Spruch", "2m", "B 2"}},
        {"b:3", RadioMessage{"10:02:30", "Spruch", "2m", "B 3"}},
    };
    journal::Operation op;
    Applier apply(op);
    for (const QString& id : order)
        QCOMPARE(apply.apply(id, commands.value(id)), Outcome::Applied);
    const auto rowOf = [&order](const char* id) { return int(order.indexOf(id)); };
    const QString first = op.radioLog().caption(rowOf("a:1"));
    QCOMPARE(journal::cell(op.radioLog(), rowOf("a:2"), journal::RadioLogColumn::Text),
             "Berichtigung zu Nr. " + first + ": Im Stau auf der B 27");
    QCOMPARE(journal::cell(op.radioLog(), rowOf("a:3"), journal::RadioLogColumn::Text),
             "Berichtigung zu Nr. " + first + ": Im Stau auf der B 28");
    const journal::Corrections& corrections = op.corrections();
    QList<int> by;
    for (int row = 0; row < op.radioLog().count(); ++row)
        by.append(corrections.correctedBy(row));
    QList<int> expected(order.size(), -1);
    expected[rowOf("a:1")] = rowOf("a:3");
    expected[rowOf("a:2")] = rowOf("a:3");
    QCOMPARE(by, expected);
}

// Rows restored from the record came without a command: a correction names them by the number
// the operator saw. A row that is not in the operation at all is corrected nowhere.
void TestCommands::correctionOfRowsWithoutCommand()
{
    journal::Operation op;
    op.radioLog().appendRow("1", {"09:00:00", "Spruch", "2m", "Vor dem Absturz"});
    op.radioLog().appendRow("2", {"09:01:00", "Spruch", "2m", "Auch davor"});
    Applier apply(op);
    QCOMPARE(apply.logRowAt(0), QString());
    QCOMPARE(apply.logRowAt(1), QString());
    QCOMPARE(apply.logRowAt(2), QString());
    QCOMPARE(apply.apply("hier:1", RadioMessage{"10:00:00", "Spruch", "2m", "Danach"}),
             Outcome::Applied);
    QCOMPARE(apply.logRowAt(2), QStringLiteral("hier:1"));

    QCOMPARE(apply.apply("hier:2", Correct{"10:01:00", "1", "Vor dem Neustart"}), Outcome::Applied);
    QCOMPARE(apply.apply("hier:3", Correct{"10:02:00", "3", "Gleich danach", "hier:1"}),
             Outcome::Applied);
    QCOMPARE(journal::cell(op.radioLog(), 3, journal::RadioLogColumn::Text),
             QStringLiteral("Berichtigung zu Nr. 1: Vor dem Neustart"));
    QCOMPARE(journal::cell(op.radioLog(), 4, journal::RadioLogColumn::Text),
             QStringLiteral("Berichtigung zu Nr. 3: Gleich danach"));
    QCOMPARE(op.corrections().correctedBy(0), 3);
    QCOMPARE(op.corrections().correctedBy(2), 4);
    QVERIFY(!op.corrections().isCorrected(1));

    // Named by a command this operation never had (the rows of another operation), or no
    // longer has after a reset: no row, and nothing struck.
    QCOMPARE(apply.apply("hier:4", Correct{"10:03:00", "2", "Falsch", "s1:7"}), Outcome::NoSuchRow);
    QCOMPARE(op.radioLog().count(), 5);
    QVERIFY(!op.corrections().isCorrected(1));
    apply.reset();
    apply.apply("s1:1", RadioMessage{"10:04:00", "Spruch", "2m", "Neu"});
    QCOMPARE(apply.apply("s1:2", Correct{"10:05:00", "1", "Neu", "hier:1"}), Outcome::NoSuchRow);
    QCOMPARE(op.radioLog().count(), 1);
    QCOMPARE(apply.logRowAt(0), QStringLiteral("s1:1"));
}

// Each row gives back the id of its command exactly, whatever its form, and a correction finds
// the row by it and by nothing like it.
void TestCommands::rowsKeepTheIdsTheyWereMadeBy()
{
    const QStringList ids = {"0b1c9d6e-4f2a-4e8b-9a51-1d2f3a4b5c6d:12",
                             "0b1c9d6e-4f2a-4e8b-9a51-1d2f3a4b5c6d:1",
                             "0b1c9d6e-4f2a-4e8b-9a51-1d2f3a4b5c6d:01",
                             "0b1c9d6e-4f2a-4e8b-9a51-1d2f3a4b5c6d",
                             "0b1c9d6e-4f2a-4e8b-9a51-1d2f3a4b5c6d:",
                             "hier:0",
                             "a:b:3",
                             "a:b",
                             "a:99999999999999999999",
                             ":7",
                             "Ä:-1"};
    journal::Operation op;
    Applier apply(op);
    for (const QString& id : ids)
        QCOMPARE(apply.apply(id, RadioMessage{"10:00:00", "Spruch", "2m", id}), Outcome::Applied);
    for (int row = 0; row < ids.size(); ++row)
        QCOMPARE(apply.logRowAt(row), ids[row]);
    for (const QString& id : ids) {
        QCOMPARE(apply.apply("k:" + id, Correct{"10:01:00", "1", id, id}), Outcome::Applied);
        const int row = op.radioLog().count() - 1;
        QCOMPARE(journal::cell(op.radioLog(), row, journal::RadioLogColumn::Text),
                 QStringLiteral("Berichtigung zu Nr. %1: %2").arg(ids.indexOf(id) + 1).arg(id));
        QCOMPARE(apply.logRowAt(row), "k:" + id);
    }
    for (const char* unlike :
         {"a:b:03", "hier:00", "a:c", "b:3", "0b1c9d6e-4f2a-4e8b-9a51-1d2f3a4b5c6d:2"})
        QCOMPARE(apply.apply("x", Correct{"10:02:00", "1", "x", unlike}), Outcome::NoSuchRow);
}

void TestCommands::encodingOfEveryKind_data()
{
    // The values as the server's logs and the seats' queues of this layout hold them: every
    // kind keeps its number and the order of its values, or what is stored cannot be read.
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("kind");
    using Field = journal::Operation::Field;
    QTest::addRow("field") << Command(SetField{Field::Keyword, "B3 Wohnung"})
                           << R"(["st","B3 Wohnung"])" << 1;
    QTest::addRow("radio message")
        << Command(RadioMessage{"10:00:00", "Spruch", "2m", "Ä\n\"x\"", true, "10:00:01"})
        << R"(["10:00:00","Spruch","2m","Ä\n\"x\"","1","10:00:01"])" << 2;
    QTest::addRow("order") << Command(EnterOrder{"10:00:00", "Hoch", "Wasser"})
                           << R"(["10:00:00","Hoch","Wasser"])" << 3;
    QTest::addRow("delete order") << Command(DeleteOrder{"s1:3", "s2:7"}) << R"(["s1:3","s2:7"])"
                                  << 4;
    QTest::addRow("order text") << Command(SetOrderText{"s1:3", ""}) << R"(["s1:3",""])" << 5;
    QTest::addRow("priority") << Command(SetOrderPriority{"s1:3", "Mittel"})
                              << R"(["s1:3","Mittel"])" << 6;
    QTest::addRow("vehicle") << Command(AddVehicle{"Florian 1"}) << R"(["Florian 1"])" << 7;
    QTest::addRow("station list") << Command(StationList{{"Florian 1", ""}})
                                  << R"(["Florian 1",""])" << 8;
    QTest::addRow("empty station list") << Command(StationList{}) << "[]" << 8;
    QTest::addRow("remove") << Command(RemoveVehicle{"Florian 1"}) << R"(["Florian 1"])" << 9;
    QTest::addRow("deploy") << Command(Deploy{"Florian 1", "10:00:00"})
                            << R"(["Florian 1","10:00:00"])" << 10;
    QTest::addRow("return") << Command(Return{"Florian 1", "10:00:00"})
                            << R"(["Florian 1","10:00:00"])" << 11;
    QTest::addRow("correction") << Command(Correct{"10:05:00", "3", "Ä: \"neu\"", "s1:4"})
                                << R"(["10:05:00","3","Ä: \"neu\"","s1:4"])" << 12;
    // As command set 2 wrote every correction: by number alone.
    QTest::addRow("correction by number")
        << Command(Correct{"10:05:00", "3", "neu"}) << R"(["10:05:00","3","neu"])" << 12;
    QTest::addRow("report interval") << Command(SetReportInterval{"30"}) << R"(["30"])" << 13;
}

void TestCommands::encodingOfEveryKind()
{
    QFETCH(Command, command);
    QFETCH(QString, stored);
    QFETCH(int, kind);
    const EncodedCommand encoded = journal::encode(command);
    QCOMPARE(encoded.kind, kind);
    QCOMPARE(journal::encodeValues(encoded.values), stored);

    EncodedCommand read{kind, {}};
    QVERIFY(journal::decodeValues(stored, read.values));
    const journal::Decoded decoded = journal::decode(read);
    QVERIFY2(decoded.command.has_value(), qPrintable(decoded.problem));
    QVERIFY(*decoded.command == command);
}

void TestCommands::whatCannotBeRead_data()
{
    QTest::addColumn<EncodedCommand>("encoded");
    QTest::addColumn<QString>("problem");
    QTest::addRow("unknown kind") << EncodedCommand{99, {"x"}} << "unbekannten Art 99";
    QTest::addRow("kind 0") << EncodedCommand{0, {}} << "unbekannten Art 0";
    QTest::addRow("one value more")
        << EncodedCommand{2, {"10:00:00", "Spruch", "2m", "Text", "0", "", "neu"}}
        << "Art 2 mit Werten, die nicht passen";
    QTest::addRow("one value less")
        << EncodedCommand{10, {"Florian 1"}} << "Art 10 mit Werten, die nicht passen";
    QTest::addRow("interval without minutes")
        << EncodedCommand{13, {}} << "Art 13 mit Werten, die nicht passen";
    QTest::addRow("not a flag") << EncodedCommand{2, {"10:00:00", "", "", "Text", "ja", ""}}
                                << "Art 2 mit Werten, die nicht passen";
    QTest::addRow("correction without its text")
        << EncodedCommand{12, {"10:05:00", "3"}} << "Art 12 mit Werten, die nicht passen";
    QTest::addRow("correction of no row") << EncodedCommand{12, {"10:05:00", "3", "neu", ""}}
                                          << "Art 12 mit Werten, die nicht passen";
    QTest::addRow("correction with one value more")
        << EncodedCommand{12, {"10:05:00", "3", "neu", "s1:4", "x"}}
        << "Art 12 mit Werten, die nicht passen";
    QTest::addRow("start stamp") << EncodedCommand{1, {"dat", "01.01.2000"}}
                                 << "Art 1 mit Werten, die nicht passen";
}

void TestCommands::whatCannotBeRead()
{
    QFETCH(EncodedCommand, encoded);
    QFETCH(QString, problem);
    const journal::Decoded decoded = journal::decode(encoded);
    QVERIFY(!decoded.command.has_value());
    QVERIFY2(decoded.problem.contains(problem), qPrintable(decoded.problem));

    QStringList values;
    for (const char* text : {"", "{}", "[1]", "[\"a\",", "\"a\""})
        QVERIFY2(!journal::decodeValues(QString::fromLatin1(text), values), text);
}

void TestCommands::valuesReadAsJsonReadsThem_data()
{
    QTest::addColumn<QByteArray>("stored");
    for (const QStringList& values :
         {QStringList{}, QStringList{""}, QStringList{"10:00:00", "Spruch", "2m", "Text", "0", ""},
          QStringList{"Ü ö ß € 😀", "ſ"}, QStringList{"mit \"Anführung\"", "Back\\slash"},
          QStringList{"Tab\tund\nZeile", "/"}, QStringList{"", "", "x"}})
        QTest::addRow("%s", qPrintable(journal::encodeValues(values)))
            << journal::encodeValues(values).toUtf8();
    // Valid JSON this program never writes, and what is no array of texts.
    for (const char* other : {"[ \"a\" , \"b\" ]", "[\"\\u00fc\\ud83d\\ude00\"]", "[\"a\",]",
                              "[\"a\"", "[\"a\"]]", "[\"a\"\"b\"]", "[\"a\",1]", "[,]",
                              "[\"\x01\"]", "[\"\xff\"]", "[\"\xc3\"]", "[]x", "[\"]"})
        QTest::addRow("%s", other) << QByteArray(other);
}

// A command's values are read by a quick path for what this program writes and by the JSON
// parser for all else: both read every text alike and refuse alike.
void TestCommands::valuesReadAsJsonReadsThem()
{
    QFETCH(QByteArray, stored);
    QStringList expected;
    const QJsonDocument document = QJsonDocument::fromJson(stored);
    bool valid = document.isArray();
    for (const QJsonValue& value : document.array()) {
        valid = valid && value.isString();
        expected.append(value.toString());
    }
    QStringList read{"vorher"};
    QCOMPARE(journal::decodeValues(QByteArrayView(stored), read), valid);
    if (valid)
        QCOMPARE(read, expected);
}

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
