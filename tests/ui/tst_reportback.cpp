// SPDX-License-Identifier: GPL-3.0-or-later
// "Letzte Meldung" in the real window: the minutes beside a deployed vehicle, the warning once
// the interval has passed, and the interval set through the list's popup menu.
#include "Captions.h"
#include "FakeClocks.h"
#include "FormFixture.h"

#include "journal/Stamps.h"
#include "journal/VehicleBoard.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>

using testing::buttonNamed;
using testing::captions;
using testing::FormFixture;
using testing::ModalAnswers;

namespace
{

struct Prompt {
    QString caption, label, defaultText;
};

// Types `text` into the next prompt and confirms it, or cancels it when `text` is null.
ModalAnswers::Answer answerPrompt(Prompt& seen, const QString& text)
{
    // The answer captures `seen` by reference, so the Prompt must outlive the dialog it answers,
    // and it captures `text` by value. Caption and default text are overwritten on each use, but
    // label texts are appended, so a reused Prompt keeps the labels of earlier prompts.
    return [&seen, text](QWidget* w) {
        seen.caption = w->windowTitle();
        for (const QLabel* label : w->findChildren<QLabel*>())
            seen.label += label->text();
        auto* edit = w->findChild<QLineEdit*>();
        seen.defaultText = edit->text();
        if (text.isNull()) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return;
        }
        // Selecting all and deleting first clears the offered default, so typing "30" gives "30"
        // and not "2030".
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        testing::typeText(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
}

// The text in column 1, "Letzte Meldung", of the given row of the deployment list.
QString shown(const TForm1& form, int row)
{
    return form.ui.einsatz->model()->index(row, 1).data().toString();
}

// Returns "keine Tabelle" when the accessible table is missing, so a comparison against an empty
// description fails instead of dereferencing null.
QString description(TForm1& form, int row)
{
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.ui.einsatz);
    if (!list || !list->tableInterface())
        return QStringLiteral("keine Tabelle");
    return list->tableInterface()->rowDescription(row);
}

// Opens the popup menu of `list` from the keyboard and presses `letter` in it.
void chooseFromPopup(TListView* list, Qt::Key letter)
{
    // The focus must be on the list so that Key_Menu opens its own popup and not another widget's.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Menu);
    QMenu* popup = list->popupMenu();
    // The popup appears through the event loop, so the test retries until it is visible before
    // pressing the letter.
    QTRY_VERIFY(popup->isVisible());
    QTest::keyClick(popup, letter);
}

void deployFirstWithKeys(TForm1& form)
{
    form.ui.PageControl2->setCurrentWidget(form.ui.TabSheet3);
    form.ui.wache->setFocus();
    QTest::keyClick(form.ui.wache, Qt::Key_Home);
    // Home must select row 0, or the popup would act on no vehicle or on a different one.
    QCOMPARE(form.ui.wache->selectedRow(), 0);
    chooseFromPopup(form.ui.wache, Qt::Key_I);
    // The offscreen platform activates the menu late, after it closed: the window is made
    // active again, as the operator's desktop has it.
    QTRY_VERIFY(!form.ui.PopupMenu1->isVisible());
    QApplication::processEvents();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

} // namespace

class TestReportBack : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Stamps and report-back times never depend on the moment a test runs or its speed.
        clocks = std::make_unique<testing::FakeClocks>(14, 5, 33);
        // Without active accessibility, queryAccessibleInterface gives no table interface and
        // description() fails every comparison.
        QAccessible::setActive(true);
    }
    // The clocks live for the whole test case, so time passed in one test function is still passed
    // in the next.
    void cleanupTestCase() { clocks.reset(); }
    void init()
    {
        // Each test function gets a fresh form holding the same two vehicles.
        fixture = std::make_unique<FormFixture>();
        for (const char* callSign : {"Florian 1/44-1", "Florian 2/46-1"})
            journal::addVehicle(fixture->form->ui.wache->table(), callSign);
    }
    void cleanup() { fixture.reset(); }

    void column()
    {
        TForm1& form = *fixture->form;
        QHeaderView* header = form.ui.einsatz->header();
        QCOMPARE(form.ui.einsatz->model()->headerData(1, Qt::Horizontal).toString(),
                 "Letzte Meldung");
        QCOMPARE(form.ui.einsatz->columnWidth(0), 300);
        QVERIFY(form.ui.einsatz->columnWidth(1) >
                header->fontMetrics().horizontalAdvance("Letzte Meldung"));
        // The list keeps its width; the column is scrolled into view.
        QCOMPARE(form.ui.einsatz->width(), 313);
        QScrollBar* bar = form.ui.einsatz->horizontalScrollBar();
        // The scroll range equals the header length minus the viewport width, so the columns
        // overflow the fixed 313-pixel list instead of widening it.
        QCOMPARE(bar->maximum(), header->length() - form.ui.einsatz->viewport()->width());
        bar->setValue(bar->maximum());
        // Scrolled to the end, the right edge of column 1 meets the right edge of the viewport
        // exactly.
        QCOMPARE(header->sectionViewportPosition(1) + form.ui.einsatz->columnWidth(1),
                 form.ui.einsatz->viewport()->width());
    }

    void minutesAndTheWarning()
    {
        TForm1& form = *fixture->form;
        deployFirstWithKeys(form);
        QTRY_COMPARE(captions(form.ui.einsatz->table()), QStringList{"Florian 1/44-1"});
        QCOMPARE(shown(form, 0), "0 min");
        // A fresh deployment shows 0 minutes and carries no warning.
        QCOMPARE(description(form, 0), QString());

        // The operator is typing when the warning comes.
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        form.ui.er->setFocus();
        QTest::keyClicks(form.ui.er, "Wasser");
        // Just short of the interval of 20 minutes; then the moment it has passed, the window
        // shows it by itself.
        clocks->pass(std::chrono::milliseconds(20 * 60 * 1000 - 20));
        // 20 min minus 20 ms is 1199.98 s, which shows as "19 min", so the minutes are whole ones,
        // not rounded up, and there is still no warning.
        form.updateReportTimes();
        QCOMPARE(shown(form, 0), "19 min");
        QCOMPARE(description(form, 0), QString());
        clocks->pass(std::chrono::milliseconds(20));
        // No updateReportTimes() call here: the retry only passes if the window notices the
        // elapsed 20 minutes by itself.
        QTRY_COMPARE(shown(form, 0), "20 min");
        // The overdue time counts from the end of the interval: 20 − 20 = 0 min, and one minute
        // later 21 − 20 = 1 min.
        QCOMPARE(description(form, 0), "Rückmeldung überfällig seit 0 min");
        clocks->pass(std::chrono::minutes(1));
        form.updateReportTimes();
        QCOMPARE(shown(form, 0), "21 min");
        QCOMPARE(description(form, 0), "Rückmeldung überfällig seit 1 min");
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.ui.einsatz);
        // The cell in the minutes column carries the same description as its row.
        QCOMPARE(list->tableInterface()->cellAt(0, 1)->text(QAccessible::Description),
                 "Rückmeldung überfällig seit 1 min");
        // The warning opens no modal dialog and takes no focus, so the operator's typing goes on:
        // "Wasser" plus " marsch".
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QVERIFY(form.ui.er->hasFocus());
        QTest::keyClicks(form.ui.er, " marsch");
        QCOMPARE(form.ui.er->currentText(), "Wasser marsch");

        // Drawn in the warning colours, which the row asks for in both columns.
        const QModelIndex index = form.ui.einsatz->model()->index(0, 0);
        const QColor background = index.data(Qt::BackgroundRole).value<QBrush>().color();
        const QColor text = index.data(Qt::ForegroundRole).value<QBrush>().color();
        QVERIFY(background.isValid() && text.isValid());
        // A gray-level difference of more than 100 makes the warning text readable on its
        // background.
        QVERIFY(qAbs(qGray(background.rgb()) - qGray(text.rgb())) > 100);
        // The selection is cleared so its highlight does not cover the row colours in the grab.
        form.ui.einsatz->clearSelection();
        const QImage drawn = form.ui.einsatz->viewport()->grab().toImage();
        const int middle = form.ui.einsatz->rowHeight() / 2;
        // x = 295 lies inside column 0, which is 300 pixels wide. The second row, which is not
        // overdue, must not have the warning background there.
        QCOMPARE(drawn.pixelColor(295, middle), background);
        QVERIFY(drawn.pixelColor(295, middle + form.ui.einsatz->rowHeight()) != background);
        // The minutes, scrolled into view.
        QScrollBar* bar = form.ui.einsatz->horizontalScrollBar();
        bar->setValue(bar->maximum());
        const QImage scrolled = form.ui.einsatz->viewport()->grab().toImage();
        QCOMPARE(
            scrolled.pixelColor(form.ui.einsatz->header()->sectionViewportPosition(1) + 95, middle),
            background);
        bar->setValue(0);

        // A report-back entered with the keys ends the warning.
        form.ui.er->setEditText("Von Florian 1/44-1: eingetroffen");
        QTest::keyClick(form.ui.er, Qt::Key_Return);
        QTest::keyClick(form.ui.typ, Qt::Key_Return);
        QTest::keyClick(form.ui.uber, Qt::Key_Return);
        QCOMPARE(form.ui.lv->table().count(), 2);
        QCOMPARE(shown(form, 0), "0 min");
        QCOMPARE(description(form, 0), QString());
        QVERIFY(!index.data(Qt::BackgroundRole).isValid());
    }

    void intervalThroughThePopup()
    {
        TForm1& form = *fixture->form;
        deployFirstWithKeys(form);
        QTRY_COMPARE(form.ui.einsatz->table().count(), 1);
        // 25 minutes against the default interval of 20 shows 5 minutes overdue.
        clocks->pass(std::chrono::seconds(25 * 60));
        form.updateReportTimes();
        QCOMPARE(description(form, 0), "Rückmeldung überfällig seit 5 min");

        Prompt prompt;
        {
            ModalAnswers answers;
            answers.push(answerPrompt(prompt, "30"));
            // F picks the interval entry from the deployment list's popup.
            chooseFromPopup(form.ui.einsatz, Qt::Key_F);
            QTRY_VERIFY(answers.allUsed());
        }
        QCOMPARE(prompt.caption, "Rückmeldefrist");
        QCOMPARE(prompt.label, "Minuten ohne Meldung bis zur Warnung:");
        QCOMPARE(prompt.defaultText, "20");
        // With 30 accepted, 25 minutes is no longer overdue, so the warning goes while the minutes
        // stay.
        QCOMPARE(form.operation().reportInterval(), 30);
        QCOMPARE(description(form, 0), QString());
        QCOMPARE(shown(form, 0), "25 min");
        // Nothing of it in the radio log.
        QCOMPARE(form.ui.lv->table().count(), 1);

        // Cancelled, nothing changes; and the prompt offers what holds now.
        {
            ModalAnswers answers;
            // A null text makes answerPrompt press Escape. The prompt then offers the interval now
            // in force, 30.
            answers.push(answerPrompt(prompt, QString()));
            chooseFromPopup(form.ui.einsatz, Qt::Key_F);
            QTRY_VERIFY(answers.allUsed());
        }
        QCOMPARE(prompt.defaultText, "30");
        QCOMPARE(form.operation().reportInterval(), 30);
    }

    void refusedIntervals_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addRow("zero") << "0";
        // 1440 is the largest allowed value, so 1441 is one past the range.
        QTest::addRow("more than a day") << "1441";
        QTest::addRow("fraction") << "7,5";
        QTest::addRow("words") << "zehn";
        QTest::addRow("empty") << "";
    }

    void refusedIntervals()
    {
        QFETCH(QString, typed);
        TForm1& form = *fixture->form;
        Prompt prompt;
        QString message;
        {
            ModalAnswers answers;
            answers.push(answerPrompt(prompt, typed));
            // The second answer takes the refusal message box. If the dialog is not a QMessageBox,
            // `message` stays empty and the comparison below fails.
            answers.push([&message](QWidget* w) {
                if (auto* box = qobject_cast<QMessageBox*>(w))
                    message = box->text();
                ModalAnswers::closeDialog(w);
            });
            chooseFromPopup(form.ui.einsatz, Qt::Key_F);
            QTRY_VERIFY(answers.allUsed());
        }
        QCOMPARE(message, "Die Rückmeldefrist ist eine ganze Zahl von Minuten von 1 bis 1440. "
                          "Sie bleibt bei 20 Minuten.");
        QCOMPARE(form.operation().reportInterval(), 20);
        // After a refusal, no value is stored in the operation's ReportInterval field.
        QCOMPARE(form.operation().field(journal::Operation::Field::ReportInterval), QString());
    }

private:
    std::unique_ptr<testing::FakeClocks> clocks;
    std::unique_ptr<FormFixture> fixture;
};

QTEST_MAIN(TestReportBack)
#include "tst_reportback.moc"
