#include "FormFixture.h"

#include "journal/Orders.h"

#include <QMenu>

using testing::FormFixture;

namespace
{

QStringList captions(const journal::JournalTable& table)
{
    QStringList result;
    for (int i = 0; i < table.count(); ++i)
        result.append(table.caption(i));
    return result;
}

// Opens the list's popup menu with `key` and picks the entry by its accelerator letter.
void popupCommand(TListView* list, Qt::Key key, Qt::KeyboardModifiers modifiers, char letter)
{
    QTest::keyClick(list, key, modifiers);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY2(menu, "no popup menu opened");
    QCOMPARE(menu, list->popupMenu());
    QTest::keyClick(menu, letter);
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

void clickRow(TListView* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // A moved vehicle leaves no row selected: the same keys again must not move the neighbour
    // and write a radio log row nobody meant.
    void moveLeavesNothingSelected_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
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
        popupCommand(wache, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'i');
        QCOMPARE(captions(form.operation().deployed()), QStringList{"Florian 1"});
        QCOMPARE(wache->selectedRow(), -1);
        popupCommand(wache, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'i');
        QCOMPARE(captions(form.operation().station()), (QStringList{"Florian 2", "Florian 3"}));
        QCOMPARE(form.operation().radioLog().count(), 1);

        // Back again through the other list, which then selects nothing either.
        einsatz->setFocus();
        clickRow(einsatz, 0);
        popupCommand(einsatz, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'a');
        QCOMPARE(einsatz->selectedRow(), -1);
        QCOMPARE(wache->selectedRow(), -1);
        popupCommand(einsatz, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 'a');
        QCOMPARE(form.operation().radioLog().count(), 2);
        QCOMPARE(captions(form.operation().station()),
                 (QStringList{"Florian 1", "Florian 2", "Florian 3"}));
    }

    void deletedOrderLeavesNothingSelected()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        form.ui.PageControl2->setCurrentWidget(form.ui.TabSheet4);
        for (const char* text : {"Absperrung", "Wasserversorgung", "Ablösung"})
            journal::appendOrderRow(form.operation().orders(), "14:00:00", "Hoch", text);
        TListView* alv = form.ui.alv;
        clickRow(alv, 0);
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
        const QPoint below = wache->rowRect(1).center() + QPoint(0, 3 * wache->rowHeight());
        QTest::mouseClick(wache->viewport(), Qt::RightButton, {}, below);
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QCOMPARE(wache->selectedRow(), -1);
        popupCommand(wache, Qt::Key_Menu, Qt::NoModifier, 'i');
        QCOMPARE(form.operation().deployed().count(), 0);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
