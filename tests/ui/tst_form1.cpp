// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormFixture.h"
#include "LogRows.h"

#include "platform/ApplicationTitle.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>

using testing::buttonNamed;
using testing::FormFixture;
using testing::ModalAnswers;

namespace
{

// The entries the operator sees.
QStringList menuItems(const QMenu* menu)
{
    // Each visible action becomes "objectName=text", and a separator becomes "objectName=-", so
    // "N1=-" stands for the separator above "&Beenden". Hidden actions are skipped, which keeps
    // the print stop out of these lists while no print runs.
    QStringList items;
    for (const QAction* a : menu->actions())
        if (a->isVisible())
            items.append(a->objectName() + "=" + (a->isSeparator() ? QString("-") : a->text()));
    return items;
}

// Returns an empty string when the row matches, which is why callers compare the result against
// QString().
QString differences(const TForm1& form, int row, const testing::ExpectedLogRow& expected)
{
    return testing::differences(form.ui.lv->table(), row, expected);
}

} // namespace

// init gives every test its own form and cleanup destroys it. Log rows, running numbers, checkbox
// states and typed texts therefore never carry over from one test into the next.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first init, so every form created afterwards already sees the
    // application set up and German as the default locale.
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // The form is built before each test, so the Lfd. Nr. counted in runningNumbersWithoutGaps
    // starts at 1.
    void init() { fixture = std::make_unique<FormFixture>(); }
    void cleanup() { fixture.reset(); }

    void window()
    {
        TForm1& form = *fixture->form;
        // The window title and the application title must be the same string.
        QCOMPARE(form.windowTitle(), "Trelvo Sprechkladde");
        QCOMPARE(platform::applicationTitle(), "Trelvo Sprechkladde");
        // Qt would append a set display name to every window title.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        // The form opens maximised with the memo hidden, the first tab of each page control
        // showing, and the log view holding focus.
        QVERIFY(form.isMaximized());
        QVERIFY(!form.ui.memo->isVisible());
        QCOMPARE(form.ui.PageControl1->currentWidget(), form.ui.TabSheet1);
        QCOMPARE(form.ui.PageControl2->currentWidget(), form.ui.TabSheet3);
        QCOMPARE(QApplication::focusWidget(), form.ui.lv);

        // Tab texts are read in index order, so a reordered tab fails here even if the same labels
        // remain.
        const QStringList pages{form.ui.PageControl1->tabText(0), form.ui.PageControl1->tabText(1),
                                form.ui.PageControl1->tabText(2), form.ui.PageControl2->tabText(0),
                                form.ui.PageControl2->tabText(1)};
        QCOMPARE(pages, (QStringList{"&Einsatzdaten", "&Einsatzverlauf", "&Auftrag", "&Fahrzeuge",
                                     "&Aufträge"}));
        // The form's columns, and the operator's initials after them.
        QCOMPARE(form.ui.lv->columns(),
                 (QStringList{"Lfd. Nr.", "Uhrzeit", "Typ", "Über", "Text", "Zeichen"}));
        // There are six comma-separated widths, one for each column above. The 700 belongs to
        // "Text", at index 4.
        QCOMPARE(form.ui.lv->columnWidths(), "50,60,70,50,700,50");
        QCOMPARE(form.ui.lv->columnWidth(4), 700);
        QCOMPARE(form.ui.alv->columns(), (QStringList{"Uhrzeit", "Priorität", "Text"}));
        QCOMPARE(form.ui.wache->columns(), QStringList{"In der Wache"});
        // Beside the call signs, the computed "Letzte Meldung".
        QCOMPARE(form.ui.einsatz->columns(), (QStringList{"Im Einsatz", "Letzte Meldung"}));
        QCOMPARE(form.ui.einsatz->columnWidth(0), 300);
        // The two vehicle lists keep themselves sorted. The log and the order list are not sorted,
        // so their rows stay in the order they were added.
        QVERIFY(form.ui.wache->isSorted() && form.ui.einsatz->isSorted());
        QVERIFY(!form.ui.lv->isSorted() && !form.ui.alv->isSorted());

        // "st" and "typ" offer the same five built-in types, "uber" offers three channels, and
        // "er" starts with no entries. All four boxes start with no text.
        const QStringList builtIn{"Alarmierung", "Durchsage", "Notruf", "Rückmeldung", "Spruch"};
        QCOMPARE(form.ui.st->entries(), builtIn);
        QCOMPARE(form.ui.typ->entries(), builtIn);
        QCOMPARE(form.ui.uber->entries(), (QStringList{"2m", "4m", "Draht"}));
        QCOMPARE(form.ui.er->entries(), QStringList{});
        for (auto* box : {form.ui.st, form.ui.er, form.ui.typ, form.ui.uber})
            QCOMPARE(box->currentText(), QString());
        // Only the first and last of the three priorities are checked by text. No priority is
        // selected at the start.
        QCOMPARE(form.ui.pri->count(), 3);
        QCOMPARE(form.ui.pri->item(0)->text(), "Hoch");
        QCOMPARE(form.ui.pri->item(2)->text(), "Niedrig");
        QVERIFY(form.ui.pri->selectedItems().isEmpty());
        QVERIFY(!form.ui.ub->isChecked());
        QCOMPARE(form.ui.ub->text(), "Text als Anforderung übernehmen");
        QVERIFY(form.ui.dat->isReadOnly() && form.ui.uhr->isReadOnly());
        // With ClickFocus, Qt lets the button and the priority list take focus only by mouse, so
        // Tab passes over them.
        QCOMPARE(form.ui.xpButton2->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(form.ui.pri->focusPolicy(), Qt::ClickFocus);

        // Every QLabel under the status bar counts as a panel. There must be exactly three, all
        // empty.
        const QList<QLabel*> panels = form.ui.StatusBar1->findChildren<QLabel*>();
        QCOMPARE(panels.size(), 3);
        for (const QLabel* panel : panels)
            QCOMPARE(panel->text(), QString());
    }

    void menus()
    {
        TForm1& form = *fixture->form;
        QCOMPARE(form.ui.Datei1->title(), "&Datei");
        QCOMPARE(form.ui.N5->title(), "&?");
        // The menu bar has two menus, "&Datei" and "&?".
        QCOMPARE(form.ui.MainMenu1->actions().size(), 2);
        QCOMPARE(menuItems(form.ui.Datei1),
                 (QStringList{"Speichern1=&Speichern", "Drucken1=&Drucken",
                              "AlsPDFspeichern1=Als &PDF speichern…",
                              "ExportierenCSV1=&Exportieren (CSV)…", "Ablsung1=&Ablösung…", "N1=-",
                              "Beenden1=&Beenden"}));
        // Shown only while a print runs, and no key stops one.
        const auto* cancelPrint = form.findChild<QAction*>("Druckenabbrechen1");
        // The print stop must belong to "Datei" even while it is hidden, so that the letter check
        // below covers it too.
        QVERIFY(cancelPrint && form.ui.Datei1->actions().contains(cancelPrint));
        QVERIFY(!cancelPrint->isVisible());
        QVERIFY(cancelPrint->shortcut().isEmpty());
        // Alt+D and a letter reach every entry of "Datei" at once, also the stop of a print.
        QSet<QChar> letters;
        // Every entry other than a separator needs an '&'. The character after it, lower-cased,
        // must be unique within the menu. For example, "Als &PDF speichern…" takes 'p', so no
        // other entry may use 'P' or 'p'.
        for (const QAction* action : form.ui.Datei1->actions()) {
            if (action->isSeparator())
                continue;
            const qsizetype mark = action->text().indexOf(QLatin1Char('&'));
            QVERIFY2(mark >= 0, qPrintable(action->text()));
            const QChar letter = action->text().at(mark + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(action->text()));
            letters.insert(letter);
        }
        QCOMPARE(menuItems(form.ui.N5), QStringList{"Info1=&Info"});
        QCOMPARE(menuItems(form.ui.PopupMenu1),
                 (QStringList{"Lschen1=&Löschen", "N2=-",
                              "IndenEinsatzbernehmen1=&In den Einsatz übernehmen"}));
        QCOMPARE(menuItems(form.ui.PopupMenu2),
                 (QStringList{"Auftraglschen1=&Auftrag löschen", "N3=-",
                              "Textbearbeiten1=&Text bearbeiten",
                              "Priorittfestlegen1=&Priorität festlegen"}));
        QCOMPARE(menuItems(form.ui.PopupMenu3),
                 (QStringList{"AusdemEinsatzlschen1=&Aus dem Einsatz löschen", "N4=-",
                              "Rckmeldung1=&Rückmeldung", "Rckmeldefrist1Trenner=-",
                              "Rckmeldefrist1=Rückmelde&frist…"}));
        // No action anywhere on the form, visible or hidden, may have a shortcut.
        for (const QAction* a : form.findChildren<QAction*>())
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->objectName()));
    }

    // Restored from maximised: the window's client area (below the menu bar, as the form
    // counts it) is 740 x 434, its frame's corner at 210, 154; the aligned controls fill it.
    void restoredWindow()
    {
        // showNormal takes effect asynchronously, so the state and the size are polled with QTRY
        // until they arrive.
        TForm1& form = *fixture->form;
        form.showNormal();
        QTRY_VERIFY(!form.isMaximized());
        QTRY_COMPARE(form.width(), 740);
        // The form's 434 excludes the menu bar, so the bar's height is subtracted from the widget
        // height.
        QTRY_COMPARE(form.height() - form.ui.MainMenu1->height(), 434);
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(210, 154));
        QCOMPARE(form.centralWidget()->y(), form.ui.MainMenu1->height());
        // bottom() is inclusive, so a status bar ending at height() - 1 sits on the window's last
        // pixel row.
        QCOMPARE(form.ui.StatusBar1->geometry().bottom(), form.height() - 1);
        QCOMPARE(form.ui.PageControl1->width(), 740);
    }

    void startIsStampedAtCreation()
    {
        // Only the formats are checked, dd.MM.yyyy and hh:mm:ss, not the actual values.
        const QString dat = fixture->form->ui.dat->text();
        const QString uhr = fixture->form->ui.uhr->text();
        QVERIFY(QDate::fromString(dat, "dd.MM.yyyy").isValid());
        QVERIFY(QTime::fromString(uhr, "hh:mm:ss").isValid());
    }

    // The test starts in "er" and presses Tab three times, recording where focus lands each time.
    void tabOrderOnTheEntryPage()
    {
        TForm1& form = *fixture->form;
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        form.ui.er->setFocus();
        QStringList visited;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            // Focus can land on an unnamed inner child such as a combo box's line edit, so the
            // loop climbs to the nearest named ancestor.
            while (w && w->objectName().isEmpty())
                w = w->parentWidget();
            visited.append(w ? w->objectName() : QString());
        }
        // "xpButton2" and "pri" are absent because ClickFocus keeps Tab from reaching them.
        QCOMPARE(visited, (QStringList{"uber", "typ", "ub"}));
    }

    void enterChain()
    {
        TForm1& form = *fixture->form;
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        form.ui.er->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "Lage unklar");
        // Return in "er" and Enter in "typ" only move focus forward. A row is written only by
        // Return in "uber", which is why the log is still empty after the second key.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(form.ui.typ->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), "Spruch");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        QVERIFY(form.ui.uber->hasFocus());
        QCOMPARE(form.ui.lv->table().count(), 0);
        QTest::keyClicks(QApplication::focusWidget(), "2m");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QCOMPARE(form.ui.lv->table().count(), 1);
        using Column = journal::RadioLogColumn;
        QCOMPARE(differences(form, 0,
                             {{Column::Number, "1"},
                              {Column::Type, "Spruch"},
                              {Column::Channel, "2m"},
                              {Column::Text, "Lage unklar"}}),
                 QString());
        QVERIFY(QTime::fromString(journal::cell(form.ui.lv->table(), 0, Column::Time), "hh:mm:ss")
                    .isValid());
        // After logging, focus stays on "uber" and all three boxes are cleared. "typ" still has
        // five entries, so logging a type that is already listed adds no duplicate. "alv" stays
        // empty because "ub" is unchecked.
        QVERIFY(form.ui.uber->hasFocus());
        for (auto* box : {form.ui.er, form.ui.typ, form.ui.uber})
            QCOMPARE(box->currentText(), QString());
        QCOMPARE(form.ui.typ->entries().size(), 5);
        QCOMPARE(form.ui.alv->table().count(), 0);

        // Shift+Enter counts as Enter; a text picked and then changed is logged as typed.
        form.ui.er->setFocus();
        // The entry is picked and then the text is extended with End and typing. Shift+Return must
        // still move focus to "typ", and two plain Returns then carry focus on and write row index
        // 1 with an empty type and channel.
        form.ui.er->setEntries({"Einsatzstelle erreicht"});
        form.ui.er->setCurrentIndex(0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), ", Lage folgt");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        using Column = journal::RadioLogColumn;
        QCOMPARE(differences(form, 1,
                             {{Column::Type, ""},
                              {Column::Channel, ""},
                              {Column::Text, "Einsatzstelle erreicht, Lage folgt"}}),
                 QString());
    }

    // With "er" empty, neither the button nor Return in "uber" writes to the log or the order
    // list, even with "ub" checked. "typ" and "uber" keep their text because clearing happens only
    // after a row is logged.
    void emptyTextChangesNothing()
    {
        TForm1& form = *fixture->form;
        form.ui.typ->setEditText("Spruch");
        form.ui.uber->setEditText("2m");
        form.ui.ub->setChecked(true);
        QTest::mouseClick(form.ui.xpButton2, Qt::LeftButton);
        form.ui.uber->setFocus();
        QTest::keyClick(form.ui.uber, Qt::Key_Return);
        QCOMPARE(form.ui.lv->table().count(), 0);
        QCOMPARE(form.ui.alv->table().count(), 0);
        QCOMPARE(form.ui.typ->currentText(), "Spruch");
        QCOMPARE(form.ui.uber->currentText(), "2m");
    }

    void takeOverAsOrder()
    {
        TForm1& form = *fixture->form;
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        // The click lands 5 px from the left edge at mid-height.
        QTest::mouseClick(form.ui.ub, Qt::LeftButton, {}, QPoint(5, form.ui.ub->height() / 2));
        QVERIFY(form.ui.ub->isChecked());
        for (const QString text : {"RTW nachfordern", "Wasserversorgung aufbauen"}) {
            form.ui.er->setEditText(text);
            QTest::mouseClick(form.ui.xpButton2, Qt::LeftButton);
        }
        // "ub" stays checked across entries, so both texts become orders. An order row holds "-"
        // for the priority and the text as sub-items, with the time as its caption.
        QVERIFY(form.ui.ub->isChecked());
        const auto& orders = form.ui.alv->table();
        QCOMPARE(orders.count(), 2);
        QCOMPARE(orders.row(1).subItems, (QStringList{"-", "Wasserversorgung aufbauen"}));
        QVERIFY(QTime::fromString(orders.caption(0), "hh:mm:ss").isValid());
    }

    void runningNumbersWithoutGaps()
    {
        TForm1& form = *fixture->form;
        // Thirty entries must be numbered 1 to 30, with each row's caption holding its number.
        for (int i = 0; i < 30; ++i) {
            form.ui.er->setEditText(QString("Meldung %1").arg(i));
            QTest::mouseClick(form.ui.xpButton2, Qt::LeftButton);
        }
        for (int i = 0; i < 30; ++i)
            QCOMPARE(form.ui.lv->table().caption(i), QString::number(i + 1));
    }

    void typingLimits_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("limit");
        // A limit of 0 means the typed text is not cut at all. All 40 characters stay in "er",
        // while "typ" keeps 15 and "uber" keeps 10.
        QTest::newRow("typ") << "typ" << 15;
        QTest::newRow("uber") << "uber" << 10;
        QTest::newRow("er") << "er" << 0;
    }

    void typingLimits()
    {
        QFETCH(QString, box);
        QFETCH(int, limit);
        auto* combo = fixture->form->findChild<TFlatComboBox*>(box);
        fixture->form->ui.PageControl1->setCurrentWidget(fixture->form->ui.TabSheet2);
        combo->setFocus();
        const QString typed(40, 'x');
        QTest::keyClicks(combo, typed);
        QCOMPARE(combo->currentText(), limit ? typed.left(limit) : typed);
        // What the program itself puts there stays whole.
        combo->setEditText("Rückmeldung von weit draußen");
        QCOMPARE(combo->currentText(), "Rückmeldung von weit draußen");
    }

    void closeAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        // Only "&Ja" lets the window close. "&Nein", Esc and the box's own close all leave the
        // form visible.
        QTest::newRow("Ja") << "&Ja" << true;
        QTest::newRow("Nein") << "&Nein" << false;
        QTest::newRow("Esc") << "Esc" << false;
        QTest::newRow("close box") << "close" << false;
    }

    void closeAsks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        TForm1& form = *fixture->form;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString defaultButton;
        ModalAnswers answers;
        // The queued answer runs while the message box is modal. It records the title, text, icon
        // and default button before replying, so the checks below run after close() returns.
        answers.push([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            defaultButton = box->defaultButton()->text();
            if (answer == "Esc")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (answer == "close")
                box->close();
            else
                buttonNamed(box, answer)->click();
        });
        form.close();
        QCOMPARE(title, "Bestätigen");
        QCOMPARE(text, "Trelvo Sprechkladde 2.0 wirklich beenden?");
        QCOMPARE(icon, QMessageBox::Question);
        // "&Ja" is the default button whichever answer the row gives.
        QCOMPARE(defaultButton, "&Ja");
        QCOMPARE(form.isVisible(), !closes);
    }

    void quitFromTheMenuAsksToo()
    {
        TForm1& form = *fixture->form;
        bool asked = false;
        ModalAnswers answers;
        answers.push([&](QWidget* w) {
            asked = true;
            buttonNamed(w, "&Nein")->click();
        });
        // "Beenden" asks the same question. "&Nein" keeps the form open, and a second trigger
        // answered with "&Ja" closes it.
        form.ui.Beenden1->trigger();
        QVERIFY(asked);
        QVERIFY(form.isVisible());
        answers.push([&](QWidget* w) { buttonNamed(w, "&Ja")->click(); });
        form.ui.Beenden1->trigger();
        QVERIFY(!form.isVisible());
    }

private:
    std::unique_ptr<FormFixture> fixture;
};

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
