// SPDX-License-Identifier: GPL-3.0-or-later
#include "Captions.h"
#include "journal/RadioLog.h"
#include "platform/TListView.h"

#include <memory>
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>

using testing::captions;

namespace
{

// Events reach assistive technology only while the platform's bridge to it is active: on X11
// with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and an AT-SPI bus (dbus-run-session), not offscreen.
constexpr const char* kNoBridge = "needs QT_LINUX_ACCESSIBILITY_ALWAYS_ON and an AT-SPI bus";

// Header captions of the unsorted window, in column order; screenReadersSeeATable compares the
// accessible column headers against this list, so a changed caption or order shows up there.
const QStringList kColumns{"Lfd. Nr.", "Uhrzeit", "Typ", "Über", "Text"};

// Appends `count` rows; each caption is the row count just after its append, so a table that held
// n rows gets captions n+1 onwards. With an empty table, 3 rows get captions "1", "2", "3", and
// row i always carries caption i+1, which clicksHitTheRowUnderTheMouse relies on.
void addRows(journal::JournalTable& table, int count)
{
    for (int i = 0; i < count; ++i) {
        const int row = table.append();
        const int number = table.count();
        table.setCaption(row, QString::number(number));
        // Four sub-items fill the four columns after the caption, and the text column repeats the
        // caption's number, e.g. "Text 4" for caption "4", which
        // screenReadersFollowAppendsAndRemovals checks.
        for (const QString& item : {QStringLiteral("12:00:00"), QStringLiteral("Spruch"),
                                    QStringLiteral("2m"), QStringLiteral("Text %1").arg(number)})
            table.addSubItem(row, item);
    }
}

// An edit above the list, so that the list can be reached by Tab as in the window.
struct Window {
    // Declared before the two pointers so that it is constructed before they are initialised with
    // it as parent; edit and list are its children and are deleted with it.
    QWidget widget;
    QLineEdit* edit;
    TListView* list;

    // A sorted window gets one column and no rows, whatever `rows` says; an unsorted one gets the
    // five columns of kColumns and `rows` rows from addRows.
    explicit Window(int rows, bool sorted = false)
        : edit(new QLineEdit(&widget)), list(new TListView(&widget))
    {
        auto* layout = new QVBoxLayout(&widget);
        layout->addWidget(edit);
        layout->addWidget(list);
        list->setColumns(sorted ? QStringList{"In der Wache"} : kColumns);
        // Comma-separated pixel widths, one per column; the unsorted columns start at x 0, 50,
        // 110, 180 and 230.
        list->setColumnWidths(sorted ? "300" : "50,60,70,50,700");
        list->setSorted(sorted);
        if (!sorted)
            addRows(list->table(), rows);
        // This size fixes how many rows fit, and with it fullRows and the page-key expectations.
        widget.resize(400, 240);
        widget.show();
        // The window has to become active for ready() to succeed and for key clicks to reach the
        // focused widget.
        widget.activateWindow();
    }

    // False when the window does not become active within qWaitForWindowActive's timeout; each
    // test checks it before sending keys or clicks that need the window shown.
    bool ready() { return QTest::qWaitForWindowActive(&widget); }
    QWidget* viewport() const { return list->viewport(); }
    QScrollBar* scroll() const { return list->verticalScrollBar(); }
    // Whole rows only, by integer division: a 200 px viewport with 18 px rows gives 11, and a part
    // row at the bottom is not counted.
    int fullRows() const { return viewport()->height() / list->rowHeight(); }
    // The default x of 20 lies inside the first column, which is 50 px wide in the unsorted
    // window.
    QPoint rowPoint(int row, int x = 20) const
    {
        return QPoint(x, list->rowRect(row).center().y());
    }
    // A row cut off at the top or bottom edge counts as not shown.
    bool rowShown(int row) const
    {
        const QRect band = list->rowRect(row);
        return band.top() >= 0 && band.bottom() < viewport()->height();
    }
    // Focus arrives by Tab from the edit, as a person reaches the list, not by setFocus on the
    // list; tabShowsTheCurrentRow depends on that difference.
    void tabIntoList()
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Tab);
    }
};

// Closes the popup a failed check left open.
struct PopupGuard {
    // Runs also when a failed check returns from the test early, so a menu left open does not take
    // the input of the following tests.
    ~PopupGuard()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
};

// Collects the events sent to assistive technology while it lives, as "Focus 10" (the child)
// or "RowsInserted 3" (the first row).
struct AccessibilityRecorder {
    // Static because QAccessible::UpdateHandler is a plain function pointer: the handler lambda
    // cannot capture, so it reaches the recorder through these; only one recorder may live at a
    // time.
    static inline QStringList* events = nullptr;
    static inline const QObject* watched = nullptr;
    QStringList seen;
    // The handler that was installed before, put back by the destructor.
    QAccessible::UpdateHandler previous;

