// SPDX-License-Identifier: GPL-3.0-or-later
// The edit that shows a long text in part: with real keys it edits as Qt's own edit does with
// the same text, which is the yardstick here, and it keeps the text whole.
#include "platform/LineEdit.h"
#include "platform/TFlatComboBox.h"
#include "platform/TypingLimit.h"

#include <QApplication>
#include <QClipboard>
#include <QLibraryInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTranslator>

namespace
{

// Words, umlauts, a character outside the BMP and one of two code points, far beyond the
// length from which the edit shows its text in part.
QString longText()
{
    QString text;
    for (int i = 0; text.size() <= 3 * LineEdit::kLongText; ++i)
        text += QStringLiteral("Lage %1 Grüße 🚒 e\u0301 Wasser-Versorgung steht. ").arg(i);
    return text;
}

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

QString state(const QLineEdit& edit)
{
    return QStringLiteral("cursor %1, selected %2 from %3, %4 characters")
        .arg(edit.cursorPosition())
        .arg(edit.selectedText().size())
        .arg(edit.selectionStart())
        .arg(edit.text().size());
}

} // namespace

class TestLineEdit : public QObject
{
    Q_OBJECT

private slots:
    void keysAsQtsEditHasThem_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<Key>>("keys");
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
        QTest::addRow("right and left by characters")
            << 100 << QList<Key>{{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Left}};
        QTest::addRow("over the fire engine and the accent")
            << 11 << QList<Key>{{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right},
                                {Qt::Key_Right}, {Qt::Key_Left},  {Qt::Key_Left}};
        QTest::addRow("by words") << 100
                                  << QList<Key>{{Qt::Key_Right, ctrl},
                                                {Qt::Key_Right, ctrl},
                                                {Qt::Key_Left, ctrl},
                                                {Qt::Key_Left, ctrl},
                                                {Qt::Key_Left, ctrl}};
        QTest::addRow("selecting, then moving off it")
            << 200 << QList<Key>{{Qt::Key_Right, shift}, {Qt::Key_Right, shift | ctrl},
                                 {Qt::Key_Left, shift},  {Qt::Key_Right},
                                 {Qt::Key_Left, shift},  {Qt::Key_Left}};
        QTest::addRow("delete forward and back") << 300
                                                 << QList<Key>{{Qt::Key_Delete},
                                                               {Qt::Key_Backspace},
                                                               {Qt::Key_Delete, ctrl},
                                                               {Qt::Key_Backspace, ctrl}};
        QTest::addRow("typing over a selection")
            << 400 << QList<Key>{{Qt::Key_Right, shift | ctrl}, {Qt::Key_A}, {Qt::Key_B}};
        QTest::addRow("home, end, all")
            << 500 << QList<Key>{{Qt::Key_End},          {Qt::Key_Left, shift}, {Qt::Key_Home},
                                 {Qt::Key_Right, shift}, {Qt::Key_A, ctrl},     {Qt::Key_Right}};
        QTest::addRow("undo and redo") << 600
                                       << QList<Key>{{Qt::Key_X},
                                                     {Qt::Key_Delete},
                                                     {Qt::Key_Z, ctrl},
                                                     {Qt::Key_Z, ctrl},
                                                     {Qt::Key_Z, ctrl | shift}};
    }

    // The same keys on the same text give the same text, cursor and selection as Qt's edit.
    void keysAsQtsEditHasThem()
    {
        QFETCH(int, start);
        QFETCH(QList<Key>, keys);
        QLineEdit qts;
        qts.setMaxLength(std::numeric_limits<int>::max());
        LineEdit ours;
        for (QLineEdit* edit : {&qts, static_cast<QLineEdit*>(&ours)}) {
            edit->setText(longText());
            edit->setCursorPosition(start);
        }
        QVERIFY(ours.showsPart());
        for (const Key& key : keys) {
            QTest::keyClick(&qts, key.key, key.modifiers);
            QTest::keyClick(&ours, key.key, key.modifiers);
            QCOMPARE(state(ours), state(qts));
            QVERIFY(ours.text() == qts.text());
        }
    }

    // Across the length from which the text is shown in part, and back, by this edit's steps
    // and by Qt's: the same text, and every step undone and done again in turn.
    void acrossTheLongTextLength()
    {
        QLineEdit qts;
        qts.setMaxLength(std::numeric_limits<int>::max());
        LineEdit ours;
        const QString text = longText().left(LineEdit::kLongText + 2);
        for (QLineEdit* edit : {&qts, static_cast<QLineEdit*>(&ours)})
            edit->setText(text);
        QVERIFY(ours.showsPart());
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(&qts, Qt::Key_Backspace);
            QTest::keyClick(&ours, Qt::Key_Backspace);
        }
        QVERIFY(!ours.showsPart());
        QCOMPARE(ours.text(), qts.text());
        const QString shorter = ours.text();
        QTest::keyClick(&ours, Qt::Key_X);
        QCOMPARE(ours.text(), shorter + "x");
        const QKeySequence undo(QKeySequence::Undo), redo(QKeySequence::Redo);
        // Qt's steps first (the letter, the Backspace of the short text), then this edit's.
        QTest::keySequence(&ours, undo);
        QCOMPARE(ours.text(), shorter);
        QTest::keySequence(&ours, undo);
        QCOMPARE(ours.text(), text.left(text.size() - 2));
        QTest::keySequence(&ours, undo);
        QCOMPARE(ours.text(), text);
        QVERIFY(ours.showsPart());
        QCOMPARE(ours.cursorPosition(), text.size());
        QTest::keySequence(&ours, redo);
        QCOMPARE(ours.text(), text.left(text.size() - 2));
        QVERIFY(!ours.showsPart());
    }

    // A typing limit cuts a long paste to what fits.
    void typingLimitCutsALongPaste()
    {
        LineEdit edit;
        platform::setTypingLimit(&edit, 15);
        QTest::keyClicks(&edit, "Spruch");
        QGuiApplication::clipboard()->setText(longText());
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), "Spruch" + longText().left(9));
        // As after a short paste that the limit cut: nothing to undo, and nothing broken.
        QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit.text(), "Spruch" + longText().left(9));
    }

    // Pasted, the text is whole, shown in part; copied, it is whole again; and one undo takes
    // the paste back.
    void pasteCopyUndo_data()
    {
        QTest::addColumn<bool>("combo");
        QTest::addRow("flat edit") << false;
        QTest::addRow("flat combo box") << true;
    }

    void pasteCopyUndo()
    {
        QFETCH(bool, combo);
        TFlatComboBox box;
        LineEdit plain;
        QLineEdit* edit = combo ? box.lineEdit() : &plain;
        QVERIFY(qobject_cast<LineEdit*>(edit));
        QTest::keyClicks(edit, "Von Florian: ");
        const QString text = longText();
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), "Von Florian: " + text);
        QVERIFY(qobject_cast<LineEdit*>(edit)->showsPart());
        QCOMPARE(edit->cursorPosition(), edit->text().size());
        QTest::keyClicks(edit, " Ende");
        QVERIFY(edit->text().endsWith(text + " Ende"));

        QGuiApplication::clipboard()->clear();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), edit->text());

        // What was typed after the paste goes first, then the paste.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->text(), "Von Florian: " + text);
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->text(), "Von Florian: ");
        QVERIFY(!qobject_cast<LineEdit*>(edit)->showsPart());

        // Cut whole, and the field is short again.
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), "Von Florian: " + text);
        QCOMPARE(edit->text(), QString());
        QVERIFY(!qobject_cast<LineEdit*>(edit)->showsPart());
    }

    // The popup menu copies and cuts a text shown in part, and takes a long paste back.
    void popupMenu()
    {
        LineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        const QString text = longText();
        QGuiApplication::clipboard()->setText(text);
        const auto choose = [&edit](const char* name) {
            QMenu* menu = nullptr;
            QTimer::singleShot(0, &edit, [&menu] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            });
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                    edit.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(&edit, &event);
            QTRY_VERIFY(menu);
            QAction* action = nullptr;
            for (QAction* a : menu->actions())
                if (a->text().startsWith(QLatin1String(name)))
                    action = a;
            QVERIFY2(action && action->isEnabled(), name);
            action->trigger();
            menu->close();
        };
        choose("&Paste");
        QCOMPARE(edit.text(), text);
        edit.setSelection(10, 20);
        QGuiApplication::clipboard()->clear();
        choose("&Copy");
        QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(10, 20));
        choose("Cu&t");
        QCOMPARE(edit.text(), text.left(10) + text.mid(30));
        choose("&Undo");
        QCOMPARE(edit.text(), text);
        choose("&Undo");
        QCOMPARE(edit.text(), QString());
    }

    // The menu is Qt's, in German as the program speaks it.
    void popupMenuInGerman()
    {
        QTranslator german;
        QVERIFY(german.load(QStringLiteral("qtbase_de"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        QCoreApplication::installTranslator(&german);
        const auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&german); });
        LineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QStringList texts;
        QTimer::singleShot(0, &edit, [&texts] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (const QAction* action : menu->actions())
                    if (!action->isSeparator())
                        texts << action->text().section(QLatin1Char('\t'), 0, 0);
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                edit.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&edit, &event);
        QTRY_COMPARE(texts, (QStringList{"&Rückgängig", "Wieder&herstellen", "&Ausschneiden",
                                         "&Kopieren", "Einf&ügen", "Löschen", "Alles auswählen"}));
    }

    // A click puts the cursor where it points, in the part that is shown; and what is shown is
    // drawn.
    void clickAndDraw()
    {
        LineEdit edit;
        edit.resize(300, edit.sizeHint().height());
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setFocus();
        edit.setText(longText());
        edit.setCursorPosition(5000);
        // Ink across the field, as much as a short text of the same kind leaves.
        const auto inked = [](QLineEdit& field) {
            const QImage drawn = field.grab().toImage();
            const int paper = qGray(drawn.pixel(drawn.width() - 3, drawn.height() / 2));
            int count = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    count += qAbs(qGray(drawn.pixel(x, y)) - paper) > 96;
            return count;
        };
        QLineEdit shortOne;
        shortOne.resize(edit.size());
        shortOne.setText(edit.text().mid(4980, 80));
        shortOne.setCursorPosition(0);
        QCOMPARE_GT(inked(edit), inked(shortOne) / 2);
        // The right end of the field is further on in the text than the left end.
        QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(8, edit.height() / 2));
        const int left = edit.cursorPosition();
        QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(290, edit.height() / 2));
        const int right = edit.cursorPosition();
        QCOMPARE_GT(right, left + 20);
        QCOMPARE_LT(right - left, 100);
        QCOMPARE_LT(qAbs(left - 5000), 100);
        // Dragged, it selects what it went over; double-clicked, a word.
        QTest::mousePress(&edit, Qt::LeftButton, {}, QPoint(8, edit.height() / 2));
        QTest::mouseMove(&edit, QPoint(290, edit.height() / 2));
        QTest::mouseRelease(&edit, Qt::LeftButton, {}, QPoint(290, edit.height() / 2));
        QCOMPARE(edit.selectedText().size(), right - left);
        QTest::mouseDClick(&edit, Qt::LeftButton, {}, QPoint(150, edit.height() / 2));
        QVERIFY(!edit.selectedText().isEmpty());
        QVERIFY(!edit.selectedText().contains(QLatin1Char(' ')) ||
                edit.selectedText().trimmed().isEmpty());
    }
};

QTEST_MAIN(TestLineEdit)
#include "tst_lineedit.moc"
