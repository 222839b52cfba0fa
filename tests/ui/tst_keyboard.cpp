// SPDX-License-Identifier: GPL-3.0-or-later
#include "Captions.h"
#include "FormFixture.h"

#include "journal/Orders.h"

#include <algorithm>
#include <QAccessible>
#include <QMenu>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyle>
#include <QTabBar>

using testing::FormFixture;

using testing::captions;

namespace
{

// Opens the list's popup menu with `key` and picks the entry by its accelerator letter.
void popupCommand(TListView* list, Qt::Key key, Qt::KeyboardModifiers modifiers, char letter)
{
    QTest::keyClick(list, key, modifiers);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY2(menu, "no popup menu opened");
    // The active popup is looked up application-wide, so this comparison also proves that the menu
    // which opened is the list's own menu and not some other popup.
    QCOMPARE(menu, list->popupMenu());
    // The letter goes to the menu itself, which triggers the entry whose accelerator matches it;
    // the callers pass 'i' or 'a' for the moves and the deletion.
    QTest::keyClick(menu, letter);
    // Polls the event loop until the menu has closed, so the caller's next check sees the
    // command's effect and not a menu still open over the list.
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

void clickRow(TListView* list, int row)
{
    // The click lands at the centre of rowRect(row), given as a viewport position, so it selects
    // that row the way a user's click would.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

// The focused control by its name; a page control's tab bar stands for the page control.
QString focusName(const TForm1& form)
{
    // Returns "(none)" rather than failing when nothing has focus, so a broken chain shows up as a
    // readable mismatch in the compared lists.
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return "(none)";
    // A QTabWidget hands its focus to its tab bar, so both tab bars are mapped back to their page
    // controls to keep the expected chains in control names.
    if (focus == form.ui.PageControl1->tabBar())
        return "PageControl1";
    if (focus == form.ui.PageControl2->tabBar())
        return "PageControl2";
    return focus->objectName();
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        // The German default locale is set once before any form exists, so every test below builds
        // its form under it.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void tabOrder_data()
    {
        // Each row gives the page indices to show and the focus names expected after each Tab,
        // starting from lv; every chain ends at "lv", so the same number of Tabs comes back round
        // to the start.
        QTest::addColumn<int>("upperPage");
        QTest::addColumn<int>("lowerPage");
        QTest::addColumn<QStringList>("chain");
        QTest::addRow("Einsatzdaten, Fahrzeuge")
            << 0 << 0 << QStringList{"PageControl1", "eort",  "st",      "dat", "uhr",
                                     "PageControl2", "wache", "einsatz", "lv"};
        QTest::addRow("Einsatzverlauf, Fahrzeuge")
            << 1 << 0 << QStringList{"PageControl1", "er",    "uber",    "typ", "ub",
                                     "PageControl2", "wache", "einsatz", "lv"};
        QTest::addRow("Auftrag, Aufträge")
            << 2 << 1 << QStringList{"PageControl1", "auftr", "PageControl2", "alv", "lv"};
    }

    // The window's order lv, upper pages, lower pages, with each page's controls in their own
    // order, forwards and backwards, and round again.
    void tabOrder()
    {
        QFETCH(int, upperPage);
        QFETCH(int, lowerPage);
        QFETCH(QStringList, chain);
        FormFixture fixture;
        TForm1& form = *fixture.form;
        form.ui.PageControl1->setCurrentIndex(upperPage);
        form.ui.PageControl2->setCurrentIndex(lowerPage);
        // Focus starts on lv, and the loops below always send the key to whatever widget holds
        // focus at that moment, as a real keypress would.
        form.ui.lv->setFocus();
        QTRY_COMPARE(focusName(form), "lv");
        QStringList forwards;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forwards.append(focusName(form));
        }
        QCOMPARE(forwards, chain);
        QStringList backwards;
        // Backwards from lv the names run in reverse, minus the leading "lv". For {PageControl1,
        // auftr, PageControl2, alv, lv}, reversing gives {lv, alv, PageControl2, auftr,
        // PageControl1}; dropping the first and appending lv gives {alv, PageControl2, auftr,
        // PageControl1, lv}.
        QStringList expected = chain;
        std::reverse(expected.begin(), expected.end());
        expected.removeFirst();
        expected.append("lv");
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backwards.append(focusName(form));
        }
        QCOMPARE(backwards, expected);
    }

    // Alt with a button's letter clicks the button of the page that holds the focus; elsewhere
    // the same letter switches pages.
    void pageAccelerators()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        // With the radio log page shown and er focused, Alt+E must click that page's button: one
        // radio log row carries the typed text in column 3, and the upper page does not change.
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        form.ui.er->setFocus();
        testing::typeText(form.ui.er, "Lage unverändert");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
        QCOMPARE(form.operation().radioLog().count(), 1);
        QCOMPARE(form.operation().radioLog().subItem(0, 3), "Lage unverändert");
        QCOMPARE(form.ui.PageControl1->currentWidget(), form.ui.TabSheet2);

        // The same letter on the orders page, with auftr focused, adds one order instead of
        // writing to the radio log.
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet5);
        form.ui.auftr->setFocus();
        testing::typeText(form.ui.auftr, "Absperrung");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
        QCOMPARE(form.operation().orders().count(), 1);
        QCOMPARE(form.operation().orders().subItem(0, 1), "Absperrung");