    explicit AccessibilityRecorder(const QObject* object)
    {
        events = &seen;
        watched = object;
        // Events for any object other than `watched` are dropped, so other widgets in the window
        // do not fill the list.
        previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->object() != watched)
                return;
            if (event->type() == QAccessible::TableModelChanged) {
                auto* change = static_cast<QAccessibleTableModelChangeEvent*>(event);
                // Indexed by modelChangeType(), so the order follows Qt's
                // QAccessibleTableModelChangeEvent::ModelChangeType enumeration.
                static const char* const names[] = {"ModelReset",   "DataChanged",
                                                    "RowsInserted", "ColumnsInserted",
                                                    "RowsRemoved",  "ColumnsRemoved"};
                events->append(
                    QString("%1 %2").arg(names[change->modelChangeType()]).arg(change->firstRow()));
            } else if (event->type() == QAccessible::Focus) {
                // For the table, child indexes count the header row first: cell (row, column) is
                // child (row + 1) * columns + column.
                events->append(QString("Focus %1").arg(event->child()));
            } else if (event->type() == QAccessible::Selection) {
                events->append(QString("Selection %1").arg(event->child()));
            }
        });
        // Accessibility is switched on so that the view builds its interfaces and sends updates at
        // all.
        QAccessible::setActive(true);
    }
    // Undoes the constructor in reverse, so a test that skips or fails still leaves the previous
    // handler installed and the statics cleared.
    ~AccessibilityRecorder()
    {
        QAccessible::installUpdateHandler(previous);
        QAccessible::setActive(false);
        events = nullptr;
        watched = nullptr;
    }
    // A copy would restore the handler and clear the statics a second time when it is destroyed.
    AccessibilityRecorder(const AccessibilityRecorder&) = delete;
    AccessibilityRecorder& operator=(const AccessibilityRecorder&) = delete;
};

// Paints what the view asked to repaint, as between two key presses of a person.
void paintPending()
{
    // Posted events first, so updates the view queued are delivered, then the event loop runs the
    // paints they caused.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// What the window shows of `widget` on screen.
QImage shownOf(QWidget* widget)
{
    QWidget* window = widget->window();
    // grabWindow returns what the windowing system shows; QWidget::grab would render the widget
    // anew and hide a region that was never repainted.
    const QImage whole = window->screen()->grabWindow(window->winId()).toImage();
    // Cut to the widget's rectangle in window coordinates.
    return whole.copy(QRect(widget->mapTo(window, QPoint()), widget->size()));
}

// Counts the events of one type that reach `object`.
struct EventCounter : QObject {
    EventCounter(QObject* object, QEvent::Type type) : type(type)
    {
        // The counter sees every event of the object before the object does.
        object->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 0 or 1; returning false lets the event through unchanged.
        count += event->type() == type;
        return false;
    }
    const QEvent::Type type;
    int count = 0;
};

// A right click as the platform delivers it: the press, then the context menu event.
void rightClick(QWidget* viewport, QPoint at)
{
    // QTest's mouse functions send no QContextMenuEvent, so it is sent by hand between press and
    // release.
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
}

QAccessibleTableInterface* tableOf(QWidget* widget)
{
    // Null when the widget has no accessible interface or it is not a table; callers check the
    // result.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->tableInterface() : nullptr;
}

} // namespace

// Each test builds its own Window, so the rows, scroll position, focus and menus of one test do
// not leak into the next.
class TestListView : public QObject
{
    Q_OBJECT

private slots:
    void clicksHitTheRowUnderTheMouse_data()
    {
        // Scroll offset in whole rows plus pixels, and which row, counted from the top of the
        // viewport, gets clicked.
        QTest::addColumn<int>("scrolledRows");
        QTest::addColumn<int>("scrolledPixels");
        QTest::addColumn<int>("visibleRow");
        QTest::addRow("top, first row") << 0 << 0 << 0;
        QTest::addRow("top, third row") << 0 << 0 << 2;
        QTest::addRow("scrolled by rows") << 20 << 0 << 3;
        // Seven pixels past a row boundary, so the rows shown are cut and a click by shown
        // position would hit the wrong row.
        QTest::addRow("scrolled by part of a row") << 20 << 7 << 1;
        // 1000 rows is past the end of 200, so the offset clamps to the scroll bar's maximum.
        QTest::addRow("at the bottom") << 1000 << 0 << 4;
    }

