// SPDX-License-Identifier: GPL-3.0-or-later
// A shared seat's commands shown before the server's order is known, taken back to the
// checkpoint and given again after other seats' commands: the record is then the one the
// server's order gives, in every table and in which order each row is, and the durable record
// that followed every change reads back the same.

#include "journal/Applier.h"
#include "journal/Operation.h"
#include "shared/Checkpoint.h"
#include "store/AbandonedRecord.h"
#include "store/CommandScope.h"
#include "store/Recording.h"

#include <QTemporaryDir>
#include <QTest>

namespace
{

using namespace journal::command;
using journal::Operation;

struct Given {
    QString id;
    journal::Command command;
};
using Commands = QList<Given>;

RadioMessage message(const QString& text, bool takeOver = false)
{
    return {QStringLiteral("10:00:00"),
            QStringLiteral("Spruch"),
            QStringLiteral("2m"),
            text,
            takeOver,
            takeOver ? QStringLiteral("10:00:01") : QString()};
}

void apply(journal::Applier& applier, const Commands& commands)
{
    for (const Given& given : commands)
        // At the server's time, the same wherever and whenever it is applied.
        applier.apply(given.id, given.command, {QString(), QStringLiteral("2004-06-19T12:00:00Z")});
}

// Everything a seat shows and goes on from: the tables, the header and which order each row is.
QStringList everything(Operation& operation, journal::Applier& applier)
{
    QStringList lines;
    for (const char* name : Operation::kTableNames) {
        const journal::JournalTable& table = *operation.table(QLatin1String(name));
        for (int row = 0; row < table.count(); ++row)
            lines.append(QLatin1String(name) + QLatin1Char(' ') + table.packedRow(row));
    }
    for (Operation::Field field : Operation::kFields)
        lines.append(Operation::fieldName(field) + QLatin1Char(' ') + operation.field(field));
    for (int row = 0; row < operation.orders().count(); ++row) {
        const journal::OrderRef order = applier.orderAt(row);
        lines.append(QStringLiteral("order %1 %2").arg(order.id, order.version));
    }
    return lines;
}

QStringList tablesOf(const Operation& operation)
{
    QStringList lines;
    for (const char* name : Operation::kTableNames) {
        const journal::JournalTable& table = *operation.table(QLatin1String(name));
        for (int row = 0; row < table.count(); ++row)
            lines.append(QLatin1String(name) + QLatin1Char(' ') + table.packedRow(row));
    }
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Commands)

class TestCheckpoint : public QObject
{
    Q_OBJECT

private slots:
    void takenBackAndGivenAgain_data();
    void takenBackAndGivenAgain();
};

void TestCheckpoint::takenBackAndGivenAgain_data()
{
    QTest::addColumn<Commands>("before");
    QTest::addColumn<Commands>("own");
    QTest::addColumn<Commands>("others");
    const Commands stations{
        {"a:1", StationList{{"Florian 1", "Florian 2", "Rotkreuz 3", "Florian 4"}}}};

    QTest::addRow("radio messages")
        << Commands{{"a:2", message("Erste")}, {"a:3", message("Zweite")}}
        << Commands{{"hier:1", message("Eigene")}, {"hier:2", message("Noch eine", true)}}
        << Commands{{"dort:1", message("Fremde")}};
    QTest::addRow("corrections of the same row")
        << Commands{{"a:2", message("Erste")}}
        << Commands{{"hier:1", Correct{"10:01:00", "1", "Von hier berichtigt"}}}
        << Commands{{"dort:1", Correct{"10:01:00", "1", "Von dort berichtigt"}}};
    QTest::addRow("orders entered, changed and deleted")
        << Commands{{"a:2", EnterOrder{"10:00:00", "Hoch", "Wasser"}},
                    {"a:3", EnterOrder{"10:00:00", "Mittel", "Licht"}},
                    {"a:4", EnterOrder{"10:00:00", "Niedrig", "Absperren"}}}
        << Commands{{"hier:1", EnterOrder{"10:02:00", "Hoch", "Eigener"}},
                    {"hier:2", SetOrderText{"a:2", "Wasser marsch"}},
                    {"hier:3", DeleteOrder{"a:3", "a:3"}},
                    {"hier:4", DeleteOrder{"a:4", "a:4"}}}
        << Commands{{"dort:1", SetOrderPriority{"a:4", "Hoch"}},
                    {"dort:2", EnterOrder{"10:02:00", "Mittel", "Fremder"}},
                    {"dort:3", SetOrderText{"a:2", "Wasser halt"}}};
    QTest::addRow("vehicles deployed, returned, removed and added")
        << (stations + Commands{{"a:2", Deploy{"Rotkreuz 3", "10:00:00"}}})
        << Commands{{"hier:1", Deploy{"Florian 1", "10:03:00"}},
                    {"hier:2", Return{"Rotkreuz 3", "10:03:00"}},
                    {"hier:3", RemoveVehicle{"Florian 2"}},
                    {"hier:4", AddVehicle{"Florian 5"}}}
        << Commands{{"dort:1", Deploy{"Florian 1", "10:02:00"}},
                    {"dort:2", AddVehicle{"Florian 0"}}};
    QTest::addRow("the station list of the other first")
        << Commands{}
        << Commands{{"hier:1", StationList{{"Eigener 1"}}}, {"hier:2", Deploy{"Eigener 1", "1"}}}
        << Commands{{"dort:1", StationList{{"Fremder 1", "Fremder 2"}}}};
    QTest::addRow("header and report-back interval")
        << Commands{{"a:2", SetField{Operation::Field::Location, "Marktplatz"}}}
        << Commands{{"hier:1", SetField{Operation::Field::Location, "Marktplatz 3"}},
                    {"hier:2", SetReportInterval{"30"}}}
        << Commands{{"dort:1", SetField{Operation::Field::Location, "Rathaus"}},
                    {"dort:2", SetReportInterval{"15"}},
                    {"dort:3", SetField{Operation::Field::Keyword, "Brand 2"}}};
}

void TestCheckpoint::takenBackAndGivenAgain()
{
    QFETCH(Commands, before);
    QFETCH(Commands, own);
    QFETCH(Commands, others);
    QTemporaryDir folder;
    Operation shown;
    journal::Applier atThisSeat(shown);
    {
        store::Recording recording(folder.path());
        recording.attach(shown);
        const auto batch = [&recording](const auto& change) {
            store::CommandScope command(recording);
            change();
        };
        batch([&] { apply(atThisSeat, before); });
        const shared::Checkpoint checkpoint(shown, atThisSeat);
        batch([&] { apply(atThisSeat, own); });
        batch([&] {
            checkpoint.restore(shown, atThisSeat);
            apply(atThisSeat, others);
            apply(atThisSeat, own);
        });
        QVERIFY(recording.isActive());
    }

    Operation ordered;
    journal::Applier inServerOrder(ordered);
    apply(inServerOrder, before + others + own);
    QCOMPARE(everything(shown, atThisSeat), everything(ordered, inServerOrder));
    // Commands given later still find every order under its id.
    const Given later{"hier:9", SetOrderText{"a:2", "Später"}};
    apply(atThisSeat, {later});
    apply(inServerOrder, {later});
    QCOMPARE(everything(shown, atThisSeat), everything(ordered, inServerOrder));

    std::vector<store::AbandonedRecord> records = store::AbandonedRecord::claimAll(folder.path());
    QCOMPARE(records.size(), std::size_t(1));
    Operation again;
    journal::Applier recorded(again);
    apply(recorded, before + others + own);
    QCOMPARE(tablesOf(records[0].operation()), tablesOf(again));
}

QTEST_GUILESS_MAIN(TestCheckpoint)
#include "tst_checkpoint.moc"