        // From the radio log the letter switches the upper pages, as before.
        form.ui.lv->setFocus();
        QTest::keyClick(form.ui.lv, Qt::Key_E, Qt::AltModifier);
        const QWidget* page = form.ui.PageControl1->currentWidget();
        // Either upper page is accepted. The unchanged radio log count is what proves that no
        // button was clicked from lv.
        QVERIFY(page == form.ui.TabSheet1 || page == form.ui.TabSheet2);
        QCOMPARE(form.operation().radioLog().count(), 1);
    }

    // F10 opens the menu bar; so does Alt pressed and released alone.
    void menuBarByKeyboard()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        form.ui.lv->setFocus();
        QTest::keyClick(form.ui.lv, Qt::Key_F10);
        // The menu bar activates through the event loop, so the test waits for an active action
        // and then expects the first menu, Datei1.
        QTRY_VERIFY(form.ui.MainMenu1->activeAction() != nullptr);
        QCOMPARE(form.ui.MainMenu1->activeAction(), form.ui.Datei1->menuAction());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Escape may leave a popup open, so any remaining popup is closed before the fixture is
        // torn down.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // Alt pressed and released alone is not sent as a key here; the test only checks that the
        // style enables Alt navigation of the menu bar.
        QVERIFY(qApp->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation));
    }

    // The lower splitter trades space between the radio log and the lower pages only.
    void lowerSplitterKeepsTheUpperPages()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        // Heights are taken before any drag. The upper pages must keep theirs exactly, and the
        // lower pages must end up taller than they started.
        const int upper = form.ui.PageControl1->height();
        const int lower = form.ui.PageControl2->height();
        // Handle index 1 is the handle between the splitter's first two widgets; handle 0 is never
        // shown in a QSplitter.
        QSplitterHandle* handle = form.ui.Splitter1->handle(1);
        const QPoint grip = handle->rect().center();
        // The handle is dragged twice, to form y 200 and then to y 30, and each drag is followed
        // by the same checks.
        for (int y : {200, 30}) {
            // Converts a form y into an offset from the handle's top. For example, with the handle
            // at form y 400, a target of y 200 gives -200, which moves the grip 200 pixels up.
            const int target = y - handle->mapTo(&form, QPoint()).y();
            QTest::mousePress(handle, Qt::LeftButton, {}, grip);
            QTest::mouseMove(handle, grip + QPoint(0, target));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, target));
            QCOMPARE(form.ui.PageControl1->height(), upper);
            // Even at the drag to y 30, lv must keep at least 30 pixels of height.
            QVERIFY(form.ui.lv->height() >= 30);
            // The drag did move the splitter: the lower pages took the room.
            QVERIFY(form.ui.PageControl2->height() > lower);
        }
    }

    // Each field carries the text of the label it stands under.
    void fieldsAreNamedForScreenReaders_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::addRow("eort") << "eort"
                              << "Einsatzort";
        QTest::addRow("st") << "st"
                            << "Einsatzstichwort";
        QTest::addRow("er") << "er"
                            << "Ereignis dokumentieren";
        QTest::addRow("typ") << "typ"
                             << "Typ";
        QTest::addRow("uber") << "uber"
                              << "Über";
        QTest::addRow("auftr") << "auftr"
                               << "Auftrag einfügen";
        QTest::addRow("pri") << "pri"
                             << "Priorität";
        QTest::addRow("wache") << "wache"
                               << "In der Wache";
    }

    void fieldsAreNamedForScreenReaders()
    {
        QFETCH(QString, field);
        QFETCH(QString, name);
        // The form is left hidden, because the accessible name can be read without showing any
        // widget.
        FormFixture fixture(FormFixture::Showing::Hidden);
        // The row's first column is the object name, so a renamed widget fails at this check
        // instead of crashing on a null pointer.
        auto* widget = fixture.form->findChild<QWidget*>(field);
        QVERIFY(widget);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible);
        // The accessible Name is what a screen reader announces; it must equal the text of the
        // label above the field.
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }

    // A moved vehicle leaves no row selected: the same keys again must not move the neighbour
    // and write a radio log row nobody meant.
    void moveLeavesNothingSelected_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Key and modifiers are stored as ints and cast back below; the two rows open the same
        // popup in both ways, with the menu key and with Shift+F10.
        QTest::addRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::addRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void moveLeavesNothingSelected()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        FormFixture fixture;
        TForm1& form = *fixture.form;
        form.operation().station().appendCaptions({"Florian 1", "Florian 2", "Florian 3"});
        TListView* wache = form.ui.wache;
        TListView* einsatz = form.ui.einsatz;

        clickRow(wache, 0);
        QCOMPARE(wache->selectedRow(), 0);
        // Popup entry 'i' moves the selected station vehicle into deployment, and afterwards no
        // station row may stay selected.
        popupCommand(wache, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'i');
        QCOMPARE(captions(form.operation().deployed()), QStringList{"Florian 1"});
        QCOMPARE(wache->selectedRow(), -1);
        // The same keys again, with nothing selected, must change nothing: the station still holds
        // Florian 2 and 3, and the radio log still has just the one row from the first move.
        popupCommand(wache, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'i');
        QCOMPARE(captions(form.operation().station()), (QStringList{"Florian 2", "Florian 3"}));
        QCOMPARE(form.operation().radioLog().count(), 1);

        // Back again through the other list, which then selects nothing either.
        einsatz->setFocus();
        clickRow(einsatz, 0);
        // Entry 'a' in the deployed list moves the vehicle back. Neither list keeps a selection,
        // and a second press adds no radio log row, so the log ends at 2.
        popupCommand(einsatz, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'a');
        QCOMPARE(einsatz->selectedRow(), -1);
        QCOMPARE(wache->selectedRow(), -1);
        popupCommand(einsatz, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'a');
        QCOMPARE(form.operation().radioLog().count(), 2);
        // All three vehicles are back in the station in this order.
        QCOMPARE(captions(form.operation().station()),
                 (QStringList{"Florian 1", "Florian 2", "Florian 3"}));
    }

    void deletedOrderLeavesNothingSelected()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        // The lower page that holds alv is shown first, so its popup can open.
        form.ui.PageControl2->setCurrentWidget(form.ui.TabSheet4);
        for (const char* text : {"Absperrung", "Wasserversorgung", "Ablösung"})
            journal::appendOrderRow(form.operation().orders(), "14:00:00", "Hoch", text);
        TListView* alv = form.ui.alv;
        clickRow(alv, 0);
        // Entry 'a' removes the first order, Absperrung. The second press, with nothing selected,
        // must leave two orders, with Wasserversorgung first.
        popupCommand(alv, Qt::Key_Menu, Qt::NoModifier, 'a');
        QCOMPARE(alv->selectedRow(), -1);
        popupCommand(alv, Qt::Key_Menu, Qt::NoModifier, 'a');
        QCOMPARE(form.operation().orders().count(), 2);
        QCOMPARE(form.operation().orders().subItem(0, 1), "Wasserversorgung");
    }

    // A right click below the last row clears the selection, as a left click there does.
    void rightClickOnEmptySpaceClearsSelection()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        form.operation().station().appendCaptions({"Florian 1", "Florian 2"});
        TListView* wache = form.ui.wache;
        clickRow(wache, 1);
        QCOMPARE(wache->selectedRow(), 1);
        // The point lies three row heights below the centre of row 1, which is past the last of
        // the two rows.
        const QPoint below = wache->rowRect(1).center() + QPoint(0, 3 * wache->rowHeight());
        QTest::mouseClick(wache->viewport(), Qt::RightButton, {}, below);
        // The right click may open a popup; it is closed so that the later popupCommand starts
        // with no menu open.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QCOMPARE(wache->selectedRow(), -1);
        // With the selection cleared, the move command must deploy nothing.
        popupCommand(wache, Qt::Key_Menu, Qt::NoModifier, 'i');
        QCOMPARE(form.operation().deployed().count(), 0);
    }
};

// QTEST_MAIN builds the application object and runs each private slot in turn, with the _data
// slots feeding rows to their tests.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
