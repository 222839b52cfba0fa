// SPDX-License-Identifier: GPL-3.0-or-later
// "&Berichtigen…" in the real window: a correction is a new radio log row, and the row it
// corrects stays as it was, struck out on screen and legible everywhere.

#include "FormFixture.h"
#include "LogRows.h"

#include "journal/Stamps.h"
#include "protocol/ProtocolBuilder.h"
#include "store/Recording.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

using testing::FormFixture;
using testing::ModalAnswers;

namespace
{

std::time_t fixedClock()
{
    return 1781690733;
}

// What the prompt showed, and how it was answered: a text typed over the selection and
// confirmed with Enter, or one of the keys alone.
struct Prompt {
    QString caption, label, defaultText;
    bool wholeSelected = false;
};

ModalAnswers::Answer answer(Prompt& seen, const QString& typed, Qt::Key key = Qt::Key_Return)
{
    return [&seen, typed, key](QWidget* dialog) {
        seen.caption = dialog->windowTitle();
        if (auto* label = dialog->findChild<QLabel*>())
            seen.label = label->text();
        auto* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit);
        seen.defaultText = edit->text();
        seen.wholeSelected = edit->selectedText() == edit->text();
        if (!typed.isEmpty())
            testing::typeText(edit, typed);
        QTest::keyClick(edit, key);
    };
}

void enterMessage(TForm1& form, const QString& text)
{
    testing::enterMessage(form, text, "Spruch", "2m");
}

// Opens the radio log's menu on its selected row and picks "&Berichtigen…" by its letter.
void correctByKeys(TListView* lv, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    lv->setFocus();
    QTest::keyClick(lv, key, modifiers);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY2(menu, "no popup menu opened");
    QCOMPARE(menu, lv->popupMenu());
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("&Berichtigen…"));
    QTest::keyClick(menu, 'b');
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

QList<journal::Row> rows(const journal::JournalTable& table)
{
    QList<journal::Row> result;
    for (int i = 0; i < table.count(); ++i)
        result.append(table.row(i));
    return result;
}

} // namespace

class TestCorrect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        journal::setClock(&fixedClock);
    }
    void cleanupTestCase() { journal::setClock(nullptr); }

    void correctionAppendsAndStrikes_data();
    void correctionAppendsAndStrikes();
    void nothingToCorrect_data();
    void nothingToCorrect();
    void emptiedCorrectionIsRefused();
    void correctionOfACorrectionStartsFromItsText();
    void rowsOfARecoveredRecordAreCorrected();
    void longTextShownAndKeptWhole();
    void rightClickCorrectsTheRowClicked();
};

void TestCorrect::correctionAppendsAndStrikes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::addRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
}