    void clicksHitTheRowUnderTheMouse()
    {
        QFETCH(int, scrolledRows);
        QFETCH(int, scrolledPixels);
        QFETCH(int, visibleRow);
        Window w(200);
        QVERIFY(w.ready());
        const int height = w.list->rowHeight();
        w.scroll()->setValue(scrolledRows * height + scrolledPixels);
        // Read back, because setValue clamps to the range; the "at the bottom" case depends on
        // this.
        const int offset = w.scroll()->value();
        // The middle of the row shown as `visibleRow` counted from the top of the list.
        const int y = visibleRow * height + height / 2;
        // With 20 px rows, 20 rows and 7 pixels scrolled give offset 407; visible row 1 is clicked
        // at y 30, which is row (30 + 407) / 20 = 21.
        const int expected = (y + offset) / height;
        QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(30, y));
        QCOMPARE(w.list->selectedRow(), expected);
        // The caption proves the selected row index is the data row as well, since addRows
        // captions row i as i + 1.
        QCOMPARE(w.list->table().caption(expected), QString::number(expected + 1));
        // A click must not scroll the list, even onto a row that is partly cut off.
        QCOMPARE(w.scroll()->value(), offset);
    }

    void keysMoveTheSelection_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QKeyCombination>("key");
        // The row selected afterwards: rows + pages * the rows that fit the list.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        // The last row index of the hundred rows that the test's window gets.
        const int last = 99;
        QTest::addRow("Down") << 10 << QKeyCombination(Qt::Key_Down) << 11 << 0;
        QTest::addRow("Up") << 10 << QKeyCombination(Qt::Key_Up) << 9 << 0;
        QTest::addRow("Up at the top stays") << 0 << QKeyCombination(Qt::Key_Up) << 0 << 0;
        QTest::addRow("Down at the end stays")
            << last << QKeyCombination(Qt::Key_Down) << last << 0;
        QTest::addRow("Home") << 50 << QKeyCombination(Qt::Key_Home) << 0 << 0;
        QTest::addRow("End") << 5 << QKeyCombination(Qt::Key_End) << last << 0;
        // PageDown from 10 expects 10 + fullRows, PageUp from 60 expects 60 - fullRows: with 11
        // rows in view, 21 and 49.
        QTest::addRow("PageDown") << 10 << QKeyCombination(Qt::Key_PageDown) << 10 << 1;
        QTest::addRow("PageUp") << 60 << QKeyCombination(Qt::Key_PageUp) << 60 << -1;
        // Near the ends a page step stops at the first or last row instead of going past it.
        QTest::addRow("PageUp near the top") << 2 << QKeyCombination(Qt::Key_PageUp) << 0 << 0;
        QTest::addRow("PageDown near the end")
            << last - 2 << QKeyCombination(Qt::Key_PageDown) << last << 0;
    }

    void keysMoveTheSelection()
    {
        QFETCH(int, start);
        QFETCH(QKeyCombination, key);
        QFETCH(int, rows);
        QFETCH(int, pages);
        Window w(100);
        QVERIFY(w.ready());
        w.list->setFocus();
        w.list->selectRow(start);
        QTest::keyClick(w.list, key.key(), key.keyboardModifiers());
        const int expected = rows + pages * w.fullRows();
        QCOMPARE(w.list->selectedRow(), expected);
        QCOMPARE(w.list->currentIndex().row(), expected);
        // The key also scrolls the new selection fully into view.
        QVERIFY(w.rowShown(expected));
    }

    void removingTheLastRowsShrinksTheScrollRange_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("removed");
        QTest::addRow("one of many") << 60 << 1;
        QTest::addRow("several") << 60 << 10;
        QTest::addRow("down to what fits") << 40 << 30;
        QTest::addRow("all") << 40 << 40;
    }

    void removingTheLastRowsShrinksTheScrollRange()
    {
        QFETCH(int, rows);
        QFETCH(int, removed);
        Window w(rows);
        QVERIFY(w.ready());
        // Scrolled to the bottom with the last row selected, so every case removes the selected
        // row and must pull the offset back.
        w.scroll()->setValue(w.scroll()->maximum());
        w.list->selectRow(rows - 1);
        for (int i = 0; i < removed; ++i)
            w.list->table().remove(w.list->table().count() - 1);
        const int left = rows - removed;
        // The range left: with 30 rows of 20 px in a 200 px viewport, 30 * 20 - 200 = 400; when
        // the rows fit or none are left it is 0. QTRY allows for a range updated after the event
        // loop runs.
        const int range = std::max(0, left * w.list->rowHeight() - w.viewport()->height());
        QTRY_COMPARE(w.scroll()->maximum(), range);
        QVERIFY(w.scroll()->value() <= range);
        // Every case removes row rows - 1, the selected one, so nothing may stay selected.
        QCOMPARE(w.list->selectedRow(), -1);
        // The last remaining row must be in view after the range shrank.
        if (left > 0)
            QVERIFY(w.rowShown(left - 1));
    }

    void appendingNeitherSelectsNorScrolls_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("scrolledTo");
        QTest::addRow("nothing selected, at the top") << -1 << 0;
        QTest::addRow("a row selected, scrolled") << 12 << 8;
        // Row 1000 is past the end, so the offset clamps to the bottom.
        QTest::addRow("the last row selected, at the bottom") << 29 << 1000;
    }

    void appendingNeitherSelectsNorScrolls()
    {
        QFETCH(int, selected);
        QFETCH(int, scrolledTo);
        Window w(30);
        QVERIFY(w.ready());
        w.list->setFocus();
        if (selected >= 0)
            w.list->selectRow(selected);
        w.scroll()->setValue(scrolledTo * w.list->rowHeight());
        const int offset = w.scroll()->value();
        // Appends must leave the current index where it was, not only the selection.
        const QModelIndex current = w.list->currentIndex();
        addRows(w.list->table(), 25);
        QCOMPARE(w.list->selectedRow(), selected);
        QCOMPARE(w.list->currentIndex(), current);
        QCOMPARE(w.scroll()->value(), offset);
        // 30 rows plus the 25 appended make 55 rows of content height.
        QCOMPARE(w.scroll()->maximum(), 55 * w.list->rowHeight() - w.viewport()->height());
    }

    // A long run of appends between two passes of the event loop (a bulk load, a rebuild) must
    // not leave an event per row behind; the scroll bar still appears once the rows need it.
    void appendsLeaveNoBacklog()
    {
        // Two rows fit without a scroll bar, so its appearance is caused by the appends.
        Window w(2);
        QVERIFY(w.ready());
        QTRY_VERIFY(!w.scroll()->isVisible());
        // Counts queued meta-calls delivered to the list; a deferred update per append would give
        // about 5000.
        EventCounter calls(w.list, QEvent::MetaCall);
        addRows(w.list->table(), 5000);
        QCoreApplication::processEvents();
        QVERIFY2(calls.count < 10, qPrintable(QString::number(calls.count)));
        QTRY_VERIFY(w.scroll()->isVisible());
        // 5002 is the two rows from the start plus the 5000 appended.
        QCOMPARE(w.scroll()->maximum(), 5002 * w.list->rowHeight() - w.viewport()->height());
    }

    void modelStaysConsistentThroughTheView()
    {
        // Sorted and empty, so every append is sorted into place while the tester watches the
        // model.
        Window w(0, true);
        journal::JournalTable& table = w.list->table();
        // The tester reports model signals that break the model rules as QtTest failures.
        QAbstractItemModelTester tester(w.list->model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // An empty call sign and a duplicate are included; the sort puts the empty one first and
        // keeps both duplicates, as the comparison below shows.
        for (const char* callSign : {"Florian 3", "Florian 1", "Florian 2", "", "Florian 1"}) {
            const int row = table.append();
            table.setCaption(row, callSign);
        }
        QCOMPARE(captions(table),
                 (QStringList{"", "Florian 1", "Florian 1", "Florian 2", "Florian 3"}));
        // A row being sorted into place is a move: the selection goes with its row.
        w.list->selectRow(3);
        const int row = table.append();
        table.setCaption(row, "Florian 0");
        QCOMPARE(w.list->table().caption(w.list->selectedRow()), "Florian 2");
        // Re-captioning the selected row moves it and keeps it selected.
        table.setCaption(w.list->selectedRow(), "A");
        QCOMPARE(w.list->table().caption(w.list->selectedRow()), "A");
        // Removals at both ends and a clear take the tester through row removals and a reset.
        table.remove(0);
        table.remove(table.count() - 1);
        table.clear();
        QCOMPARE(w.list->selectedRow(), -1);
        // The tester's failures are recorded from inside its slots and cannot end this function,
        // so the outcome is checked here.
        QVERIFY(!QTest::currentTestFailed());
    }

    void noRowSelectedAfterItsRemoval_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("removed");
        // The caption still selected afterwards, or empty when none may be.
        QTest::addColumn<QString>("stillSelected");
        QTest::addRow("the selected row, in the middle") << 2 << 2 << "";
        QTest::addRow("the selected row, the first") << 0 << 0 << "";
        QTest::addRow("the selected row, the last") << 4 << 4 << "";
        QTest::addRow("the only row") << 0 << 0 << "";
        // Removing row 1 moves the selected row 3, caption "4", up to index 2; it must stay
        // selected by its caption.
        QTest::addRow("a row above the selected one") << 3 << 1 << "4";
        QTest::addRow("a row below the selected one") << 1 << 3 << "2";
    }

    void noRowSelectedAfterItsRemoval()
    {
        QFETCH(int, selected);
        QFETCH(int, removed);
        QFETCH(QString, stillSelected);
        // Only this case builds a one-row window; all others have five rows.
        const bool only = QByteArray(QTest::currentDataTag()) == "the only row";
        Window w(only ? 1 : 5);
        QVERIFY(w.ready());
        w.list->setFocus();
        w.list->selectRow(selected);
        w.list->table().remove(removed);
        const int now = w.list->selectedRow();
        // No selection maps to the empty string, which stands for "none" in the data.
        QCOMPARE(now < 0 ? QString() : w.list->table().caption(now), stillSelected);
        if (stillSelected.isEmpty()) {
            // No current row either: nothing for a repeated command or Space to act on.
            QVERIFY(!w.list->currentIndex().isValid());
            // Space with no current index must not select anything.
            QTest::keyClick(w.list, Qt::Key_Space);
            QCOMPARE(w.list->selectedRow(), -1);
        }
    }

    void clickOnEmptySpaceClearsTheSelection_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addRow("left") << Qt::LeftButton;
        QTest::addRow("right") << Qt::RightButton;
    }

    void clickOnEmptySpaceClearsTheSelection()
    {
        QFETCH(Qt::MouseButton, button);
        PopupGuard guard;
        Window w(3);
        QMenu menu;
        menu.addAction("&Löschen");
        int opened = 0;
        // Counts how often the menu opens, to tell a right click that opens it from one that does
        // not.
        connect(&menu, &QMenu::aboutToShow, [&] { ++opened; });
        // The list shows this menu on a right click and on the menu keys.
        w.list->setPopupMenu(&menu);
        QVERIFY(w.ready());
        const auto click = [&](QPoint at) {
            if (button == Qt::RightButton)
                rightClick(w.viewport(), at);
            else
                QTest::mouseClick(w.viewport(), button, {}, at);
        };
        w.list->selectRow(1);
        // Row 5 lies below the three rows, so this point is empty space; rowRect gives its place
        // all the same.
        click(QPoint(20, w.list->rowRect(5).center().y()));
        QCOMPARE(w.list->selectedRow(), -1);
        // A right click opens the menu here too, and it is closed so the next click reaches the
        // viewport; hence two openings with the right button.
        menu.close();

        // On a row, either button selects it; the right one also opens the menu there.
        click(w.rowPoint(2));
        QCOMPARE(w.list->selectedRow(), 2);
        // The left button never opens the menu; the right one opened it once on empty space and
        // once on the row.
        QCOMPARE(opened, button == Qt::RightButton ? 2 : 0);
    }

    void keyboardOpensThePopupMenu_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<bool>("opens");
        QTest::addRow("menu key") << QKeyCombination(Qt::Key_Menu) << true;
        QTest::addRow("Shift+F10") << QKeyCombination(Qt::ShiftModifier, Qt::Key_F10) << true;
        // Only the menu key and Shift+F10 open the menu; F10 alone and with Ctrl must not.
        QTest::addRow("F10 alone") << QKeyCombination(Qt::Key_F10) << false;
        QTest::addRow("Ctrl+F10") << QKeyCombination(Qt::ControlModifier, Qt::Key_F10) << false;
    }

    void keyboardOpensThePopupMenu()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(bool, opens);
        PopupGuard guard;
        Window w(10);
        QMenu menu;
        menu.addAction("&In den Einsatz übernehmen");
        w.list->setPopupMenu(&menu);
        QVERIFY(w.ready());
        w.list->setFocus();
        w.list->selectRow(4);
        QTest::keyClick(w.list, key.key(), key.keyboardModifiers());
        QCOMPARE(QApplication::activePopupWidget() == &menu, opens);
        if (!opens)
            return;
        // It opens at the current row, where the eye is.
        const QRect row = w.list->rowRect(4);
        // The menu's top left in viewport coordinates, to compare with the row's rectangle.
        const QPoint at = menu.pos() - w.viewport()->mapToGlobal(QPoint(0, 0));
        // bottom() + 1 lets the menu start on the line just below the row's last pixel.
        QVERIFY2(
            at.y() >= row.top() && at.y() <= row.bottom() + 1,
            qPrintable(
                QString("menu at y %1, row %2..%3").arg(at.y()).arg(row.top()).arg(row.bottom())));
        // Choosing from it leaves the selection as it was.
        QTest::keyClick(&menu, Qt::Key_Escape);
        // Escape closes the menu without triggering its action, so the selection must be
        // untouched.
        QTRY_VERIFY(!menu.isVisible());
        QCOMPARE(w.list->selectedRow(), 4);
    }

    // A text far longer than its column (a pasted file) is drawn as its start is: elided at
    // the column's end, whatever its length, also after the column got wider.
    void aLongTextIsDrawnAsItsStart()
    {
        // At least 5000 characters, far wider than the column at either width tried, so it is
        // elided in every case.
        QString start;
        for (int i = 0; start.size() < 5000; ++i)
            start += QStringLiteral("Lagemeldung %1, Wasserversorgung steht. ").arg(i);
        // About a million characters: the same start as the short text, with no difference in what
        // can be shown.
        const QString whole = start.repeated(200);
        Window longer(0), shorter(0);
        journal::appendRadioLogRow(longer.list->table(), "14:05:33", "Spruch", "2m", whole);
        journal::appendRadioLogRow(shorter.list->table(), "14:05:33", "Spruch", "2m", start);
        QVERIFY(QTest::qWaitForWindowExposed(&longer.widget));
        QVERIFY(QTest::qWaitForWindowExposed(&shorter.widget));
        // 2000 is wider than the window, so the horizontal scroll bar is reset to show the
        // column's start.
        for (const int width : {700, 2000}) {
            for (Window* w : {&longer, &shorter}) {
                w->list->header()->resizeSection(4, width);
                w->scroll()->setValue(0);
                w->list->horizontalScrollBar()->setValue(0);
            }
            // Equal pictures show that drawing depends only on the text's start, not on its
            // length.
            QCOMPARE(longer.viewport()->grab().toImage(), shorter.viewport()->grab().toImage());
        }
        // The model keeps the text whole; sub-item 3 is the text column, the caption not being
        // counted.
        QCOMPARE(longer.list->table().subItem(0, 3), whole);
    }

    void tabShowsTheCurrentRow_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("scrolledTo");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("selectedAfter");
        // After Tab row 0 is current without being selected, so Down moves to row 1 and selects
        // it.
        QTest::addRow("nothing selected: Down")
            << -1 << 0 << QKeyCombination(Qt::Key_Down) << 1 << 1;
        QTest::addRow("nothing selected: End")
            << -1 << 0 << QKeyCombination(Qt::Key_End) << 49 << 49;
        QTest::addRow("nothing selected: Home")
            << -1 << 0 << QKeyCombination(Qt::Key_Home) << 0 << 0;
        // Space selects the current row, row 0, without moving.
        QTest::addRow("nothing selected: Space")
            << -1 << 0 << QKeyCombination(Qt::Key_Space) << 0 << 0;
        // Scrolled 20 rows down, the current row is still 0, so Down goes to row 1, not to a row
        // in view.
        QTest::addRow("scrolled, nothing selected: Down")
            << -1 << 20 << QKeyCombination(Qt::Key_Down) << 1 << 1;
        QTest::addRow("a row selected: Up") << 7 << 0 << QKeyCombination(Qt::Key_Up) << 6 << 6;
    }

    void tabShowsTheCurrentRow()
    {
        QFETCH(int, selected);
        QFETCH(int, scrolledTo);
        QFETCH(QKeyCombination, key);
        QFETCH(int, current);
        QFETCH(int, selectedAfter);
        Window w(50);
        QVERIFY(w.ready());
        if (selected >= 0)
            w.list->selectRow(selected);
        w.scroll()->setValue(scrolledTo * w.list->rowHeight());
        const int offset = w.scroll()->value();
        w.tabIntoList();
        QVERIFY(w.list->hasFocus());
        // The focus frame marks a row before any key is pressed, without selecting it or
        // moving the list.
        QCOMPARE(w.list->currentIndex().row(), selected >= 0 ? selected : 0);
        QCOMPARE(w.list->selectedRow(), selected);
        // Focusing the list must not scroll it to the current row.
        QCOMPARE(w.scroll()->value(), offset);

        QTest::keyClick(w.list, key.key(), key.keyboardModifiers());
        QCOMPARE(w.list->currentIndex().row(), current);
        QCOMPARE(w.list->selectedRow(), selectedAfter);
    }

    void wholeRowsRepaint_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addRow("Tab only") << QList<int>{};
        QTest::addRow("Down, Down") << QList<int>{Qt::Key_Down, Qt::Key_Down};
        // Three keys so that Up returns onto a row that was drawn as current before.
        QTest::addRow("Down, Up") << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up};
        QTest::addRow("End, Home") << QList<int>{Qt::Key_End, Qt::Key_Home};
        QTest::addRow("Space, Down") << QList<int>{Qt::Key_Space, Qt::Key_Down};
    }

    void wholeRowsRepaint()
    {
        // Keys pressed after Tab, each followed by the paints it caused, as between key presses.
        QFETCH(QList<int>, keys);
        Window w(8);
        QVERIFY(w.ready());
        w.tabIntoList();
        QVERIFY(w.list->hasFocus());
        paintPending();
        for (int key : keys) {
            QTest::keyClick(w.list, Qt::Key(key));
            paintPending();
        }
        // What the window shows after painting only those parts ...
        QScreen* screen = w.widget.screen();
        // grabWindow, not QWidget::grab, because only the screen shows a region that was left
        // unpainted.
        const QImage shown = screen->grabWindow(w.widget.winId()).toImage();
        QVERIFY(!shown.isNull());
        // ... must be what painting everything anew shows.
        w.viewport()->update();
        paintPending();
        const QImage fresh = screen->grabWindow(w.widget.winId()).toImage();
        QCOMPARE(shown.size(), fresh.size());
        QVERIFY(shown == fresh);
    }

    // An append repaints only what it changes: the new row, and the scroll bar only when the
    // change of range shows. After every append the screen must show what painting the list
    // anew draws: with the new rows in view or below it, the slider long or at its shortest, at
    // the top, in the middle and at the bottom.
    void appendsShowWhatPaintingAnewDraws_data()
    {
        QTest::addColumn<int>("rows");
        // A row index to scroll to; -1 stands for the bottom.
        QTest::addColumn<int>("scrolledTo"); // a row; -1: the bottom
        QTest::addColumn<bool>("quiet");     // no append repaints the bar
        QTest::addColumn<bool>("sorted");    // each new row moves to its place
        QTest::addRow("new rows in view") << 2 << 0 << false << false;
        QTest::addRow("few rows, at the top") << 12 << 0 << false << false;
        QTest::addRow("few rows, at the bottom") << 12 << -1 << false << false;
        // At 3000 rows at the top, an append changes nothing the bar shows, so it must not repaint
        // at all.
        QTest::addRow("many rows, at the top") << 3000 << 0 << true << false;
        QTest::addRow("many rows, in the middle") << 3000 << 1500 << false << false;
        QTest::addRow("many rows, at the bottom") << 3000 << -1 << false << false;
        // The sorted window starts empty, so every new row is placed in view.
        QTest::addRow("sorted, rows placed in view") << 0 << 0 << false << true;
    }

    void appendsShowWhatPaintingAnewDraws()
    {
        QFETCH(int, rows);
        QFETCH(int, scrolledTo);
        QFETCH(bool, quiet);
        QFETCH(bool, sorted);
        Window w(rows, sorted);
        QVERIFY(w.ready());
        // Waits until the bar is shown, so its appearance does not fall into the first append.
        if (rows > w.fullRows())
            QTRY_VERIFY(w.scroll()->isVisible());
        w.scroll()->setValue(scrolledTo < 0 ? w.scroll()->maximum()
                                            : scrolledTo * w.list->rowHeight());
        // Counts paints of the scroll bar, to tell whether an append repainted it.
        EventCounter paints(w.scroll(), QEvent::Paint);
        int repainted = 0;
        const auto paintAnew = [&w] {
            w.viewport()->update();
            w.scroll()->update();
            paintPending();
        };
        for (int i = 0; i < 40; ++i) {
            // Everything is painted before each append, so only the append's own repaints are
            // pending afterwards.
            paintAnew();
            const int before = paints.count;
            journal::JournalTable& table = w.list->table();
            if (sorted) {
                // As a vehicle comes back to the station.
                table.setCaption(table.append(), QString("Florian %1").arg(i * 7919 % 97));
            } else {
                // Whole, as a radio log row goes in: the insertion is all the view hears of it.
                table.appendRow(QString::number(table.count() + 1),
                                {"12:00:00", "Spruch", "2m", QString("Text %1").arg(i)});
            }
            paintPending();
            // Counts the appends after which the bar painted.
            repainted += paints.count > before;
            const QImage shown = shownOf(w.list);
            paintAnew();
            const QImage fresh = shownOf(w.list);
            QVERIFY(!shown.isNull());
            // On a mismatch both pictures are saved to look at.
            if (shown != fresh) {
                shown.save(QDir::temp().filePath("tst_listview-append-shown.png"));
                fresh.save(QDir::temp().filePath("tst_listview-append-fresh.png"));
                QFAIL(qPrintable(QString("append %1: the list shows an old state; both pictures "
                                         "are in the temporary folder")
                                     .arg(i + 1)));
            }
        }
        // Quiet cases must never repaint the bar; the others must do it at least once in 40
        // appends.
        if (quiet)
            QCOMPARE(repainted, 0);
        else
            QVERIFY(repainted > 0);
    }

    // The view draws its cells itself, for speed; they must look as the style's item view draws
    // them: the selected and the plain row, an elided text, an empty cell, focused or not.
    void cellsLookAsTheStyleDrawsThem_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addRow("focus elsewhere") << false;
        QTest::addRow("focus in the list") << true;
    }

    void cellsLookAsTheStyleDrawsThem()
    {
        QFETCH(bool, focused);
        Window w(0);
        journal::JournalTable& table = w.list->table();
        addRows(table, 3);
        const int row = table.append();
        table.setCaption(row, "4");
        table.addSubItem(row, "12:00:01");
        // An empty cell, then a channel name too long for its 50 px column, which gets elided.
        table.addSubItem(row, "");
        table.addSubItem(row, "Kanal 21 mit einem Namen, der nicht in die Spalte passt");
        table.addSubItem(row, "Äußerst wichtige Meldung");
        w.list->setColumnWidths("50,60,70,50,200");
        QVERIFY(w.ready());
        w.list->selectRow(1);
        if (focused)
            w.list->setFocus();
        else
            w.edit->setFocus();
        // Lets the focus change take effect before the picture is grabbed.
        QCoreApplication::processEvents();

        QWidget* viewport = w.viewport();
        const QImage shown = viewport->grab().toImage();
        // Same size, format and pixel ratio as the grab, filled with the viewport's background, so
        // that a pixel-exact comparison is possible.
        QImage drawn(shown.size(), shown.format());
        drawn.setDevicePixelRatio(shown.devicePixelRatio());
        drawn.fill(viewport->palette().color(viewport->backgroundRole()));
        {
            QPainter painter(&drawn);
            // Set up as for a text-only item: left and centred vertically, elided at the right,
            // with nothing but display text.
            QStyleOptionViewItem option;
            option.initFrom(w.list);
            option.font = w.list->font();
            option.fontMetrics = w.list->fontMetrics();
            option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            option.textElideMode = Qt::ElideRight;
            option.features = QStyleOptionViewItem::HasDisplay;
            // Taken from the style, as item views take it.
            option.showDecorationSelected = w.list->style()->styleHint(
                QStyle::SH_ItemView_ShowDecorationSelected, nullptr, w.list);
            for (int r = 0; r < table.count(); ++r) {
                for (int c = 0; c < table.columnCount(); ++c) {
                    const QModelIndex index = table.index(r, c);
                    option.rect = w.list->visualRect(index);
                    // State_Active always, since ready() made the window active; no focus state is
                    // set on any cell.
                    option.state = QStyle::State_Enabled | QStyle::State_Active;
                    // Row 1 is the one selected above.
                    if (r == 1)
                        option.state |= QStyle::State_Selected;
                    option.text = index.data().toString();
                    w.list->style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter,
                                                 w.list);
                }
            }
            // The focus frame is drawn once around the whole selected row.
            if (focused) {
                QStyleOptionFocusRect focus;
                focus.initFrom(w.list);
                // Clipped to the width of all columns and the viewport height.
                focus.rect = w.list->rowRect(1).intersected(
                    QRect(0, 0, w.list->header()->length(), viewport->height()));
                // The frame's background is the highlight colour, as the focused row is selected.
                focus.backgroundColor = w.list->palette().color(QPalette::Highlight);
                w.list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, w.list);
            }
        }
        QCOMPARE(shown.size(), drawn.size());
        if (shown != drawn) {
            shown.save(QDir::temp().filePath("tst_listview-shown.png"));
            drawn.save(QDir::temp().filePath("tst_listview-drawn.png"));
            QFAIL("the cells differ; both pictures are in the temporary folder");
        }
    }

    void screenReadersSeeATable()
    {
        // The structure is read before the window is shown; only the hit test below needs it
        // exposed.
        Window w(3);
        w.list->setAccessibleName("Funkverkehr");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w.list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Table);
        QCOMPARE(iface->text(QAccessible::Name), "Funkverkehr");
        QAccessibleTableInterface* table = iface->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 5);
        QCOMPARE(table->rowCount(), 3);
        // A header row plus three data rows, five cells each.
        QCOMPARE(iface->childCount(), 4 * 5);

        QStringList headers;
        for (int column = 0; column < 5; ++column) {
            QAccessibleInterface* header = iface->child(column);
            QVERIFY(header);
            QCOMPARE(header->role(), QAccessible::ColumnHeader);
            headers.append(header->text(QAccessible::Name));
            QCOMPARE(table->columnDescription(column), headers.last());
        }
        QCOMPARE(headers, kColumns);

        for (int row = 0; row < 3; ++row) {
            const QStringList expected{QString::number(row + 1), "12:00:00", "Spruch", "2m",
                                       QString("Text %1").arg(row + 1)};
            for (int column = 0; column < 5; ++column) {
                QAccessibleInterface* cell = table->cellAt(row, column);
                QVERIFY(cell);
                QCOMPARE(cell->role(), QAccessible::Cell);
                QCOMPARE(cell->text(QAccessible::Name), expected.at(column));
                QCOMPARE(cell->parent(), iface);
                const int index = iface->indexOfChild(cell);
                // Header cells occupy children 0 to 4, so cell (1, 2) is child 12.
                QCOMPARE(index, (row + 1) * 5 + column);
                QCOMPARE(iface->child(index), cell);
                QAccessibleTableCellInterface* place = cell->tableCellInterface();
                QVERIFY(place);
                QCOMPARE(place->rowIndex(), row);
                QCOMPARE(place->columnIndex(), column);
                // Each cell's header is the child at its column index.
                QCOMPARE(place->columnHeaderCells().value(0), iface->child(column));
            }
        }
        // Past the last row or column there is no cell.
        QVERIFY(!table->cellAt(3, 0));
        QVERIFY(!table->cellAt(0, 5));

        // Where a reader points, it finds the cell shown there.
        QVERIFY(w.ready());
        // x = 65 lies in column 1, which runs from 50 to 110.
        const QPoint onCell = w.viewport()->mapToGlobal(w.rowPoint(1, 55 + 10));
        QCOMPARE(iface->childAt(onCell.x(), onCell.y()), table->cellAt(1, 1));
        const QRect cell = w.list->visualRect(w.list->model()->index(1, 1));
        // Cell rectangles are reported in global screen coordinates.
        QCOMPARE(table->cellAt(1, 1)->rect(),
                 QRect(w.viewport()->mapToGlobal(cell.topLeft()), cell.size()));
    }

    void screenReadersFollowTheSelection()
    {
        Window w(4);
        QVERIFY(w.ready());
        QAccessibleTableInterface* table = tableOf(w.list);
        QVERIFY(table);
        QCOMPARE(table->selectedRowCount(), 0);
        w.list->selectRow(2);
        QCOMPARE(table->selectedRows(), QList<int>{2});
        QVERIFY(table->isRowSelected(2));
        QVERIFY(table->cellAt(2, 3)->state().selected);
        QVERIFY(!table->cellAt(1, 3)->state().selected);
        // One selected row times five columns.
        QCOMPARE(table->selectedCellCount(), 5);
        // A reader may select a row itself.
        QVERIFY(table->selectRow(0));
        QCOMPARE(w.list->selectedRow(), 0);
        QVERIFY(table->unselectRow(0));
        QCOMPARE(w.list->selectedRow(), -1);
    }

    void screenReadersFollowAppendsAndRemovals()
    {
        Window w(3);
        QVERIFY(w.ready());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w.list);
        QAccessibleTableInterface* table = iface->tableInterface();
        // Held across the changes below, as a screen reader holds them.
        QAccessibleInterface* third = table->cellAt(2, 4);
        const QAccessible::Id thirdId = QAccessible::uniqueId(third);
        QAccessibleInterface* second = table->cellAt(1, 0);
        const QAccessible::Id secondId = QAccessible::uniqueId(second);

        addRows(w.list->table(), 1);
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(iface->childCount(), 5 * 5);
        QCOMPARE(table->cellAt(3, 4)->text(QAccessible::Name), "Text 4");
        // An append must keep the interfaces of existing cells.
        QCOMPARE(table->cellAt(2, 4), third);

        // A cell a reader holds moves up with its row ...
        w.list->table().remove(0);
        QCOMPARE(table->rowCount(), 3);
        // The id still resolves to the same interface, now at row 1 instead of 2.
        QCOMPARE(QAccessible::accessibleInterface(thirdId), third);
        QCOMPARE(third->tableCellInterface()->rowIndex(), 1);
        QCOMPARE(third->text(QAccessible::Name), "Text 3");
        QCOMPARE(table->cellAt(1, 4), third);
        // ... and goes with it.
        w.list->table().remove(0);
        // Removing the row of a held cell invalidates its id.
        QVERIFY(!QAccessible::accessibleInterface(secondId));
        // After removing the first two rows, the row with caption "3" is first.
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), "3");
    }

    void assistiveTechnologyHearsOfChanges()
    {
        Window w(3);
        QVERIFY(w.ready());
        // Made before the skip, so its destructor restores the handler in either case.
        AccessibilityRecorder recorder(w.list);
        if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QSKIP(kNoBridge);
        // QTRY, since the bridge may turn active only after the event loop runs.
        QTRY_VERIFY(QAccessible::isActive());
        QVERIFY(tableOf(w.list));
        journal::JournalTable& table = w.list->table();
        const int row = table.append();
        // The new row is row 3 after the three existing ones.
        QVERIFY(recorder.seen.contains("RowsInserted 3"));
        table.addSubItem(row, "12:00:01");
        // Adding a sub-item to the row is reported as changed data of that row.
        QVERIFY(recorder.seen.contains("DataChanged 3"));
        table.remove(1);
        QVERIFY(recorder.seen.contains("RowsRemoved 1"));

        recorder.seen.clear();
        w.tabIntoList();
        // Tab makes row 0 current, child 5; Down makes row 1 current and selected, child 10. Row 0
        // was never selected, so no selection event for it.
        QTest::keyClick(w.list, Qt::Key_Down);
        // Row 1 is current and selected now: child (1 + 1) * 5, after the header.
        for (const char* event : {"Focus 5", "Focus 10", "Selection 10"})
            QVERIFY2(recorder.seen.contains(event), qPrintable(recorder.seen.join(", ")));
        QVERIFY(!recorder.seen.contains("Selection 5"));
    }

    void assistiveTechnologyHearsOfSorting()
    {
        Window w(0, true);
        QVERIFY(w.ready());
        AccessibilityRecorder recorder(w.list);
        if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
            QSKIP(kNoBridge);
        QTRY_VERIFY(QAccessible::isActive());
        journal::JournalTable& table = w.list->table();
        // "Florian 1", appended second, sorts in before "Florian 2".
        for (const char* callSign : {"Florian 2", "Florian 1"})
            table.setCaption(table.append(), callSign);
        QCOMPARE(tableOf(w.list)->cellAt(0, 0)->text(QAccessible::Name), "Florian 1");
        // The reordering reaches assistive technology as a model reset.
        QVERIFY(!recorder.seen.filter("ModelReset").isEmpty());
    }
};

QTEST_MAIN(TestListView)
#include "tst_listview.moc"
