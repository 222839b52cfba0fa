// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormFixture.h"

#include "journal/RadioLog.h"
#include "journal/VehicleBoard.h"
#include "ui/FindBar.h"

#include <algorithm>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

using testing::FormFixture;

namespace
{

// A radio log of `rows` rows, every tenth of them naming one of four vehicles.
void fillLog(TForm1& form, int rows)
{
    auto& log = form.operation().radioLog();
    for (int i = 0; i < rows; ++i) {
        const QString text =
            i % 10 == 3 ? QStringLiteral("Florian %1/44-1 an Leitstelle: Lage").arg(i / 10 % 4)
                        : QStringLiteral("Lagemeldung %1 unverändert").arg(i);
        journal::appendRadioLogRow(log, QStringLiteral("14:%1:00").arg(i % 60, 2, 10, QChar('0')),
                                   "Spruch", "2m", text);
    }
}

QWidget* widgetNamed(TForm1& form, const QString& name)
{
    if (name == "PageControl1")
        return form.ui.PageControl1->tabBar();
    return form.findChild<QWidget*>(name);
}

// Shows the page that holds `widget`, in either page control.
void showPageOf(TForm1& form, QWidget* widget)
{
    for (QTabWidget* pages : {form.ui.PageControl1, form.ui.PageControl2}) {
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->isAncestorOf(widget))
                pages->setCurrentIndex(i);
        }
    }
}

// The window's widgets where the operator sees them.
QRect placeOf(const TForm1& form, const QWidget* widget)
{
    return QRect(widget->mapTo(&form, QPoint()), widget->size());
}

void pressCtrlF()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
}

} // namespace

