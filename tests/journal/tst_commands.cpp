// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's commands: what each does to an operation, and how the server's log and the
// seat's queue keep them.

#include "FakeClocks.h"
#include "LogRows.h"

#include "journal/Applier.h"
#include "journal/Columns.h"
#include "journal/HandOver.h"
#include "journal/Operation.h"
#include "journal/RadioLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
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
    void handOver();
    void initials_data();
    void initials();
    void eachDeskHasItsOperator();
    void rowsKeepTheirDeskAndInstant();
    void initialsOfARestoredRecord();

    void encodingOfEveryKind_data();
    void encodingOfEveryKind();
    void everyKindHasAnEncodingCase();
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
    QCOMPARE(
        testing::differences(
            op.radioLog(), {testing::logRow("1", "10:00:01", "", "", "Lage unklar"),
                            testing::logRow("2", "10:00:02", "Spruch", "2m", "Nachforderung RTW")}),
        QString());
    QCOMPARE(rows(op.orders()), (QList<journal::Row>{{"10:00:03", {"-", "Nachforderung RTW"}}}));
    QCOMPARE(journal::cell(op.radioLog(), 1, journal::RadioLogColumn::Channel), "2m");
    QCOMPARE(journal::cell(op.orders(), 0, journal::OrderColumn::Priority), "-");
}

void TestCommands::runningNumbersFollowTheOrder()
{
    // Two seats that apply the same commands in the same order hold the same record.
    testing::FakeClocks clocks(10, 0);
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
    QCOMPARE(testing::differences(
                 a.radioLog(), 2,
                 testing::logRow("3", "10:00:03", "Doku", "-", "Florian 2 dem Einsatz zugeteilt")),
             QString());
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
    QCOMPARE(testing::differences(op.radioLog(),
                                  {testing::logRow("1", "10:00:00", "Doku", "-",
                                                   "Florian 3/44-1 dem Einsatz zugeteilt"),
                                   testing::logRow("2", "10:00:01", "Doku", "-",
                                                   "Florian 3/44-1 aus dem Einsatz enfernt")}),
             QString());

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
    QCOMPARE(testing::differences(op.radioLog(), 2,
                                  testing::logRow("3", "10:05:00", "Berichtigung", "-", logged)),
             QString());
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
    QCOMPARE(testing::differences(
                 op.radioLog(), 0,
                 testing::logRow("1", "10:00:00", "Spruch", "2m", "RTW 3 an Einsatzstelle")),
             QString());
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

namespace
{

// The values as the server's logs and the seats' queues of this layout hold them: every kind
// keeps its number and the order of its values, or what is stored cannot be read.
struct EncodingCase {
    const char* name;
    Command command;
    QString stored;
    int kind;
};

QList<EncodingCase> encodingCases()
{
    using Field = journal::Operation::Field;
    return {
        {"field", SetField{Field::Keyword, "B3 Wohnung"}, R"(["st","B3 Wohnung"])", 1},
        {"radio message", RadioMessage{"10:00:00", "Spruch", "2m", "Ä\n\"x\"", true, "10:00:01"},
         R"(["10:00:00","Spruch","2m","Ä\n\"x\"","1","10:00:01"])", 2},
        {"order", EnterOrder{"10:00:00", "Hoch", "Wasser"}, R"(["10:00:00","Hoch","Wasser"])", 3},
        {"delete order", DeleteOrder{"s1:3", "s2:7"}, R"(["s1:3","s2:7"])", 4},
        {"order text", SetOrderText{"s1:3", ""}, R"(["s1:3",""])", 5},
        {"priority", SetOrderPriority{"s1:3", "Mittel"}, R"(["s1:3","Mittel"])", 6},
        {"vehicle", AddVehicle{"Florian 1"}, R"(["Florian 1"])", 7},
        {"station list", StationList{{"Florian 1", ""}}, R"(["Florian 1",""])", 8},
        {"empty station list", StationList{}, "[]", 8},
        {"remove", RemoveVehicle{"Florian 1"}, R"(["Florian 1"])", 9},
        {"deploy", Deploy{"Florian 1", "10:00:00"}, R"(["Florian 1","10:00:00"])", 10},
        {"return", Return{"Florian 1", "10:00:00"}, R"(["Florian 1","10:00:00"])", 11},
        {"correction", Correct{"10:05:00", "3", "Ä: \"neu\"", "s1:4"},
         R"(["10:05:00","3","Ä: \"neu\"","s1:4"])", 12},
        // As command set 2 wrote every correction: by number alone.
        {"correction by number", Correct{"10:05:00", "3", "neu"}, R"(["10:05:00","3","neu"])", 12},
        {"report interval", SetReportInterval{"30"}, R"(["30"])", 13},
        {"hand-over", HandOver{"02:00:00", "A.B."}, R"(["02:00:00","A.B."])", 14},
    };
}

} // namespace

