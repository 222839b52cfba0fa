// SPDX-License-Identifier: GPL-3.0-or-later
#include "Captions.h"
#include "FormFixture.h"
#include "LogRows.h"

#include "journal/Orders.h"
#include "journal/VehicleBoard.h"

#include <QLineEdit>
#include <QMenu>

using testing::buttonNamed;
using testing::FormFixture;
using testing::ModalAnswers;

using testing::captions;

namespace
{

// Answers the next text prompt: types `text` over the selection and confirms, or cancels when
// `text` is null. Records the prompt's caption, label and default.
struct PromptAnswer {
    // The caption is the prompt's window title, and defaultText is the line edit's text when the
    // answer runs; both are overwritten by each later prompt.
    QString caption, defaultText;
    bool seen = false;
};

// The closure holds `seen` by reference, so the PromptAnswer must outlive the prompt it answers. A
// null `text` cancels with Escape; an empty but non-null `text` clears the field and confirms,
// which stores an empty value.
ModalAnswers::Answer answerPrompt(PromptAnswer& seen, const QString& text)
{
    return [&seen, text](QWidget* w) {
        seen.seen = true;
        seen.caption = w->windowTitle();
        // The first QLineEdit found in the prompt is taken as its input field.
        auto* edit = w->findChild<QLineEdit*>();
        seen.defaultText = edit->text();
        if (text.isNull()) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        }
        // Selecting all first makes the typed text replace the default instead of being added to
        // it.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            testing::typeText(edit, text);
        buttonNamed(w, "OK")->click();
    };
}

} // namespace