void TestCorrect::correctionAppendsAndStrikes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    FormFixture fixture;
    TForm1& form = *fixture.form;
    const QString time = journal::timeStamp();
    enterMessage(form, "RTW 3 an Einsatzstelle");
    enterMessage(form, "Lage unklar");
    TListView* lv = form.ui.lv;
    const journal::JournalTable& log = lv->table();
    QCOMPARE(log.count(), 2);
    const QList<journal::Row> entered = rows(log);
    const protocol::Document before = protocol::buildProtocol(form.operation());

    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_Home);
    QCOMPARE(lv->selectedRow(), 0);
    Prompt prompt;
    ModalAnswers answers;
    answers.push(answer(prompt, "RTW 4 an Einsatzstelle"));
    correctByKeys(lv, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(answers.allUsed());
    QCOMPARE(prompt.caption, QStringLiteral("Berichtigen"));
    QCOMPARE(prompt.label, QStringLiteral("Berichtigung zu Nr. 1:"));
    QCOMPARE(prompt.defaultText, QStringLiteral("RTW 3 an Einsatzstelle"));
    QVERIFY(prompt.wholeSelected);

    QCOMPARE(log.count(), 3);
    QCOMPARE(rows(log).mid(0, 2), entered);
    QCOMPARE(testing::differences(log, 2,
                                  testing::logRow("3", time, "Berichtigung", "-",
                                                  "Berichtigung zu Nr. 1: RTW 4 an Einsatzstelle")),
             QString());
    const auto fontOf = [&log](int row) {
        return qvariant_cast<QFont>(log.index(row, 4).data(Qt::FontRole));
    };
    QVERIFY(fontOf(0).strikeOut());
    QVERIFY(!fontOf(1).strikeOut() && !fontOf(2).strikeOut());
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(lv);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->tableInterface()->cellAt(0, 4)->text(QAccessible::Description),
             QStringLiteral("Berichtigt durch Nr. 3"));
    QCOMPARE(table->tableInterface()->cellAt(0, 4)->text(QAccessible::Name),
             QStringLiteral("RTW 3 an Einsatzstelle"));
    QCOMPARE(table->tableInterface()->rowDescription(0), QStringLiteral("Berichtigt durch Nr. 3"));
    QCOMPARE(table->tableInterface()->cellAt(1, 4)->text(QAccessible::Description), QString());

    // Drawn struck out: the same text looks the same in two plain rows, and not in the
    // corrected one.
    lv->clearSelection();
    form.ui.er->setFocus();
    const QImage shown = lv->viewport()->grab().toImage();
    const auto cell = [&](int row, int column) {
        return shown.copy(lv->visualRect(log.index(row, column)));
    };
    QCOMPARE(cell(1, 1), cell(2, 1));
    for (int column : {1, 2})
        QVERIFY2(cell(0, column) != cell(1, column), qPrintable(QString::number(column)));

    // The protocol has the row as it was, struck and followed by the number of its correction,
    // and the correction after it as it stands.
    const QString firstLine =
        "1         " + time + "  Spruch          2m        RTW 3 an Einsatzstelle";
    QVERIFY(before.text().contains(firstLine + "\n"));
    QString expected = before.text();
    expected.replace(firstLine + "\n", firstLine + " (berichtigt durch Nr. 3)\n");
    const protocol::Document after = protocol::buildProtocol(form.operation());
    QCOMPARE(after.text(),
             expected + "3         " + time +
                 "  Berichtigung    -         Berichtigung zu Nr. 1: RTW 4 an Einsatzstelle\n");
    for (qsizetype i = 0; i < after.paragraphCount(); ++i) {
        const protocol::Document::Paragraph paragraph = after.paragraph(i);
        QVERIFY(!paragraph.format.style.strikeOut);
        QCOMPARE(paragraph.struck, paragraph.text.startsWith(firstLine) ? firstLine.size() : 0);
    }

    // Corrected again, from the row as it was: the new correction is in force, and the one
    // before it is struck too.
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_Home);
    answers.push(answer(prompt, "RTW 5 an Einsatzstelle"));
    correctByKeys(lv, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(prompt.defaultText, QStringLiteral("RTW 3 an Einsatzstelle"));
    QCOMPARE(log.count(), 4);
    QCOMPARE(log.subItem(3, 3), QStringLiteral("Berichtigung zu Nr. 1: RTW 5 an Einsatzstelle"));
    QCOMPARE(log.row(0), entered.at(0));
    for (int row : {0, 2})
        QCOMPARE(table->tableInterface()->cellAt(row, 0)->text(QAccessible::Description),
                 QStringLiteral("Berichtigt durch Nr. 4"));
    QVERIFY(fontOf(2).strikeOut() && !fontOf(3).strikeOut());
}

void TestCorrect::nothingToCorrect_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addRow("cancelled with Esc") << "Lage unter Kontrolle" << int(Qt::Key_Escape);
    QTest::addRow("the text unchanged") << "" << int(Qt::Key_Return);
    QTest::addRow("the text retyped") << "Lage unklar" << int(Qt::Key_Return);
}

// Nothing to log: no row, nothing struck, and the prompt asked once.
void TestCorrect::nothingToCorrect()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    FormFixture fixture;
    TForm1& form = *fixture.form;
    enterMessage(form, "Lage unklar");
    TListView* lv = form.ui.lv;
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_End);
    Prompt prompt;
    ModalAnswers answers;
    answers.push(answer(prompt, typed, Qt::Key(key)));
    correctByKeys(lv, Qt::Key_F10, Qt::ShiftModifier);
    QVERIFY(answers.allUsed());
    QCOMPARE(prompt.caption, QStringLiteral("Berichtigen"));
    QCOMPARE(lv->table().count(), 1);
    QVERIFY(!form.operation().corrections().isCorrected(0));
    QVERIFY(!lv->table().index(0, 4).data(Qt::FontRole).isValid());
}