using Column = journal::RadioLogColumn;

// The operator who takes the desk writes the hand-over row, and every row after it carries
// their initials; the row names the one they relieve.
void TestCommands::handOver()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("hier:1", RadioMessage{"01:59:00", "Spruch", "2m", "Vorher"});
    QCOMPARE(apply.apply("hier:2", HandOver{"02:00:00", "AB"}), Outcome::Applied);
    apply.apply("hier:3", RadioMessage{"02:01:00", "Spruch", "2m", "Lage"});
    apply.apply("hier:4", Deploy{"Florian 1", "02:02:00"});
    QCOMPARE(apply.apply("hier:5", HandOver{"02:03:00", "C.D."}), Outcome::Applied);
    apply.apply("hier:6", AddVehicle{"Florian 1"});
    apply.apply("hier:7", Deploy{"Florian 1", "02:04:00"});
    using testing::logRow;
    QCOMPARE(testing::differences(
                 op.radioLog(),
                 {logRow("1", "01:59:00", "Spruch", "2m", "Vorher").with(Column::Initials, ""),
                  logRow("2", "02:00:00", "Ablösung", "-", "Ablösung: AB übernimmt")
                      .with(Column::Initials, "AB"),
                  logRow("3", "02:01:00", "Spruch", "2m", "Lage").with(Column::Initials, "AB"),
                  logRow("4", "02:03:00", "Ablösung", "-", "Ablösung: C.D. übernimmt von AB")
                      .with(Column::Initials, "C.D."),
                  logRow("5", "02:04:00", "Doku", "-", "Florian 1 dem Einsatz zugeteilt")
                      .with(Column::Initials, "C.D.")
                      .with(Column::Desk, "")}),
             QString());
}

void TestCommands::initials_data()
{
    QTest::addColumn<QString>("initials");
    QTest::addColumn<bool>("taken");
    QTest::addRow("two letters") << "AB" << true;
    QTest::addRow("one letter") << "m" << true;
    QTest::addRow("five with dots") << "A.B.C" << true;
    QTest::addRow("umlaut and digit") << "Ö2" << true;
    QTest::addRow("empty") << "" << false;
    QTest::addRow("six") << "ABCDEF" << false;
    QTest::addRow("blank") << "A B" << false;
    QTest::addRow("hyphen") << "A-B" << false;
    QTest::addRow("newline") << "A\n" << false;
}

void TestCommands::initials()
{
    QFETCH(QString, initials);
    QFETCH(bool, taken);
    journal::Operation op;
    Applier apply(op);
    QCOMPARE(apply.apply("hier:1", HandOver{"02:00:00", initials}),
             taken ? Outcome::Applied : Outcome::NotInitials);
    QCOMPARE(op.radioLog().count(), taken ? 1 : 0);
}

// In a shared operation each desk has its own operator: a hand-over at one desk leaves the
// others' initials as they are.
void TestCommands::eachDeskHasItsOperator()
{
    journal::Operation op;
    Applier apply(op);
    const journal::Origin one{"seat-one"}, two{"seat-two"};
    apply.apply("seat-one:1", HandOver{"02:00:00", "AB"}, one);
    apply.apply("seat-two:1", RadioMessage{"02:00:30", "Spruch", "2m", "Ohne Ablösung"}, two);
    apply.apply("seat-two:2", HandOver{"02:01:00", "CD"}, two);
    apply.apply("seat-one:2", RadioMessage{"02:02:00", "Spruch", "2m", "Von eins"}, one);
    apply.apply("seat-two:3", Correct{"02:03:00", "2", "Berichtigt", "seat-two:1"}, two);
    QCOMPARE(journal::cell(op.radioLog(), 1, Column::Initials), QString());
    QCOMPARE(journal::cell(op.radioLog(), 2, Column::Text), "Ablösung: CD übernimmt");
    QCOMPARE(journal::cell(op.radioLog(), 3, Column::Initials), "AB");
    QCOMPARE(journal::cell(op.radioLog(), 4, Column::Initials), "CD");
    QCOMPARE(journal::cell(op.radioLog(), 4, Column::Desk), "seat-two");
    QCOMPARE(journal::initialsInForce(op.radioLog(), u"seat-one"), "AB");
    QCOMPARE(journal::initialsInForce(op.radioLog(), u"seat-three"), QString());
    const journal::DeskNames desks(op.radioLog());
    QCOMPARE(desks.nameOf(u"seat-one"), "Platz 1");
    QCOMPARE(desks.nameOf(u"seat-two"), "Platz 2");
    QCOMPARE(desks.nameOf(u""), QString());
}

