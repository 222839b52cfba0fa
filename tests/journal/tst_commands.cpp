// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Orders.h"
#include "journal/RadioLog.h"
#include "journal/VehicleBoard.h"

#include <QTest>

using journal::JournalTable;

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        log = std::make_unique<JournalTable>();
        orders = std::make_unique<JournalTable>();
        station = std::make_unique<JournalTable>();
        deployed = std::make_unique<JournalTable>();
        station->setSorted(true);
        deployed->setSorted(true);
    }

    void radioMessage()
    {
        QVERIFY(!journal::enterRadioMessage(*log, *orders, {"", "Spruch", "2m", true}));
        QCOMPARE(log->count(), 0);
        QCOMPARE(orders->count(), 0);

        QVERIFY(journal::enterRadioMessage(*log, *orders, {"Lage unklar", "", "", false}));
        QVERIFY(
            journal::enterRadioMessage(*log, *orders, {"Nachforderung RTW", "Spruch", "2m", true}));
        QCOMPARE(log->count(), 2);
        QCOMPARE(log->caption(1), "2");
        const QStringList second = log->row(1).subItems;
        QCOMPARE(second.size(), 4);
        QCOMPARE(second.mid(1), (QStringList{"Spruch", "2m", "Nachforderung RTW"}));
        QCOMPARE(log->row(0).subItems.mid(1), (QStringList{"", "", "Lage unklar"}));

        QCOMPARE(orders->count(), 1);
        QCOMPARE(orders->row(0).subItems, (QStringList{"-", "Nachforderung RTW"}));
        QCOMPARE(orders->caption(0).size(), second.first().size());
    }

    void runningNumbersHaveNoGaps()
    {
        for (int i = 0; i < 250; ++i)
            journal::appendRadioLogRow(*log, "12:00:00", "Doku", "-", "x");
        for (int i = 0; i < log->count(); ++i)
            QCOMPARE(log->caption(i), QString::number(i + 1));
    }

    void vehicleMoves()
    {
        for (const char* callSign : {"Florian 3/83-1", "Florian 3/44-1", "Florian 3/11-1"})
            journal::addVehicle(*station, callSign);
        QCOMPARE(station->caption(0), "Florian 3/11-1");

        journal::deployVehicle(*station, *deployed, *log, 1);
        QCOMPARE(station->count(), 2);
        QCOMPARE(deployed->caption(0), "Florian 3/44-1");
        journal::returnVehicle(*deployed, *station, *log, 0);
        QCOMPARE(deployed->count(), 0);
        QCOMPARE(station->caption(1), "Florian 3/44-1");

        QCOMPARE(log->count(), 2);
        QCOMPARE(log->caption(0), "1");
        QCOMPARE(log->caption(1), "2");
        QCOMPARE(log->row(0).subItems.mid(1),
                 (QStringList{"Doku", "-", "Florian 3/44-1 dem Einsatz zugeteilt"}));
        QCOMPARE(log->row(1).subItems.mid(1),
                 (QStringList{"Doku", "-", "Florian 3/44-1 aus dem Einsatz enfernt"}));
    }

    void vehicleWithoutCallSign()
    {
        journal::addVehicle(*station, "Florian 1");
        journal::addVehicle(*station, "");
        QCOMPARE(station->caption(0), "");
        journal::deployVehicle(*station, *deployed, *log, 0);
        QCOMPARE(log->row(0).subItems.at(3), " dem Einsatz zugeteilt");
    }

    void orders_()
    {
        journal::enterOrder(*orders, "Hoch", "");
        QCOMPARE(orders->row(0).subItems, (QStringList{"Hoch", ""}));
    }

private:
    std::unique_ptr<JournalTable> log, orders, station, deployed;
};

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