// A correction to nothing is refused, and the operator is told so.
void TestCorrect::emptiedCorrectionIsRefused()
{
    FormFixture fixture;
    TForm1& form = *fixture.form;
    enterMessage(form, "RTW 3 an Einsatzstelle");
    enterMessage(form, "Lage unklar");
    TListView* lv = form.ui.lv;
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_End);
    Prompt prompt;
    QString told;
    ModalAnswers answers;
    answers.push([&](QWidget* dialog) {
        answer(prompt, "", Qt::Key_Delete)(dialog);
        QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
    });
    answers.push([&told](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY2(box, qPrintable(dialog->metaObject()->className()));
        told = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    correctByKeys(lv, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(answers.allUsed());
    QCOMPARE(prompt.defaultText, QStringLiteral("Lage unklar"));
    QCOMPARE(told,
             QStringLiteral("Eine leere Berichtigung wird nicht eingetragen. Nr. 2 bleibt, wie sie "
                            "ist."));
    QCOMPARE(lv->table().count(), 2);
    QVERIFY(!form.operation().corrections().isCorrected(1));
}

// A correction row says "Berichtigung zu Nr. n: " before what it corrects to; correcting it
// starts from what it says, and the new row names the row both correct: it is the one in force
// for that row, and strikes the correction before it.
void TestCorrect::correctionOfACorrectionStartsFromItsText()
{
    FormFixture fixture;
    TForm1& form = *fixture.form;
    enterMessage(form, "RTW 3 an Einsatzstelle");
    TListView* lv = form.ui.lv;
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_Home);
    Prompt prompt;
    ModalAnswers answers;
    answers.push(answer(prompt, "RTW 4 an Einsatzstelle"));
    correctByKeys(lv, Qt::Key_Menu, Qt::NoModifier);
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_End);
    QCOMPARE(lv->selectedRow(), 1);
    // Confirmed as it stands first: what the correction says is unchanged.
    answers.push(answer(prompt, ""));
    answers.push(answer(prompt, "RTW 4 auf Anfahrt"));
    correctByKeys(lv, Qt::Key_Menu, Qt::NoModifier);
    QCOMPARE(prompt.label, QStringLiteral("Berichtigung zu Nr. 1:"));
    QCOMPARE(prompt.defaultText, QStringLiteral("RTW 4 an Einsatzstelle"));
    QVERIFY(prompt.wholeSelected);
    const journal::JournalTable& log = lv->table();
    QCOMPARE(log.count(), 2);
    // Then with a new text.
    correctByKeys(lv, Qt::Key_Menu, Qt::NoModifier);
    QVERIFY(answers.allUsed());
    QCOMPARE(prompt.defaultText, QStringLiteral("RTW 4 an Einsatzstelle"));
    QCOMPARE(log.count(), 3);
    QCOMPARE(log.subItem(2, 3), QStringLiteral("Berichtigung zu Nr. 1: RTW 4 auf Anfahrt"));
    QCOMPARE(form.operation().corrections().correctedBy(0), 2);
    QCOMPARE(form.operation().corrections().correctedBy(1), 2);
    QVERIFY(!form.operation().corrections().isCorrected(2));
    // On paper: one statement stands, and each struck row names it.
    const protocol::Document doc = protocol::buildProtocol(form.operation());
    const QStringList lines = doc.text().split('\n');
    const qsizetype first = lines.indexOf(QRegularExpression("^1 .*"));
    QVERIFY(first > 0);
    QVERIFY(lines.at(first).endsWith("RTW 3 an Einsatzstelle (berichtigt durch Nr. 3)"));
    QVERIFY(lines.at(first + 1).endsWith(
        "Berichtigung zu Nr. 1: RTW 4 an Einsatzstelle (berichtigt durch Nr. 3)"));
    QVERIFY(lines.at(first + 2).endsWith("Berichtigung zu Nr. 1: RTW 4 auf Anfahrt"));
}