class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void init()
    {
        fixture = std::make_unique<FormFixture>();
        form = fixture->form.get();
        bar = form->findChild<ui::FindBar*>();
        QVERIFY(bar);
        field = bar->field();
        count = bar->countLabel();
    }
    void cleanup() { fixture.reset(); }

    // Ctrl+F opens the bar from any control of the window, also from those with keys of their
    // own; Esc gives the focus back where it was.
    void opensFromEveryControl_data()
    {
        QTest::addColumn<QString>("control");
        for (const char* name : {"lv", "PageControl1", "eort", "st", "er", "typ", "uber", "ub",
                                 "auftr", "pri", "wache", "einsatz", "alv"})
            QTest::addRow("%s", name) << name;
    }

    void opensFromEveryControl()
    {
        QFETCH(QString, control);
        fillLog(*form, 20);
        QWidget* widget = widgetNamed(*form, control);
        QVERIFY(widget);
        showPageOf(*form, widget);
        widget->setFocus();
        QTRY_VERIFY(widget->hasFocus());
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(!bar->isVisible());

        pressCtrlF();
        QVERIFY(bar->isVisible());
        QVERIFY(field->hasFocus());
        testing::typeText(field, "florian");
        QCOMPARE(count->text(), "1 von 2");
        QCOMPARE(form->ui.lv->selectedRow(), 3);

        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), focus);
        // What was found stays selected.
        QCOMPARE(form->ui.lv->selectedRow(), 3);
    }

    // The bar sits right under the radio log and takes its room from the log alone; closed,
    // everything is where it was.
    void takesItsRoomFromTheLog()
    {
        // The page controls have the heights of the form, however large the window: the log
        // takes the rest, as it did before the bar was placed under it.
        QCOMPARE(form->ui.PageControl1->height(), 97);
        QCOMPARE(form->ui.PageControl2->height(), 131);
        const QRect log = placeOf(*form, form->ui.lv);
        const QRect upper = placeOf(*form, form->ui.PageControl1);
        const QRect lower = placeOf(*form, form->ui.PageControl2);
        form->ui.lv->setFocus();
        pressCtrlF();
        QTRY_COMPARE(placeOf(*form, bar).top(), log.top() + form->ui.lv->height());
        QCOMPARE(placeOf(*form, form->ui.lv).top(), log.top());
        QCOMPARE(placeOf(*form, bar).bottom(), log.bottom());
        QCOMPARE(placeOf(*form, bar).width(), log.width());
        QCOMPARE(placeOf(*form, form->ui.PageControl1), upper);
        QCOMPARE(placeOf(*form, form->ui.PageControl2), lower);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_COMPARE(placeOf(*form, form->ui.lv), log);
        QCOMPARE(placeOf(*form, form->ui.PageControl1), upper);
        QCOMPARE(placeOf(*form, form->ui.PageControl2), lower);
    }

    // Every column is searched, case and umlauts ignored.
    void findsInEveryColumn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("counted");
        QTest::addRow("number") << "27" << 26 << "1 von 1";
        QTest::addRow("time") << "14:05:33" << 1 << "1 von 1";
        QTest::addRow("type") << "NOTRUF" << 2 << "1 von 1";
        QTest::addRow("channel") << "draht" << 3 << "1 von 1";
        QTest::addRow("text") << "WASSERVERSORGUNG" << 4 << "1 von 1";
        QTest::addRow("upper umlaut for lower") << "RÜCKMELDUNG" << 0 << "1 von 1";
        QTest::addRow("lower umlaut for upper") << "überörtlich" << 5 << "1 von 1";
        QTest::addRow("sharp s") << "straße" << 6 << "1 von 1";
        QTest::addRow("none") << "Quellwasser" << -1 << "Keine Treffer";
    }

    void findsInEveryColumn()
    {
        QFETCH(QString, typed);
        QFETCH(int, row);
        QFETCH(QString, counted);
        auto& log = form->operation().radioLog();
        journal::appendRadioLogRow(log, "14:00:00", "Rückmeldung", "2m", "Von Florian 1: vor Ort");
        journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m", "Lage unklar");
        journal::appendRadioLogRow(log, "14:06:00", "Notruf", "4m", "Person im Wasser");
        journal::appendRadioLogRow(log, "14:07:00", "Spruch", "Draht", "Leitung steht");
        journal::appendRadioLogRow(log, "14:08:00", "Spruch", "2m", "Wasserversorgung steht");
        journal::appendRadioLogRow(log, "14:09:00", "Spruch", "2m", "ÜBERÖRTLICHE Hilfe");
        journal::appendRadioLogRow(log, "14:10:00", "Spruch", "2m",
                                   "STRASSE frei, Straße gesperrt");
        for (int i = 7; i < 30; ++i)
            journal::appendRadioLogRow(log, "15:00:00", "Spruch", "2m", "nichts");
        form->ui.lv->setFocus();
        pressCtrlF();
        testing::typeText(field, typed);
        QCOMPARE(field->text(), typed);
        QCOMPARE(count->text(), counted);
        QCOMPARE(form->ui.lv->selectedRow(), row);
    }

    // Enter and F3 go on, with Shift back, round at both ends; the match comes into view.
    void goesRoundTheMatches_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("counted");
        const int shift = int(Qt::ShiftModifier);
        const int enter = Qt::Key_Return, f3 = Qt::Key_F3;
        // "Florian 2/" is in rows 23, 63, 103, 143 and 183.
        QTest::addRow("Enter on and round") << QList<int>{enter, enter, enter, enter, enter}
                                            << QList<int>{63, 103, 143, 183, 23} << "1 von 5";
        QTest::addRow("Shift+Enter back round")
            << QList<int>{shift | enter, shift | enter} << QList<int>{183, 143} << "4 von 5";
        QTest::addRow("F3 and Shift+F3") << QList<int>{f3, f3, shift | f3, shift | f3, shift | f3}
                                         << QList<int>{63, 103, 63, 23, 183} << "5 von 5";
        QTest::addRow("keypad Enter") << QList<int>{Qt::Key_Enter} << QList<int>{63} << "2 von 5";
    }

    void goesRoundTheMatches()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, rows);
        QFETCH(QString, counted);
        fillLog(*form, 200);
        form->ui.lv->setFocus();
        pressCtrlF();
        testing::typeText(field, "Florian 2/");
        QCOMPARE(count->text(), "1 von 5");
        QCOMPARE(form->ui.lv->selectedRow(), 23);
        QList<int> visited;
        for (int key : keys) {
            const auto modifiers = Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask);
            QTest::keyClick(field, Qt::Key(key & ~Qt::KeyboardModifierMask), modifiers);
            const int row = form->ui.lv->selectedRow();
            visited.append(row);
            const QRect band = form->ui.lv->rowRect(row);
            QVERIFY2(band.top() >= 0 && band.bottom() < form->ui.lv->viewport()->height(),
                     "the match is out of sight");
            QCOMPARE(form->ui.lv->selectionModel()->selectedRows().size(), 1);
        }
        QCOMPARE(visited, rows);
        QCOMPARE(count->text(), counted);
        QVERIFY(field->hasFocus());
    }

    // Typing goes on from the match found last, or from the row the operator chose.
    void typingGoesOnFromTheSelectedRow()
    {
        fillLog(*form, 200);
        form->ui.lv->setFocus();
        form->ui.lv->selectRow(100);
        pressCtrlF();
        testing::typeText(field, "Florian");
        QCOMPARE(form->ui.lv->selectedRow(), 103);
        QCOMPARE(count->text(), "11 von 20");
        testing::typeText(field, " 3");
        QCOMPARE(form->ui.lv->selectedRow(), 113);
        QCOMPARE(count->text(), "3 von 5");
        // Emptied, the field finds nothing and leaves the selection be.
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), QString());
        QCOMPARE(count->text(), QString());
        QCOMPARE(form->ui.lv->selectedRow(), 113);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_F3);
        QCOMPARE(form->ui.lv->selectedRow(), 113);
        QVERIFY(bar->isVisible());
    }

    // With a vehicle chosen in either vehicle list, Ctrl+F shows its history at once.
    void vehicleHistory_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addRow("In der Wache") << "wache";
        QTest::addRow("Im Einsatz") << "einsatz";
    }

    void vehicleHistory()
    {
        QFETCH(QString, list);
        fillLog(*form, 200);
        auto* vehicles = form->findChild<TListView*>(list);
        for (const char* callSign : {"Florian 0/44-1", "Florian 1/44-1", "Florian 2/44-1"})
            journal::addVehicle(vehicles->table(), callSign);
        // Whatever was sought before, and wherever the log was.
        form->ui.lv->setFocus();
        pressCtrlF();
        testing::typeText(field, "Lagemeldung");
        form->ui.lv->selectRow(150);
        QTest::mouseClick(vehicles->viewport(), Qt::LeftButton, {}, vehicles->rowRect(1).center());
        QCOMPARE(vehicles->selectedRow(), 1);
        QVERIFY(vehicles->hasFocus());
        pressCtrlF();
        QCOMPARE(field->text(), "Florian 1/44-1");
        QCOMPARE(field->selectedText(), "Florian 1/44-1");
        QCOMPARE(count->text(), "1 von 5");
        QCOMPARE(form->ui.lv->selectedRow(), 13);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(form->ui.lv->selectedRow(), 53);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(vehicles->hasFocus());
    }

    // Without a chosen vehicle, or from another control, Ctrl+F leaves the field's text be.
    void noVehicleNoHistory()
    {
        fillLog(*form, 20);
        journal::addVehicle(form->ui.einsatz->table(), "Florian 1/44-1");
        form->ui.einsatz->setFocus();
        pressCtrlF();
        QCOMPARE(field->text(), QString());
        QTest::keyClick(field, Qt::Key_Escape);
        form->ui.einsatz->selectRow(0);
        form->ui.lv->setFocus();
        pressCtrlF();
        QCOMPARE(field->text(), QString());
    }

    // Ctrl+F in the open bar selects the field's text; from elsewhere it comes back to the
    // field, and Esc then goes back to that other place.
    void ctrlFAgain()
    {
        fillLog(*form, 20);
        form->ui.lv->setFocus();
        pressCtrlF();
        testing::typeText(field, "Lage");
        field->deselect();
        pressCtrlF();
        QCOMPARE(field->selectedText(), "Lage");
        form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet2);
        form->ui.er->setFocus();
        QTRY_VERIFY(form->ui.er->hasFocus());
        pressCtrlF();
        QVERIFY(field->hasFocus());
        QCOMPARE(field->selectedText(), "Lage");
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(form->ui.er->hasFocus());
    }

    // Rows that come while the bar is open are counted at once: entered at this desk, or
    // applied to the log from another seat.
    void countsRowsThatArrive()
    {
        fillLog(*form, 20);
        form->ui.lv->setFocus();
        pressCtrlF();
        testing::typeText(field, "drehleiter");
        QCOMPARE(count->text(), "Keine Treffer");
        const int placed = form->ui.lv->selectedRow();

        form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet2);
        form->ui.er->setFocus();
        QTRY_VERIFY(form->ui.er->hasFocus());
        testing::typeText(form->ui.er, "Drehleiter in Stellung");
        QTest::keyClick(form->ui.er, Qt::Key_Return);
        testing::typeText(form->ui.typ, "Spruch");
        QTest::keyClick(form->ui.typ, Qt::Key_Return);
        testing::typeText(form->ui.uber, "2m");
        QTest::keyClick(form->ui.uber, Qt::Key_Return);
        QCOMPARE(form->operation().radioLog().count(), 21);
        QTRY_COMPARE(count->text(), "1 von 1");

        journal::appendRadioLogRow(form->operation().radioLog(), "15:00:00", "Spruch", "4m",
                                   "DLK: Drehleiter zurück");
        QTRY_COMPARE(count->text(), "1 von 2");
        QVERIFY(bar->isVisible());
        QVERIFY(form->ui.uber->hasFocus());
        // Counted, not jumped to: the operator's place in the log stays.
        QCOMPARE(form->ui.lv->selectedRow(), placed);
        QTest::keyClick(form->ui.uber, Qt::Key_F3);
        QCOMPARE(form->ui.lv->selectedRow(), 20);
        QTest::keyClick(form->ui.uber, Qt::Key_F3);
        QCOMPARE(form->ui.lv->selectedRow(), 21);
        QCOMPARE(count->text(), "2 von 2");
    }

    // Closed and opened again, the bar finds the text left in the field with the rows that came
    // while it was closed, and shows nothing of them while closed.
    void reopensWithWhatCameMeanwhile()
    {
        fillLog(*form, 20);
        form->ui.lv->setFocus();
        pressCtrlF();
        testing::typeText(field, "florian 1");
        QCOMPARE(count->text(), "1 von 1");
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        auto& log = form->operation().radioLog();
        journal::appendRadioLogRow(log, "15:00:00", "Spruch", "4m", "FLORIAN 1/44-1 vor Ort");
        journal::appendRadioLogRow(log, "15:01:00", "Spruch", "4m", "Lage unverändert");
        QApplication::processEvents();
        QCOMPARE(count->text(), QString());
        form->ui.lv->selectRow(14);
        pressCtrlF();
        QVERIFY(field->hasFocus());
        QCOMPARE(field->selectedText(), "florian 1");
        QCOMPARE(form->ui.lv->selectedRow(), 20);
        QCOMPARE(count->text(), "2 von 2");
    }

    // Closed, the bar takes no key: F3 and Esc in the entry change nothing, and the entry's
    // Enter chain logs as before.
    void closedTakesNoKey()
    {
        fillLog(*form, 20);
        form->ui.lv->setFocus();
        pressCtrlF();
        testing::typeText(field, "Florian");
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(form->ui.lv->selectedRow(), 3);
        form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet2);
        form->ui.er->setFocus();
        QTRY_VERIFY(form->ui.er->hasFocus());
        testing::typeText(form->ui.er, "Florian 9 frei");
        QTest::keyClick(form->ui.er, Qt::Key_F3);
        QTest::keyClick(form->ui.er, Qt::Key_Escape);
        QTest::keyClick(form->ui.er, Qt::Key_Return);
        QTest::keyClick(form->ui.typ, Qt::Key_F3, Qt::ShiftModifier);
        QTest::keyClick(form->ui.typ, Qt::Key_Return);
        QTest::keyClick(form->ui.uber, Qt::Key_Return);
        QCOMPARE(form->operation().radioLog().count(), 21);
        QCOMPARE(form->operation().radioLog().subItem(20, 3), "Florian 9 frei");
        QCOMPARE(form->ui.lv->selectedRow(), 3);
        QVERIFY(!bar->isVisible());
        QVERIFY(form->ui.uber->hasFocus());
    }

    // Open, the field stands between the last control of the window and the log.
    void tabOrder()
    {
        form->ui.lv->setFocus();
        pressCtrlF();
        QTest::keyClick(field, Qt::Key_Tab);
        QVERIFY(form->ui.lv->hasFocus());
        QTest::keyClick(form->ui.lv, Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(field->hasFocus());
    }

    void namedForScreenReaders()
    {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), "Suchen");
        const auto labels = bar->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* l) { return l->text() == "Suchen:"; }));
    }

    // The count is the field's description, so that a screen reader tells it with the field.
    void countDescribesTheField()
    {
        fillLog(*form, 200);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        pressCtrlF();
        testing::typeText(field, "Florian 2/");
        QCOMPARE(count->text(), "1 von 5");
        QCOMPARE(accessible->text(QAccessible::Description), "1 von 5");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(accessible->text(QAccessible::Description), "2 von 5");
        testing::typeText(field, "x");
        QCOMPARE(accessible->text(QAccessible::Description), "Keine Treffer");
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(accessible->text(QAccessible::Description), QString());
    }

private:
    std::unique_ptr<FormFixture> fixture;
    TForm1* form = nullptr;
    ui::FindBar* bar = nullptr;
    QLineEdit* field = nullptr;
    QLabel* count = nullptr;
};

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
