#include "ModalHelpers.h"
#include "platform/ApplicationTitle.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionGuard.h"
#include "platform/InputBox.h"
#include "platform/TFlatComboBox.h"
#include "platform/TxpButton.h"

#include <functional>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using testing::whenModal;

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        platform::setApplicationTitle("Trelvo Sprechkladde");
        // Collation follows the user's locale; pin a German one.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void fullStopRule_data()
    {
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
        QTest::newRow("comma sorts before") << "Liste,"
                                            << "Liste,";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("umlaut") << "Fehler beim Schließen: Tür"
                                << "Fehler beim Schließen: Tür.";
        QTest::newRow("empty") << ""
                               << "";
    }

    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::errorBoxText(message), shown);
    }

    void guardShowsTheErrorAndGoesOn()
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                         : testing::buttonNamed(box, "OK")->click();
        });
        bool after = false;
        platform::guarded(nullptr,
                          [] { throw platform::Error("Datei ä.rtf kann nicht erstellt werden"); });
        after = true;
        QVERIFY(after);
        QCOMPARE(title, "Trelvo Sprechkladde");
        QCOMPARE(text, "Datei ä.rtf kann nicht erstellt werden.");
        QCOMPARE(icon, QMessageBox::Critical);
    }

    void question_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Ja") << "&Ja" << true;
        QTest::newRow("Nein") << "&Nein" << false;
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
        whenModal([&](QWidget* w) {
            title = w->windowTitle();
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
        QCOMPARE(platform::askYesNo(nullptr, "Bestätigen", "Wirklich?"), confirmed);
        QCOMPARE(title, "Bestätigen");
        QCOMPARE(icon, QMessageBox::Question);
    }

    void plainMessage()
    {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::Critical;
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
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
        QTest::newRow("typed over the selected default") << "Protokoll"
                                                         << "OK"
                                                         << "Einsatz"
                                                         << "Einsatz" << true;
        QTest::newRow("Enter confirms") << "Protokoll"
                                        << "Enter"
                                        << "Neu"
                                        << "Neu" << true;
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
        const QString longText(400, 'a');
        QTest::newRow("a long default comes back whole") << longText << "OK"
                                                         << "" << longText << true;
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
        whenModal([&](QWidget* w) {
            title = w->windowTitle();
            label = w->findChild<QLabel*>()->text();
            auto* edit = w->findChild<QLineEdit*>();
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
        box.setEntries({"Spruch", "alarmierung", "Durchsage", "Notruf"});
        QCOMPARE(box.entries(), (QStringList{"alarmierung", "Durchsage", "Notruf", "Spruch"}));
        QCOMPARE(box.currentText(), QString());

        // No completion: typing the start of an entry logs just that.
        box.show();
        QTest::keyClicks(&box, "Spr");
        QCOMPARE(box.currentText(), "Spr");
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(box.currentText(), "Spr");
        QCOMPARE(box.count(), 4);

        // Replacing the list leaves the edit text alone.
        box.setEntries({"Zulu"});
        QCOMPARE(box.currentText(), "Spr");
        QCOMPARE(box.entries(), QStringList{"Zulu"});
    }

    void comboOrderIsStableForTies()
    {
        TFlatComboBox box;
        box.setEntries({"b", "B", "a", "Ä", "A"});
        QCOMPARE(box.entries(), (QStringList{"a", "A", "Ä", "b", "B"}));
        QCOMPARE(box.entry(0), "a");
        QCOMPARE(box.entry(9), QString());
    }

    void buttonClicksOnEnterOnceFocused()
    {
        TxpButton button;
        button.setText("&Eintragen");
        int clicks = 0;
        connect(&button, &QPushButton::clicked, [&] { ++clicks; });
        button.show();
        QCOMPARE(button.focusPolicy(), Qt::ClickFocus);
        QTest::keyClick(&button, Qt::Key_Return);
        QTest::keyClick(&button, Qt::Key_Enter);
        QTest::keyClick(&button, Qt::Key_Space);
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
        QTest::keyClicks(&box, "0123456789ABC");
        QCOMPARE(box.currentText(), "0123456789");

        // Text set by code or picked from the list stays whole.
        box.setEditText("Ein Text länger als zehn");
        QCOMPARE(box.currentText(), "Ein Text länger als zehn");
        box.setCurrentIndex(0);
        QCOMPARE(box.currentText(), "Sehr langer Kanalname");
        // ... and can still be shortened by typing, but not lengthened.
        QTest::keyClick(&box, Qt::Key_End);
        QTest::keyClick(&box, Qt::Key_Backspace);
        QCOMPARE(box.currentText(), "Sehr langer Kanalnam");
        QTest::keyClick(&box, Qt::Key_X);
        QCOMPARE(box.currentText(), "Sehr langer Kanalnam");
    }
};

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