// Rows the window restored from its crash record came from no command of this run: they are
// corrected by the number the operator sees, and the rows entered since alike.
void TestCorrect::rowsOfARecoveredRecordAreCorrected()
{
    QTemporaryDir state;
    QVERIFY(state.isValid());
    {
        FormFixture first(FormFixture::Showing::Hidden);
        store::Recording recording(state.path());
        first.form->setRecording(&recording, state.path());
        {
            ModalAnswers startBoxes;
            startBoxes.otherwise([](QWidget* box) { ModalAnswers::closeDialog(box); });
            first.form->showMaximized();
        }
        QVERIFY(QTest::qWaitForWindowActive(first.form.get()));
        enterMessage(*first.form, "RTW 3 an Einsatzstelle");
        enterMessage(*first.form, "Lage unklar");
        QCOMPARE(first.form->ui.lv->table().count(), 2);
        first.form.reset();
    } // ends without the confirmed close, as a crash would

    FormFixture second(FormFixture::Showing::Hidden);
    store::Recording recording(state.path());
    TForm1& form = *second.form;
    form.setRecording(&recording, state.path());
    QStringList asked;
    {
        ModalAnswers startBoxes;
        startBoxes.otherwise([&asked](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                ModalAnswers::closeDialog(modal);
                return;
            }
            asked.append(box->text());
            if (QPushButton* yes = testing::buttonNamed(box, "&Ja"))
                yes->click();
            else
                box->close();
        });
        form.showMaximized();
    }
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(!asked.filter("Aufzeichnung wiederherstellen?").isEmpty());
    TListView* lv = form.ui.lv;
    const journal::JournalTable& log = lv->table();
    QCOMPARE(log.count(), 2);
    enterMessage(form, "Nach dem Neustart");

    Prompt prompt;
    ModalAnswers answers;
    for (const char* text : {"RTW 4 an Einsatzstelle", "Lage unter Kontrolle", "Nach dem Start"})
        answers.push(answer(prompt, text));
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down}) {
        lv->setFocus();
        QTest::keyClick(lv, key);
        correctByKeys(lv, Qt::Key_Menu, Qt::NoModifier);
    }
    QVERIFY(answers.allUsed());
    QCOMPARE(log.count(), 6);
    QCOMPARE(log.subItem(3, 3), QStringLiteral("Berichtigung zu Nr. 1: RTW 4 an Einsatzstelle"));
    QCOMPARE(log.subItem(4, 3), QStringLiteral("Berichtigung zu Nr. 2: Lage unter Kontrolle"));
    QCOMPARE(log.subItem(5, 3), QStringLiteral("Berichtigung zu Nr. 3: Nach dem Start"));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(form.operation().corrections().correctedBy(row), row + 3);
}

// A default beyond what may be typed is shown and comes back whole.
void TestCorrect::longTextShownAndKeptWhole()
{
    FormFixture fixture;
    TForm1& form = *fixture.form;
    const QString longText = QStringLiteral("Lagemeldung: ") + QString(300, QLatin1Char('x'));
    form.ui.er->setEditText(longText);
    form.xpButton2Click();
    TListView* lv = form.ui.lv;
    lv->setFocus();
    QTest::keyClick(lv, Qt::Key_Home);
    Prompt prompt;
    ModalAnswers answers;
    answers.push([&prompt](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit);
        prompt.defaultText = edit->text();
        // Past the typing limit the operator can only take away.
        QTest::keyClick(edit, Qt::Key_End);
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    correctByKeys(lv, Qt::Key_Menu, Qt::NoModifier);
    QCOMPARE(prompt.defaultText, longText);
    QCOMPARE(lv->table().count(), 2);
    QCOMPARE(lv->table().subItem(1, 3), QStringLiteral("Berichtigung zu Nr. 1: Lagemeldung: ") +
                                            QString(290, QLatin1Char('x')));
}

// The right button selects the row under it and opens the menu there.
void TestCorrect::rightClickCorrectsTheRowClicked()
{
    FormFixture fixture;
    TForm1& form = *fixture.form;
    enterMessage(form, "RTW 3 an Einsatzstelle");
    enterMessage(form, "Lage unklar");
    TListView* lv = form.ui.lv;
    lv->selectRow(0);
    // Through the window, as the window system sends it: that is where the menu comes from.
    const QPoint onSecond = lv->viewport()->mapTo(&form, lv->rowRect(1).center());
    QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, onSecond);
    QCOMPARE(lv->selectedRow(), 1);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY2(menu, "no popup menu opened");
    QCOMPARE(menu, lv->popupMenu());
    Prompt prompt;
    ModalAnswers answers;
    answers.push(answer(prompt, "Lage unter Kontrolle"));
    QTest::keyClick(menu, 'b');
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(prompt.label, QStringLiteral("Berichtigung zu Nr. 2:"));
    QCOMPARE(lv->table().subItem(2, 3),
             QStringLiteral("Berichtigung zu Nr. 2: Lage unter Kontrolle"));
    QVERIFY(form.operation().corrections().isCorrected(1));
    QVERIFY(!form.operation().corrections().isCorrected(0));
}

QTEST_MAIN(TestCorrect)
#include "tst_correct.moc"
