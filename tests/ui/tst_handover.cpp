// SPDX-License-Identifier: GPL-3.0-or-later
// "&Ablösung…" in the real window: the initials of the operator who takes the desk, the summary
// of what they take over, the hand-over row, the rows after it, and which day each row is on.

#include "FakeClocks.h"
#include "FormFixture.h"
#include "LogRows.h"

#include "journal/Columns.h"
#include "journal/Stamps.h"

#include <QAccessible>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolTip>

using testing::FormFixture;
using testing::ModalAnswers;
using Column = journal::RadioLogColumn;

namespace
{

void enterMessage(TForm1& form, const QString& text)
{
    testing::enterMessage(form, text, "Spruch", "2m");
}

void enterOrder(TForm1& form, const QString& text, int priority)
{
    form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet5);
    form.ui.pri->setCurrentRow(priority);
    form.ui.auftr->setFocus();
    testing::typeText(form.ui.auftr, text);
    QTest::keyClick(form.ui.auftr, Qt::Key_Return);
}

// Opens "&Datei" by its letter and picks "&Ablösung…" by its own.
void handOverByKeys(TForm1& form)
{
    // The menu bar's letters work in the active window; the offscreen platform does not give
    // it back by itself when a prompt closes, as a window manager does.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.ui.lv->setFocus();
    QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(menu, form.ui.Datei1);
    QTest::keyClick(menu, Qt::Key_A);
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

struct Seen {
    QString caption, label, text;
};

// With SPRECHKLADDE_SHOTS naming a folder, what the operator sees at this step is kept there,
// to be looked at after a run in an X session.
void keepShot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("SPRECHKLADDE_SHOTS");
    if (!folder.isEmpty())
        widget->window()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Types `initials` into the prompt and confirms it.
ModalAnswers::Answer typeInitials(Seen& seen, const QString& initials)
{
    return [&seen, initials](QWidget* dialog) {
        seen.caption = dialog->windowTitle();
        if (auto* label = dialog->findChild<QLabel*>())
            seen.label = label->text();
        auto* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit);
        testing::typeText(edit, initials);
        keepShot(dialog,
                 QStringLiteral("prompt-") + QString::fromLatin1(QTest::currentTestFunction()));
        QTest::keyClick(edit, Qt::Key_Return);
    };
}

// Reads a message box and answers it with a key.
ModalAnswers::Answer pressOnBox(Seen& seen, Qt::Key key)
{
    return [&seen, key](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        keepShot(box, QStringLiteral("box-") + QString::fromLatin1(QTest::currentTestFunction()) +
                          QString::fromLatin1(QTest::currentDataTag()));
        QTest::keyClick(box, key);
    };
}

} // namespace

class TestHandOver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void menuEntry();
    void handOver_data();
    void handOver();
    void refusedInitials_data();
    void refusedInitials();
    void initialsColumnAndRowDetails();
    void acrossMidnightInTheSavedProtocol();
};

void TestHandOver::menuEntry()
{
    FormFixture fixture(FormFixture::Showing::Hidden);
    QStringList items;
    for (const QAction* action : fixture.form->ui.Datei1->actions())
        items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // Last before the separator above "&Beenden", and without a shortcut.
    const qsizetype at = items.indexOf(QStringLiteral("&Ablösung…"));
    QVERIFY(at > items.indexOf(QStringLiteral("&Drucken")));
    QCOMPARE(items.value(at + 1), QStringLiteral("-"));
    QCOMPARE(items.value(at + 2), QStringLiteral("&Beenden"));
    QCOMPARE(items.last(), QStringLiteral("&Beenden"));
    const auto* action = fixture.form->ui.Datei1->actions().at(at);
    QVERIFY(action->shortcut().isEmpty());
}

void TestHandOver::handOver_data()
{
    QTest::addColumn<bool>("confirmed");
    QTest::addRow("Enter confirms") << true;
    QTest::addRow("Esc cancels") << false;
}