// The instant is the one the command was put in order at, and the clock's where none is given:
// a UTC time that tells the day whatever the locale.
void TestCommands::rowsKeepTheirDeskAndInstant()
{
    journal::Operation op;
    Applier apply(op);
    apply.apply("s:1", RadioMessage{"23:59:59", "Spruch", "2m", "Vom Server"},
                {"s", "2004-06-19T21:59:59Z"});
    {
        std::tm moment{};
        moment.tm_year = 104;
        moment.tm_mon = 5;
        moment.tm_mday = 20;
        moment.tm_min = 15;
        testing::FakeClocks clocks(moment);
        apply.apply("hier:1", RadioMessage{"00:15:00", "Spruch", "2m", "Nach Mitternacht"});
        QCOMPARE(journal::cell(op.radioLog(), 1, Column::Instant), journal::instantStamp());
    }
    QCOMPARE(journal::cell(op.radioLog(), 0, Column::Instant), "2004-06-19T21:59:59Z");
    QCOMPARE(journal::cell(op.radioLog(), 0, Column::Desk), "s");
    QCOMPARE(journal::readInstant(u"2004-06-19T21:59:59Z"), std::optional<qint64>(1087682399));
    QCOMPARE(journal::readInstant(u"19.06.2004 21:59"), std::nullopt);
    QCOMPARE(journal::cell(op.radioLog(), 1, Column::Desk), QString());
}

// A record written before rows carried initials reads with none; one restored after a crash
// goes on with the initials of its last row.
void TestCommands::initialsOfARestoredRecord()
{
    journal::Operation op;
    op.radioLog().appendRow("1", {"10:00:00", "Spruch", "2m", "Alt"});
    journal::RadioLogValues handedOver;
    handedOver[Column::Time] = "10:01:00";
    handedOver[Column::Type] = "Ablösung";
    handedOver[Column::Text] = "Ablösung: AB übernimmt";
    handedOver[Column::Initials] = "AB";
    journal::appendRadioLogRow(op.radioLog(), handedOver);
    Applier apply(op);
    apply.apply("hier:1", RadioMessage{"10:02:00", "Spruch", "2m", "Neu"});
    QCOMPARE(journal::cell(op.radioLog(), 0, Column::Initials), QString());
    QCOMPARE(journal::cell(op.radioLog(), 0, Column::Instant), QString());
    QCOMPARE(journal::cell(op.radioLog(), 2, Column::Initials), "AB");
    apply.apply("hier:2", HandOver{"10:03:00", "CD"});
    QCOMPARE(journal::cell(op.radioLog(), 3, Column::Text), "Ablösung: CD übernimmt von AB");
}

void TestCommands::encodingOfEveryKind_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("kind");
    for (const EncodingCase& c : encodingCases())
        QTest::addRow("%s", c.name) << c.command << c.stored << c.kind;
}

// A kind added without a case above would go unchecked: the stored form of every kind is
// fixed here, each under a number of its own.
void TestCommands::everyKindHasAnEncodingCase()
{
    QSet<std::size_t> covered;
    QMap<int, std::size_t> kinds;
    for (const EncodingCase& c : encodingCases()) {
        covered.insert(c.command.index());
        const auto known = kinds.constFind(c.kind);
        QVERIFY2(known == kinds.cend() || *known == c.command.index(), c.name);
        kinds.insert(c.kind, c.command.index());
    }
    for (std::size_t i = 0; i < std::variant_size_v<Command>; ++i)
        QVERIFY2(covered.contains(i), qPrintable(QStringLiteral("alternative %1").arg(i)));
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
