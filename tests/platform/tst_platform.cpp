// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalAnswers.h"
#include "platform/ApplicationTitle.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionGuard.h"
#include "platform/HotTracking.h"
#include "platform/InputBox.h"
#include "platform/PaperSize.h"
#include "platform/TFlatComboBox.h"
#include "platform/TFlatEdit.h"
#include "platform/TxpButton.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Each *_data slot feeds rows to the slot of the same name without the suffix, which Qt Test runs
// once per row. Modal dialogs are answered through testing::ModalAnswers: a callback pushed before
// the call gets the dialog as a QWidget, and because a modal dialog blocks until it is closed,
// every callback ends by clicking a button, pressing a key or closing the window.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The title set here is the window title that guardShowsTheErrorAndGoesOn and plainMessage
        // later expect on their message boxes.
        platform::setApplicationTitle("Trelvo Sprechkladde");
        // Collation follows the user's locale; pin a German one.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void fullStopRule_data()
    {
        // Each row pairs the text handed in with the text the error box is expected to show.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Datei x.rtf kann nicht erstellt werden"
                                << "Datei x.rtf kann nicht erstellt werden.";
        QTest::newRow("digit") << "Fehler 42"
                               << "Fehler 42.";
        QTest::newRow("full stop") << "Schon fertig."
                                   << "Schon fertig.";
        QTest::newRow("exclamation mark") << "Achtung!"
                                          << "Achtung!";
        // The rows pin the rule by the character's place next to the full stop: ',' and '!' sort
        // before '.', and '.' itself adds nothing, while '/' sorts after '.' and so does get one,
        // like letters and digits.
        QTest::newRow("comma sorts before") << "Liste,"
                                            << "Liste,";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("umlaut") << "Fehler beim Schließen: Tür"
                                << "Fehler beim Schließen: Tür.";
        // An empty message stays empty rather than becoming a lone full stop.
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // errorBoxText is the text rule alone, so these rows need no dialog and no ModalAnswers.
        QCOMPARE(platform::errorBoxText(message), shown);
    }

    void guardShowsTheErrorAndGoesOn()
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        testing::ModalAnswers answers;
        // The box's text, title and icon are copied out before it closes; the standard Ok button
        // is clicked when the box has one, otherwise a button labelled "OK", so the test holds for
        // either way of building the box.
        answers.push([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                         : testing::buttonNamed(box, "OK")->click();
        });
        // after becomes true only once guarded has returned, so the check shows the thrown
        // platform::Error stayed inside guarded and control went on.
        bool after = false;
        platform::guarded(nullptr,
                          [] { throw platform::Error("Datei ä.rtf kann nicht erstellt werden"); });
        after = true;
        QVERIFY(after);
        QCOMPARE(title, "Trelvo Sprechkladde");
        // The expected text is the error message plus the full stop from the rule in fullStopRule,
        // under the title from initTestCase.
        QCOMPARE(text, "Datei ä.rtf kann nicht erstellt werden.");
        QCOMPARE(icon, QMessageBox::Critical);
    }

    void question_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        // how is either a button text with its & accelerator marker, found through buttonNamed, or
        // one of the words Enter, Esc and close that the callback turns into a key or a window
        // close.
        QTest::newRow("Ja") << "&Ja" << true;
        QTest::newRow("Nein") << "&Nein" << false;
        // Enter returning true shows Ja is the default button; Esc and the close box must both
        // count as No.
        QTest::newRow("Enter takes the default") << "Enter" << true;
        QTest::newRow("Esc") << "Esc" << false;
        QTest::newRow("close box") << "close" << false;
    }

    void question()
    {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        testing::ModalAnswers answers;
        answers.push([&](QWidget* w) {
            title = w->windowTitle();
            // qobject_cast is not checked for null here; a dialog that is not a QMessageBox would
            // crash the test instead of failing it.
            icon = qobject_cast<QMessageBox*>(w)->icon();
            if (how == "Enter")
                QTest::keyClick(w, Qt::Key_Return);
            else if (how == "Esc")
                QTest::keyClick(w, Qt::Key_Escape);
            else if (how == "close")
                w->close();
            else
                testing::buttonNamed(w, how)->click();
        });
        // askYesNo blocks while the pushed callback answers the box, so its return value already
        // reflects the row's answer.
        QCOMPARE(platform::askYesNo(nullptr, "Bestätigen", "Wirklich?"), confirmed);
        QCOMPARE(title, "Bestätigen");
        QCOMPARE(icon, QMessageBox::Question);
    }

    void plainMessage()
    {
        QString title, text;
        // icon starts at Critical, not NoIcon, so the NoIcon comparison below proves the callback
        // really read the box's icon.
        QMessageBox::Icon icon = QMessageBox::Critical;
        testing::ModalAnswers answers;
        answers.push([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // A plain message offers exactly one button, labelled OK.
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->buttons().first()->text(), "OK");
            box->close();
        });
        platform::showMessage(nullptr,
                              "Fehler beim Einlesen der Daten. Standarts werden verwendet!");
        QCOMPARE(title, "Trelvo Sprechkladde");
        QCOMPARE(text, "Fehler beim Einlesen der Daten. Standarts werden verwendet!");
        QCOMPARE(icon, QMessageBox::NoIcon);
    }

    void prompt_data()
    {
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("confirmed");
        // Columns: the default shown, how the prompt is left, what is typed first, the expected
        // text and whether it counts as confirmed.
        QTest::newRow("typed over the selected default") << "Protokoll"
                                                         << "OK"
                                                         << "Einsatz"
                                                         << "Einsatz" << true;
        QTest::newRow("Enter confirms") << "Protokoll"
                                        << "Enter"
                                        << "Neu"
                                        << "Neu" << true;
        // Cancel, Esc and the close box all hand back the default, not what was typed, with
        // confirmed false.
        QTest::newRow("cancel gives the default") << "Protokoll"
                                                  << "Abbrechen"
                                                  << "x"
                                                  << "Protokoll" << false;
        QTest::newRow("Esc gives the default") << "Alt"
                                               << "Esc"
                                               << "x"
                                               << "Alt" << false;
        QTest::newRow("close box gives the default") << ""
                                                     << "close"
                                                     << "x"
                                                     << "" << false;
        // 400 characters is above the 255 that typing allows in the last row: a default set by
        // code is not cut.
        const QString longText(400, 'a');
        QTest::newRow("a long default comes back whole") << longText << "OK"
                                                         << "" << longText << true;
        // 40000 is above QLineEdit's default maxLength of 32767, so this default must come back
        // whole even though a plain line edit would cut it.
        QTest::newRow("a default longer than Qt's edit limit comes back whole")
            << QString(40000, 'c') << "OK"
            << "" << QString(40000, 'c') << true;
        // Of 300 typed characters only the first 255 land.
        QTest::newRow("typing stops at 255")
            << ""
            << "OK" << QString(300, 'b') << QString(255, 'b') << true;
    }

    void prompt()
    {
        QFETCH(QString, defaultText);
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(bool, confirmed);
        QString title, label, shown;
        testing::ModalAnswers answers;
        answers.push([&](QWidget* w) {
            title = w->windowTitle();
            label = w->findChild<QLabel*>()->text();
            auto* edit = w->findChild<QLineEdit*>();
            // The selection read before typing must equal the whole default: the default comes up
            // selected, so typing replaces it, as "Einsatz" replaces "Protokoll" in the first row.
            shown = edit->selectedText();
            if (!typed.isEmpty())
                QTest::keyClicks(edit, typed);
            if (how == "Enter")
                QTest::keyClick(edit, Qt::Key_Return);
            else if (how == "Esc")
                QTest::keyClick(edit, Qt::Key_Escape);
            else if (how == "close")
                w->close();
            else
                testing::buttonNamed(w, how)->click();
        });
        // inputQuery returns the text together with whether it was confirmed; the callback has
        // already answered the prompt by the time it returns.
        const auto answer = platform::inputQuery(nullptr, "Speichern",
                                                 "Geben Sie einen Dateinamen an : ", defaultText);
        QCOMPARE(answer.text, result);
        QCOMPARE(answer.confirmed, confirmed);
        QCOMPARE(title, "Speichern");
        QCOMPARE(label, "Geben Sie einen Dateinamen an : ");
        QCOMPARE(shown, defaultText);
    }

    void comboKeepsWhatWasTyped()
    {
        TFlatComboBox box;
        // setEntries sorts with the German collation, where case does not split the list: plain
        // code order would put "alarmierung" last, after the capitalised words.
        box.setEntries({"Spruch", "alarmierung", "Durchsage", "Notruf"});
        QCOMPARE(box.entries(), (QStringList{"alarmierung", "Durchsage", "Notruf", "Spruch"}));
        // setEntries selects nothing, so the edit text stays empty.
        QCOMPARE(box.currentText(), QString());

        // No completion: typing the start of an entry logs just that.
        box.show();
        // With completion on, "Spr" would grow to "Spruch"; the text must stay exactly as typed.
        QTest::keyClicks(&box, "Spr");
        QCOMPARE(box.currentText(), "Spr");
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.currentText(), "Spr");
        // An editable QComboBox by default adds the edit text as a new item on Return; a count
        // still at 4 shows nothing was added.
        QCOMPARE(box.count(), 4);

        // Replacing the list leaves the edit text alone.
        box.setEntries({"Zulu"});
        // setEntries replaces the list but must not touch what the operator has typed.
        QCOMPARE(box.currentText(), "Spr");
        QCOMPARE(box.entries(), QStringList{"Zulu"});
    }

    void comboOrderIsStableForTies()
    {
        TFlatComboBox box;
        box.setEntries({"b", "B", "a", "Ä", "A"});
        // The input order (b before B, Ä before A) differs from the expected one, so the result
        // follows the collator and not the order the entries were given.
        QCOMPARE(box.entries(), (QStringList{"a", "A", "Ä", "b", "B"}));
        QCOMPARE(box.entry(0), "a");
        // An index past the end gives an empty string instead of failing.
        QCOMPARE(box.entry(9), QString());
    }

    void buttonClicksOnEnterOnceFocused()
    {
        TxpButton button;
        button.setText("&Eintragen");
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        button.show();
        // ClickFocus keeps the button out of the Tab chain; the key events below are sent to the
        // button directly, so they reach it without Tab focus.
        QCOMPARE(button.focusPolicy(), Qt::ClickFocus);
        QTest::keyClick(&button, Qt::Key_Return);
        QTest::keyClick(&button, Qt::Key_Enter);
        QTest::keyClick(&button, Qt::Key_Space);
        // Return, Enter and Space each click once, three in all; any other key, such as X, adds
        // nothing.
        QCOMPARE(clicks, 3);
        QTest::keyClick(&button, Qt::Key_X);
        QCOMPARE(clicks, 3);
    }

    void typingLimit()
    {
        TFlatComboBox box;
        box.setTypingLimit(10);
        box.setEntries({"Sehr langer Kanalname"});
        box.show();
        // Of 13 typed characters only the first 10 land.
        QTest::keyClicks(&box, "0123456789ABC");
        QCOMPARE(box.currentText(), "0123456789");

        // Text set by code or picked from the list stays whole.
        box.setEditText("Ein Text länger als zehn");
        QCOMPARE(box.currentText(), "Ein Text länger als zehn");
        // Picking index 0 sets the full 21-character entry, past the limit of 10.
        box.setCurrentIndex(0);
        QCOMPARE(box.currentText(), "Sehr langer Kanalname");
        // ... and can still be shortened by typing, but not lengthened.
        QTest::keyClick(&box, Qt::Key_End);
        // Backspace may shorten a text that is over the limit, while X is refused because 20
        // characters are still above 10.
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.currentText(), "Sehr langer Kanalnam");
        QTest::keyClick(&box, Qt::Key_X);
        QCOMPARE(box.currentText(), "Sehr langer Kanalnam");
    }
    void pasteInsertsWhatFits_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        // The cursor, or with a length the selection that the paste replaces.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("cursor");
        // digits is "0123456789" repeated 500 times: 5000 characters.
        const QString digits = QString("0123456789").repeated(500);
        const QString letters = QString("abcdefghijklmnopqrstuvwxyz");
        // The limit is 10 and the box is empty, so only the first 10 of the 5000 characters go in
        // and the cursor ends at 10.
        QTest::addRow("5000 characters into an empty uber")
            << 10 << "" << 0 << 0 << digits << "0123456789" << 10;
        // "Alarm" has 5 characters and the limit is 15, leaving room for 10: "ierung und" (10
        // characters) goes in and the rest is dropped.
        QTest::addRow("typ, behind what is there")
            << 15 << "Alarm" << 5 << 0 << "ierung und mehr Text"
            << "Alarmierung und" << 15;
        // "abcdefgh" is 8 characters under a limit of 10, so 2 fit: "XY" goes in at position 4 and
        // the cursor stays right after it, at 6.
        QTest::addRow("into the middle") << 10 << "abcdefgh" << 4 << 0 << "XYZW"
                                         << "abcdXYefgh" << 6;
        // Selecting 3 characters from 2 ("234") and replacing them leaves 7, so 3 letters fit:
        // "abc" at 2, cursor at 5.
        QTest::addRow("over a selection")
            << 10 << "0123456789" << 2 << 3 << letters << "01abc56789" << 5;
        QTest::addRow("over everything")
            << 10 << "0123456789" << 0 << 10 << letters << "abcdefghij" << 10;
        QTest::addRow("what fits goes in whole") << 10 << "abc" << 3 << 0 << "def"
                                                 << "abcdef" << 6;
        // With 10 of 10 characters used, a paste adds nothing and the cursor stays where it was.
        QTest::addRow("a full box takes nothing") << 10 << "0123456789" << 10 << 0 << "abc"
                                                  << "0123456789" << 10;
        // Limit 6 over "abab" leaves room for "ab"; the result would read the same with other
        // placements, so the cursor at 4 (2 plus 2) is what shows where the paste went.
        QTest::addRow("the paste begins like the text") << 6 << "abab" << 2 << 0 << "abXY"
                                                        << "ababab" << 4;
        // Limit 3 over "ab" leaves one UTF-16 unit; the paste begins with a character that needs
        // two, so nothing is inserted and the later 'x' does not jump ahead of it.
        QTest::addRow("no half of a surrogate pair")
            << 3 << "ab" << 2 << 0 << QString::fromUtf8("\xF0\x9F\x98\x80x") << "ab" << 2;
        // A text set by code at 21 characters, over the limit of 10, takes nothing at its end.
        QTest::addRow("a longer text set by code takes nothing more")
            << 10 << "Sehr langer Kanalname" << 21 << 0 << "x"
            << "Sehr langer Kanalname" << 21;
        // Selecting all 21 characters and pasting starts over from nothing, so again only 10
        // characters fit.
        QTest::addRow("a longer text pasted over whole")
            << 10 << "Sehr langer Kanalname" << 0 << 21 << digits << "0123456789" << 10;
    }

    void pasteInsertsWhatFits()
    {
        QFETCH(int, limit);
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(QString, pasted);
        QFETCH(QString, result);
        QFETCH(int, cursor);
        TFlatComboBox box;
        box.setTypingLimit(limit);
        box.setEditText(text);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QLineEdit* edit = box.lineEdit();
        if (length > 0)
            edit->setSelection(start, length);
        else
            edit->setCursorPosition(start);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box.currentText(), result);
        // After a paste the cursor sits just past the inserted part, which for a full box is where
        // it already was.
        QCOMPARE(edit->cursorPosition(), cursor);
    }

    void contrast_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // The WCAG ratio is (L1 + 0.05) / (L2 + 0.05) with the lighter luminance on top; white at
        // 1 and black at 0 give 1.05 / 0.05 = 21, the highest value there is.
        QTest::addRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        // With the lighter colour always on top, the argument order does not change the ratio.
        QTest::addRow("either way round") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::addRow("the same") << QColor("#3daee9") << QColor("#3daee9") << 1.0;
        // 4.5 is the WCAG AA threshold for normal text: #767676 on white gives 4.54 and passes,
        // #777777 gives 4.48 and fails.
        QTest::addRow("the grey that just passes")
            << QColor("#767676") << QColor(Qt::white) << 4.54;
        QTest::addRow("the grey that just fails") << QColor("#777777") << QColor(Qt::white) << 4.48;
    }

    void contrast()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // Both sides are rounded to hundredths through qRound(x * 100), so 4.54 is compared as
        // 454.
        QCOMPARE(qRound(platform::contrastRatio(a, b) * 100), qRound(ratio * 100));
    }

    void readableColour_data()
    {
        QTest::addColumn<QColor>("wanted");
        QTest::addColumn<QList<QColor>>("backgrounds");
        QTest::addRow("readable already") << QColor("#15539e") << QList<QColor>{"#ffffff"};
        QTest::addRow("dark blue on dark grey")
            << QColor("#15539e") << QList<QColor>{"#353535", "#434343"};
        QTest::addRow("yellow on light grey") << QColor("#ffd700") << QList<QColor>{"#efefef"};
        // No single colour reaches 4.5 against black, mid grey and white at once, so the answer
        // here has to fall back to black or white.
        QTest::addRow("none reads on black, grey and white")
            << QColor("#15539e") << QList<QColor>{"#000000", "#808080", "#ffffff"};
    }

    // The nearest colour of the same hue that reads on every background, or black or white.
    void readableColour()
    {
        QFETCH(QColor, wanted);
        QFETCH(QList<QColor>, backgrounds);
        const QColor got = platform::readableOn(wanted, backgrounds);
        // worst starts at 21, the highest possible ratio, so taking the minimum leaves the lowest
        // ratio of the result against any background.
        double worst = 21;
        for (const QColor& background : backgrounds)
            worst = std::min(worst, platform::contrastRatio(got, background));
        // The fallback case is taken from the rows themselves: only when both black and white are
        // backgrounds may the result be black or white without reaching 4.5.
        const bool none =
            backgrounds.contains(QColor(Qt::black)) && backgrounds.contains(QColor(Qt::white));
        if (none) {
            QVERIFY(got == QColor(Qt::black) || got == QColor(Qt::white));
            return;
        }
        QVERIFY2(worst >= 4.5, qPrintable(got.name()));
        // Only the first background decides whether the wanted colour was readable already; if so
        // it must come back unchanged, otherwise only its hue must stay.
        if (platform::contrastRatio(wanted, backgrounds.first()) >= 4.5)
            QCOMPARE(got, wanted);
        else
            QCOMPARE(got.toHsl().hslHue(), wanted.toHsl().hslHue());
    }

    void paperOfTheLocale_data()
    {
        // LC_PAPER, what /etc/papersize holds (null: no such file), the paper.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("paper");
        // A German locale gives A4 even though the file says letter: the locale's own paper comes
        // before the file.
        QTest::addRow("German") << "de_DE.UTF-8"
                                << "letter\n"
                                << "A4";
        QTest::addRow("American") << "en_US.UTF-8"
                                  << "a4\n"
                                  << "Letter";
        // C, C.UTF-8 and POSIX have no paper of their own, so the file decides.
        QTest::addRow("C: the system's") << "C"
                                         << "letter\n"
                                         << "Letter";
        QTest::addRow("C.UTF-8: the system's") << "C.UTF-8"
                                               << "a4\n"
                                               << "A4";
        // Comment lines and blank lines are skipped and the surrounding spaces are trimmed,
        // leaving "a5".
        QTest::addRow("POSIX, comments and blanks") << "POSIX"
                                                    << "# papersize\n\n  a5  \n"
                                                    << "A5";
        // A locale that is not installed falls back to the file too.
        QTest::addRow("a locale not installed") << "xx_YY.UTF-8"
                                                << "legal\n"
                                                << "Legal";
        // With no file, or a paper name nobody knows, no size comes back and the expected key is
        // empty.
        QTest::addRow("C, no file") << "C" << QString() << "";
        QTest::addRow("C, a name nobody knows") << "C"
                                                << "folio-gross\n"
                                                << "";
    }

    void paperOfTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, system);
        QFETCH(QString, paper);
        QTemporaryDir dir;
        const QString file = dir.filePath("papersize");
        // Only a null QString means no file; the file is written only for rows that give a value.
        if (!system.isNull()) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(system.toLatin1());
        }
        const std::optional<QPageSize> size = platform::localePaperSize(locale, file);
        // key() gives names such as "A4" and "Letter", which keeps the comparison a plain string.
        QCOMPARE(size ? size->key() : QString(), paper);
    }

    void longTextsAreKeptWhole_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("paste");
        QTest::addRow("pasted into a flat combo box") << "combo" << true;
        QTest::addRow("set into a flat combo box") << "combo" << false;
        QTest::addRow("pasted into a flat edit") << "edit" << true;
        QTest::addRow("set into a flat edit") << "edit" << false;
    }

    // Free text fields have no limit: a long paste is neither cut nor refused.
    void longTextsAreKeptWhole()
    {
        QFETCH(QString, control);
        QFETCH(bool, paste);
        QString text;
        // Builds a text of at least ten million characters, with umlauts, to show no limit
        // applies.
        for (int i = 0; text.size() < 10 * 1000 * 1000; ++i)
            text += QStringLiteral("Zeile %1 mit Umlauten äöü und mehr; ").arg(i);
        TFlatComboBox box;
        TFlatEdit flat;
        // Both paths are run against a QLineEdit: the combo box's own edit or the flat edit
        // itself.
        QLineEdit* edit = control == "combo" ? box.lineEdit() : &flat;
        if (paste) {
            QGuiApplication::clipboard()->setText(text);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            edit->setText(text);
        }
        // The sizes are compared first so a failure reports two lengths; the full check uses
        // QVERIFY, which prints no values.
        QCOMPARE(edit->text().size(), text.size());
        QVERIFY(edit->text() == text);
    }

    void pasteIntoThePrompt_data()
    {
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<bool>("toTheEnd");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("result");
        const QString digits = QString("0123456789").repeated(500);
        // The default comes up selected, so the paste replaces it and only the first 255 digits
        // are kept.
        QTest::addRow("5000 over the selected default")
            << "Protokoll" << false << digits << digits.left(255);
        // End puts the cursor after "Protokoll" (9 characters), leaving 255 - 9 = 246 for the
        // digits.
        QTest::addRow("behind a short default")
            << "Protokoll" << true << digits << "Protokoll" + digits.left(246);
        QTest::addRow("a long default pasted over")
            << QString(400, 'a') << false << QString(300, 'b') << QString(255, 'b');
        // A 400-character default is already over 255, so a paste at its end adds nothing.
        QTest::addRow("a long default takes nothing more")
            << QString(400, 'a') << true << "xyz" << QString(400, 'a');
    }

    void pasteIntoThePrompt()
    {
        QFETCH(QString, defaultText);
        QFETCH(bool, toTheEnd);
        QFETCH(QString, pasted);
        QFETCH(QString, result);
        QGuiApplication::clipboard()->setText(pasted);
        testing::ModalAnswers answers;
        answers.push([&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>();
            // Without End the whole default stays selected and the paste replaces it.
            if (toTheEnd)
                QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            testing::buttonNamed(w, "OK")->click();
        });
        const auto answer = platform::inputQuery(nullptr, "Text bearbeiten", "Text:", defaultText);
        QVERIFY(answer.confirmed);
        QCOMPARE(answer.text, result);
    }

    void flatEditsUseTheWindowFont_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addRow("12-hour time, two-digit hour") << "10:20:04 AM";
        QTest::addRow("12-hour time, noon") << "12:59:59 PM";
        QTest::addRow("24-hour time") << "23:59:59";
        QTest::addRow("German date") << "31.12.2024";
        QTest::addRow("US date") << "12/31/2024";
    }

    void flatEditsUseTheWindowFont()
    {
        QFETCH(QString, stamp);
        // The substitution maps the window font to Liberation Sans, so the family checked below is
        // the same on every machine that has that font.
        QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
        QWidget window;
        window.setFont(QFont("MS Sans Serif", 8));
        // Built as uic builds a page: without a parent until it joins its page control.
        auto* page = new QWidget;
        auto* label = new QLabel("Einsatzbeginn", page);
        auto* uhr = new TFlatEdit(page);
        uhr->setGeometry(408, 30, 81, 19);
        uhr->setReadOnly(true);
        // The page gets its parent only through addTab, after the TFlatEdit inside it was built;
        // the edit must still end up with the window's font, like the label.
        auto* pages = new QTabWidget(&window);
        pages->addTab(page, "&Einsatzdaten");
        pages->setGeometry(0, 0, 600, 97);
        window.resize(600, 97);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // QFontInfo reports the font really resolved, not the one asked for, so family and pixel
        // size are compared as drawn.
        const QFontInfo font(uhr->font());
        QCOMPARE(font.family(), QFontInfo(label->font()).family());
        QCOMPARE(font.pixelSize(), QFontInfo(label->font()).pixelSize());
        QCOMPARE(font.family(), "Liberation Sans");

        // The stamp starts where a single digit starts: nothing of it is scrolled away.
        const auto textLeft = [uhr](const QString& text) {
            uhr->setText(text);
            // With the cursor at the end, the centre of the cursor rectangle minus the text width
            // gives the text's left edge: a cursor at x 60 after 50 pixels of text means the text
            // starts at 10.
            uhr->setCursorPosition(static_cast<int>(text.size()));
            const QRect cursor = uhr->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            return cursor.center().x() - uhr->fontMetrics().horizontalAdvance(text);
        };
        const int digitLeft = textLeft("1");
        const int stampLeft = textLeft(stamp);
        // One pixel of slack allows for rounding in the cursor rectangle.
        QVERIFY2(std::abs(stampLeft - digitLeft) <= 1,
                 qPrintable(QString("'%1' starts at x %2, a digit at %3")
                                .arg(stamp)
                                .arg(stampLeft)
                                .arg(digitLeft)));
        // A digit starting at x 1 or later is not cut off at the left edge.
        QVERIFY(digitLeft >= 1);

        // Flat: a line in the shadow colour around the colour of button faces.
        const QImage image = uhr->grab().toImage();
        const QPalette colours = uhr->palette();
        // The edit is 81 by 19, so x 0 and x 80 are its left and right border columns at the
        // middle row y 9, and x 79 lies just inside the border, on the face.
        QCOMPARE(image.pixel(0, 9), colours.color(QPalette::Mid).rgb());
        QCOMPARE(image.pixel(80, 9), colours.color(QPalette::Mid).rgb());
        QCOMPARE(image.pixel(79, 9), colours.color(QPalette::Button).rgb());
    }

    void pickListIsAsWideAsItsWidestEntry_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("atTheRightEdge");
        QTest::addRow("short entries") << QStringList{"2m", "4m", "Draht"} << false;
        const QStringList keywords{"Alarmierung", "B4 Brand mit Menschenleben in Gefahr", "Notruf"};
        QTest::addRow("a long keyword") << keywords << false;
        QTest::addRow("at the right edge of the screen") << keywords << true;
        // 400 'W's are expected to be wider than the screen, so the popup width must be capped at
        // the screen width.
        QTest::addRow("wider than the screen") << QStringList{QString(400, 'W'), "kurz"} << false;
        QStringList many;
        for (int i = 0; i < 200; ++i)
            many.append(QString("Ereignis %1").arg(i));
        many.append("Einsatzstelle weiträumig absperren, Umleitung über die B 27 einrichten");
        // 200 entries force a scroll bar, whose width is part of around below.
        QTest::addRow("many entries and a scroll bar") << many << false;
    }

    void pickListIsAsWideAsItsWidestEntry()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, atTheRightEdge);
        QWidget window;
        auto* box = new TFlatComboBox(&window);
        box->setGeometry(5, 5, 185, 21);
        box->setEntries(entries);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        window.resize(195, 31);
        // At the right edge the window starts 200 pixels from the screen's right side, so a popup
        // wider than that has to move left to stay on screen.
        window.move(atTheRightEdge ? screen.right() - 200 : screen.left() + 10, screen.top() + 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->showPopup();
        // The view lives inside the popup container, so its window is the popup whose geometry is
        // checked.
        QWidget* popup = box->view()->window();
        // QTRY_VERIFY polls until the popup is shown, since it may not be at once.
        QTRY_VERIFY(popup->isVisible());
        const QRect shown = popup->geometry();
        // around is everything in the popup outside the viewport: frame plus scroll bar.
        const int around = popup->width() - box->view()->viewport()->width();
        int widest = 0;
        for (int i = 0; i < box->count(); ++i)
            widest =
                std::max(widest, box->view()->sizeHintForIndex(box->model()->index(i, 0)).width());
        box->hidePopup();
        QVERIFY(shown.width() >= box->width());
        QVERIFY2(screen.contains(shown), qPrintable(QString("popup at %1,%2 %3x%4")
                                                        .arg(shown.x())
                                                        .arg(shown.y())
                                                        .arg(shown.width())
                                                        .arg(shown.height())));
        // Expected width: the widest entry plus around, at least the 185 of the box, at most the
        // screen: a widest entry of 250 with around 4 gives 254, one of 100 gives 185.
        QCOMPARE(shown.width(), std::clamp(widest + around, box->width(), screen.width()));
    }

    void dialogsAreCentredFrameIncluded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        // Four dialog kinds times three parent states give 12 rows.
        for (const char* kind : {"question", "message", "error", "prompt"})
            for (const char* parent : {"none", "hidden", "shown"})
                QTest::addRow("%s, parent %s", kind, parent) << kind << parent;
    }

    void dialogsAreCentredFrameIncluded()
    {
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QWidget owner;
        // The owner sits at 40,50, away from the centre, so a dialog centred on its parent instead
        // of on the screen would fail every row.
        owner.setGeometry(40, 50, 300, 200);
        if (parent == "shown") {
            owner.show();
            QVERIFY(QTest::qWaitForWindowExposed(&owner));
        }
        QWidget* parentWidget = parent == "none" ? nullptr : &owner;
        QRect frame;
        QPoint middle;
        bool centred = false;
        testing::ModalAnswers answers;
        answers.push([&](QWidget* w) {
            // The target is the centre of the free area of the screen the dialog is on.
            middle = w->screen()->availableGeometry().center();
            // The window manager reports the frame once the window is mapped.
            centred = QTest::qWaitForWindowExposed(w) && QTest::qWaitFor([&] {
                          const QPoint off = w->frameGeometry().center() - middle;
                          // One pixel of slack in each direction allows for halving an odd width
                          // or height.
                          return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
                      });
            frame = w->frameGeometry();
            // Escape closes each of the four kinds.
            QTest::keyClick(w, Qt::Key_Escape);
        });
        if (kind == "question")
            platform::askYesNo(parentWidget, "Bestätigen",
                               "Trelvo Sprechkladde 2.0 wirklich beenden?");
        else if (kind == "message")
            platform::showMessage(parentWidget, "Fehler beim Einlesen der Daten.");
        else if (kind == "error")
            platform::showError(parentWidget, "Das Speichern des Streams ist mißlungen");
        else
            platform::inputBox(parentWidget, "Speichern", "Geben Sie einen Dateinamen an : ", "x");
        // On failure the message gives both the frame found and the centre it was measured
        // against.
        QVERIFY2(centred, qPrintable(QString("frame %1,%2 %3x%4, centre of the screen %5,%6")
                                         .arg(frame.x())
                                         .arg(frame.y())
                                         .arg(frame.width())
                                         .arg(frame.height())
                                         .arg(middle.x())
                                         .arg(middle.y())));
    }
};

// QTEST_MAIN builds a full QApplication here, since these tests show widgets.
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