// The summary names the open orders with their priority and the deployed vehicles with their
// last report, the overdue ones marked; only Enter writes the row.
void TestHandOver::handOver()
{
    QFETCH(bool, confirmed);
    testing::FakeClocks clocks(14, 0);
    FormFixture fixture;
    TForm1& form = *fixture.form;
    enterOrder(form, "Wasserversorgung aufbauen", 0);
    {
        Seen prompt;
        ModalAnswers answers;
        answers.push(typeInitials(prompt, "Florian 3/44-1"));
        QTest::mouseClick(form.ui.xpButton3, Qt::LeftButton);
        QVERIFY(answers.allUsed());
    }
    form.ui.wache->selectRow(form.ui.wache->table().count() - 1);
    form.ui.IndenEinsatzbernehmen1->trigger();
    QCOMPARE(form.ui.einsatz->table().count(), 1);
    clocks.pass(std::chrono::minutes(25));
    enterMessage(form, "Lage unverändert");

    const journal::JournalTable& log = form.ui.lv->table();
    const int before = log.count();
    Seen prompt, summary;
    {
        ModalAnswers answers;
        answers.push(typeInitials(prompt, "AB"));
        answers.push(pressOnBox(summary, confirmed ? Qt::Key_Return : Qt::Key_Escape));
        handOverByKeys(form);
        QTRY_VERIFY(answers.allUsed());
    }
    QCOMPARE(prompt.caption, QStringLiteral("Ablösung"));
    QVERIFY2(prompt.label.contains(QStringLiteral("Namenszeichen")), qPrintable(prompt.label));
    QCOMPARE(summary.caption, QStringLiteral("Ablösung"));
    QVERIFY2(summary.text.contains(QStringLiteral("AB übernimmt den Platz")),
             qPrintable(summary.text));
    QVERIFY2(summary.text.contains(QStringLiteral("Hoch")) &&
                 summary.text.contains(QStringLiteral("Wasserversorgung aufbauen")),
             qPrintable(summary.text));
    QVERIFY2(summary.text.contains(QStringLiteral("Florian 3/44-1  Letzte Meldung: vor 25 min  "
                                                  "(überfällig)")),
             qPrintable(summary.text));
    QVERIFY2(summary.text.contains(QStringLiteral("davon überfällig: 1")),
             qPrintable(summary.text));

    if (!confirmed) {
        QCOMPARE(log.count(), before);
        enterMessage(form, "Ohne Ablösung");
        QCOMPARE(journal::cell(log, log.count() - 1, Column::Initials), QString());
        return;
    }
    QCOMPARE(log.count(), before + 1);
    QCOMPARE(testing::differences(log, before,
                                  testing::logRow(QString::number(before + 1), journal::timeStamp(),
                                                  "Ablösung", "-", "Ablösung: AB übernimmt")
                                      .with(Column::Initials, "AB")),
             QString());
    enterMessage(form, "Nach der Ablösung");
    QCOMPARE(journal::cell(log, log.count() - 1, Column::Initials), "AB");
    {
        ModalAnswers answers;
        answers.push(typeInitials(prompt, "C.D."));
        answers.push(pressOnBox(summary, Qt::Key_Return));
        handOverByKeys(form);
        QTRY_VERIFY(answers.allUsed());
    }
    QCOMPARE(journal::cell(log, log.count() - 1, Column::Text), "Ablösung: C.D. übernimmt von AB");
    QCOMPARE(journal::cell(log, log.count() - 1, Column::Initials), "C.D.");
}

void TestHandOver::refusedInitials_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addRow("six letters") << "ABCDEF";
    QTest::addRow("hyphen") << "A-B";
    QTest::addRow("nothing") << "";
}

void TestHandOver::refusedInitials()
{
    QFETCH(QString, typed);
    FormFixture fixture;
    TForm1& form = *fixture.form;
    Seen prompt, refusal;
    {
        ModalAnswers answers;
        answers.push(typeInitials(prompt, typed));
        answers.push(pressOnBox(refusal, Qt::Key_Return));
        handOverByKeys(form);
        QTRY_VERIFY(answers.allUsed());
    }
    QCOMPARE(refusal.text, QStringLiteral("Ein Namenszeichen hat 1 bis 5 Buchstaben, Ziffern oder "
                                          "Punkte. Die Ablösung wurde nicht eingetragen."));
    QCOMPARE(form.ui.lv->table().count(), 0);
}