class TestOrdersVehicles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Each test function gets a fresh form, and cleanup destroys it before the next one starts.
    void init() { fixture = std::make_unique<FormFixture>(); }
    void cleanup() { fixture.reset(); }

    void orderFlow()
    {
        TForm1& form = *fixture->form;
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet5);
        form.ui.auftr->setFocus();
        // Typing and Return add an order whose subitems are priority then text; the priority list
        // starts on "Hoch" and the field is emptied afterwards.
        QTest::keyClicks(form.ui.auftr, "Absperrung B 27");
        QTest::keyClick(form.ui.auftr, Qt::Key_Return);
        auto& orders = form.ui.alv->table();
        QCOMPARE(orders.count(), 1);
        QCOMPARE(orders.row(0).subItems, (QStringList{"Hoch", "Absperrung B 27"}));
        QCOMPARE(form.ui.pri->selectedItems().value(0)->text(), "Hoch");
        QCOMPARE(form.ui.auftr->text(), QString());

        // The chosen priority stays; an empty order still gives a row.
        form.ui.pri->setCurrentRow(2);
        QTest::mouseClick(form.ui.xpButton1, Qt::LeftButton);
        QCOMPARE(orders.row(1).subItems, (QStringList{"Niedrig", ""}));
        QTest::keyClicks(form.ui.auftr, "Lotsen stellen");
        QTest::keyClick(form.ui.auftr, Qt::Key_Enter);
        QCOMPARE(orders.count(), 3);
        QCOMPARE(orders.row(2).subItems.at(0), "Niedrig");

        // Edit the text of the first order.
        form.ui.alv->selectRow(0);
        PromptAnswer prompt;
        ModalAnswers answers;
        answers.push(answerPrompt(prompt, "Absperrung B 27 Süd"));
        form.ui.Textbearbeiten1->trigger();
        QCOMPARE(prompt.caption, "Text bearbeiten");
        QCOMPARE(prompt.defaultText, "Absperrung B 27");
        QCOMPARE(orders.row(0).subItems.at(1), "Absperrung B 27 Süd");

        // Priority to empty text is stored.
        answers.push(answerPrompt(prompt, ""));
        form.ui.Priorittfestlegen1->trigger();
        QCOMPARE(prompt.caption, "Priorität festlegen");
        QCOMPARE(prompt.defaultText, "Hoch");
        QCOMPARE(orders.row(0).subItems.at(0), QString());

        // Cancelled prompts keep the row.
        const journal::Row before = orders.row(0);
        // Two cancelled prompts in a row; comparing whole rows also covers the time and every
        // other column.
        answers.push(answerPrompt(prompt, QString()));
        form.ui.Textbearbeiten1->trigger();
        answers.push(answerPrompt(prompt, QString()));
        form.ui.Priorittfestlegen1->trigger();
        QCOMPARE(orders.row(0), before);

        // Deleting keeps the others and their times.
        const journal::Row last = orders.row(2);
        form.ui.alv->selectRow(1);
        form.ui.Auftraglschen1->trigger();
        QCOMPARE(orders.count(), 2);
        QCOMPARE(orders.row(0), before);
        QCOMPARE(orders.row(1), last);
    }

    void newVehicle()
    {
        TForm1& form = *fixture->form;
        PromptAnswer prompt;
        ModalAnswers answers;
        // Two of the three call signs are identical, so duplicates must be kept.
        for (const QString callSign : {"Florian Musterstadt 3/83-1", "Florian Musterstadt 1/44-1",
                                       "Florian Musterstadt 1/44-1"}) {
            // The answer is queued before the click, because the prompt is modal and opens during
            // the click.
            answers.push(answerPrompt(prompt, callSign));
            QTest::mouseClick(form.ui.xpButton3, Qt::LeftButton);
        }
        QCOMPARE(prompt.caption, "Fahrzeug einfügen");
        QCOMPARE(prompt.defaultText, QString());
        // The list shows both copies, with 1/44-1 ahead of 3/83-1 although 3/83-1 was entered
        // first.
        QCOMPARE(captions(form.ui.wache->table()),
                 (QStringList{"Florian Musterstadt 1/44-1", "Florian Musterstadt 1/44-1",
                              "Florian Musterstadt 3/83-1"}));

        // A cancelled prompt adds nothing.
        answers.push(answerPrompt(prompt, QString()));
        QTest::mouseClick(form.ui.xpButton3, Qt::LeftButton);
        QVERIFY(prompt.seen);
        QCOMPARE(form.ui.wache->table().count(), 3);
    }

    void moveToTheOperationAndBack()
    {
        TForm1& form = *fixture->form;
        auto& station = form.ui.wache->table();
        auto& deployed = form.ui.einsatz->table();
        // The results below show the station in the order 1/10-1, 2/46-1, 3/83-1. So row 1 is
        // 2/46-1 the first time and, once that vehicle has left, 3/83-1 the second time.
        for (const char* callSign : {"Florian 2/46-1", "Florian 1/10-1", "Florian 3/83-1"})
            journal::addVehicle(station, callSign);
        form.ui.er->setEditText("Angefangen");
        // One manual radio log entry is written first, so the three move rows are numbered 2 to 4.
        QTest::mouseClick(form.ui.xpButton2, Qt::LeftButton);

        form.ui.wache->selectRow(1);
        form.ui.IndenEinsatzbernehmen1->trigger();
        form.ui.wache->selectRow(1);
        form.ui.IndenEinsatzbernehmen1->trigger();
        QCOMPARE(captions(station), QStringList{"Florian 1/10-1"});
        QCOMPARE(captions(deployed), (QStringList{"Florian 2/46-1", "Florian 3/83-1"}));

        // Row 0 of the deployed list is 2/46-1, which goes back to the station.
        form.ui.einsatz->selectRow(0);
        form.ui.AusdemEinsatzlschen1->trigger();
        QCOMPARE(captions(station), (QStringList{"Florian 1/10-1", "Florian 2/46-1"}));
        QCOMPARE(captions(deployed), QStringList{"Florian 3/83-1"});

        const auto& log = form.ui.lv->table();
        QCOMPARE(log.count(), 4);
        using Column = journal::RadioLogColumn;
        const auto move = [](const QString& number, const QString& text) {
            return testing::ExpectedLogRow{{Column::Number, number},
                                           {Column::Type, "Doku"},
                                           {Column::Channel, "-"},
                                           {Column::Text, text}};
        };
        // Three expected rows are checked against the four-row log, starting after the manual
        // entry. An empty result means no difference was found.
        QCOMPARE(testing::differences(log,
                                      {move("2", "Florian 2/46-1 dem Einsatz zugeteilt"),
                                       move("3", "Florian 3/83-1 dem Einsatz zugeteilt"),
                                       move("4", "Florian 2/46-1 aus dem Einsatz enfernt")},
                                      1),
                 QString());

        // Deleting from the station writes nothing.
        form.ui.wache->selectRow(0);
        form.ui.Lschen1->trigger();
        QCOMPARE(captions(station), QStringList{"Florian 2/46-1"});
        QCOMPARE(log.count(), 4);
    }

    void reportBack()
    {
        TForm1& form = *fixture->form;
        journal::addVehicle(form.ui.einsatz->table(), "Florian 1/44-1");
        // Half-typed text is set in er so the check below shows that the report-back command
        // replaces it. The channel in uber must stay as it was.
        form.ui.er->setEditText("halb getippt");
        form.ui.typ->setEditText("Spruch");
        form.ui.uber->setEditText("4m");
        form.ui.PageControl2->setCurrentWidget(form.ui.TabSheet3);
        form.ui.einsatz->setFocus();
        form.ui.einsatz->selectRow(0);
        // The command fills er with "Von" and the call sign, switches to the radio log page and
        // focuses er, without writing a log row.
        form.ui.Rckmeldung1->trigger();
        QCOMPARE(form.ui.er->currentText(), "Von Florian 1/44-1:");
        QCOMPARE(form.ui.typ->currentText(), "Rückmeldung");
        QCOMPARE(form.ui.uber->currentText(), "4m");
        QCOMPARE(form.ui.PageControl1->currentWidget(), form.ui.TabSheet2);
        QVERIFY(form.ui.er->hasFocus());
        QCOMPARE(form.ui.lv->table().count(), 0);
    }

    void nothingSelectedChangesNothing()
    {
        TForm1& form = *fixture->form;
        journal::addVehicle(form.ui.wache->table(), "Florian 1");
        journal::addVehicle(form.ui.einsatz->table(), "Florian 2");
        journal::appendOrderRow(form.ui.alv->table(), "10:00:00", "Hoch", "x");
        form.ui.er->setEditText("bleibt");
        int prompts = 0;
        ModalAnswers answers;
        // Any modal dialog is counted and closed, so a command that asked would raise `prompts`
        // instead of blocking the test.
        answers.otherwise([&](QWidget* w) {
            ++prompts;
            w->close();
        });
        // Each of these seven commands is triggered with nothing selected in any list.
        for (QAction* a : {form.ui.Lschen1, form.ui.IndenEinsatzbernehmen1, form.ui.Auftraglschen1,
                           form.ui.Textbearbeiten1, form.ui.Priorittfestlegen1,
                           form.ui.AusdemEinsatzlschen1, form.ui.Rckmeldung1})
            a->trigger();
        // A command asks synchronously: had any asked, it would have been answered by now.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(prompts, 0);
        QCOMPARE(captions(form.ui.wache->table()), QStringList{"Florian 1"});
        QCOMPARE(captions(form.ui.einsatz->table()), QStringList{"Florian 2"});
        QCOMPARE(form.ui.alv->table().count(), 1);
        QCOMPARE(form.ui.lv->table().count(), 0);
        QCOMPARE(form.ui.er->currentText(), "bleibt");
    }

    void popupMenus_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("menu");
        QTest::newRow("wache") << "wache"
                               << "PopupMenu1";
        QTest::newRow("alv") << "alv"
                             << "PopupMenu2";
        QTest::newRow("einsatz") << "einsatz"
                                 << "PopupMenu3";
    }

    void popupMenus()
    {
        QFETCH(QString, view);
        QFETCH(QString, menu);
        TForm1& form = *fixture->form;
        auto* list = form.findChild<TListView*>(view);
        auto* popup = form.findChild<QMenu*>(menu);
        // Only the lower page that holds the list is shown, so the viewport can take the event.
        form.ui.PageControl2->setCurrentWidget(view == "alv" ? form.ui.TabSheet4
                                                             : form.ui.TabSheet3);
        list->setFocus();
        // The X11 platform turns the menu key into this event; the offscreen one does not.
        for (auto reason : {QContextMenuEvent::Keyboard, QContextMenuEvent::Mouse}) {
            const QPoint at(20, 10);
            // The event's position is in viewport coordinates, and its global position comes from
            // mapToGlobal of the same point.
            QContextMenuEvent event(reason, at, list->viewport()->mapToGlobal(at));
            QApplication::sendEvent(list->viewport(), &event);
            // The menu may open through the event loop, so the test polls for it and closes it
            // before trying the other reason.
            QTRY_VERIFY(popup->isVisible());
            popup->close();
        }
    }

private:
    std::unique_ptr<FormFixture> fixture;
};

QTEST_MAIN(TestOrdersVehicles)
#include "tst_orders_vehicles.moc"