// "Zeichen" follows the form's columns, which keep their widths; hovering a row, or asking
// it as a screen reader does, tells its date.
void TestHandOver::initialsColumnAndRowDetails()
{
    testing::FakeClocks clocks(14, 0);
    FormFixture fixture;
    TForm1& form = *fixture.form;
    TListView* lv = form.ui.lv;
    QCOMPARE(lv->columns(), (QStringList{"Lfd. Nr.", "Uhrzeit", "Typ", "Über", "Text", "Zeichen"}));
    for (int column = 0; column < 5; ++column)
        QCOMPARE(lv->columnWidth(column), (QList<int>{50, 60, 70, 50, 700}).at(column));
    {
        Seen prompt, summary;
        ModalAnswers answers;
        answers.push(typeInitials(prompt, "AB"));
        answers.push(pressOnBox(summary, Qt::Key_Return));
        handOverByKeys(form);
        QTRY_VERIFY(answers.allUsed());
    }
    keepShot(&form, QStringLiteral("window-maximised"));
    if (qEnvironmentVariableIsSet("SPRECHKLADDE_SHOTS")) {
        // The restored window, scrolled to the initials.
        form.showNormal();
        QTRY_VERIFY(form.width() < 1000);
        lv->scrollTo(lv->model()->index(0, 5));
        keepShot(&form, QStringLiteral("window-restored"));
        form.showMaximized();
        QTRY_VERIFY(form.isMaximized());
    }
    const QModelIndex initials = lv->model()->index(0, 5);
    QCOMPARE(initials.data().toString(), "AB");
    QCOMPARE(lv->model()->headerData(5, Qt::Horizontal).toString(), "Zeichen");
    QCOMPARE(initials.data(Qt::ToolTipRole).toString(), "Datum: 19.06.2004, Namenszeichen: AB");
    // What the view shows when the mouse rests on the row, as Qt asks it after hovering.
    const QRect cell = lv->visualRect(lv->model()->index(0, 4));
    QHelpEvent hover(QEvent::ToolTip, cell.center(), lv->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(lv->viewport(), &hover);
    QTRY_COMPARE(QToolTip::text(), "Datum: 19.06.2004, Namenszeichen: AB");
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(lv);
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->tableInterface()->cellAt(0, 4)->text(QAccessible::Help),
             "Datum: 19.06.2004, Namenszeichen: AB");
}

// Rows on both sides of midnight: the saved protocol, as another program reads it, has the
// date line before the first row of the new day, and the operators at its end.
void TestHandOver::acrossMidnightInTheSavedProtocol()
{
    if (QStandardPaths::findExecutable("unrtf").isEmpty())
        QFAIL("unrtf is needed to read the saved file back");
    testing::FakeClocks clocks(23, 50);
    FormFixture fixture;
    TForm1& form = *fixture.form;
    {
        Seen prompt, summary;
        ModalAnswers answers;
        answers.push(typeInitials(prompt, "AB"));
        answers.push(pressOnBox(summary, Qt::Key_Return));
        handOverByKeys(form);
        QTRY_VERIFY(answers.allUsed());
    }
    enterMessage(form, "Vor Mitternacht");
    clocks.pass(std::chrono::minutes(25));
    enterMessage(form, "Nach Mitternacht");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("Nacht");
    {
        Seen prompt;
        ModalAnswers answers;
        answers.push([&path](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            QVERIFY(edit);
            edit->selectAll();
            testing::typeText(edit, path);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        form.ui.Speichern1->trigger();
        QVERIFY(answers.allUsed());
    }
    if (const QString folder = qEnvironmentVariable("SPRECHKLADDE_SHOTS"); !folder.isEmpty())
        QFile::copy(path + ".rtf", QDir(folder).filePath("Nacht.rtf"));
    QProcess unrtf;
    unrtf.start("unrtf", {"--text", path + ".rtf"});
    QVERIFY(unrtf.waitForFinished(30000));
    QStringList lines;
    // unrtf writes its text in Windows-1252 (Latin-1 for these letters).
    for (const QString& line : QString::fromLatin1(unrtf.readAllStandardOutput()).split('\n'))
        lines.append(line.simplified());
    const qsizetype before = lines.indexOf(QRegularExpression("^2 23:50:00 Spruch 2m Vor "
                                                              "Mitternacht \\[AB\\]$"));
    QVERIFY2(before >= 0, qPrintable(lines.join('\n')));
    QCOMPARE(lines.value(before + 1), "Datum: 20.06.2004");
    QCOMPARE(lines.value(before + 2), "3 00:15:00 Spruch 2m Nach Mitternacht [AB]");
    QVERIFY2(lines.contains("N A M E N S Z E I C H E N"), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("AB 19.06.2004 23:50:00 bis 20.06.2004 00:15:00"),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("Unterschrift Protokollführer ______________________________"),
             qPrintable(lines.join('\n')));
}

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"
