// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the info dialog as the operator gets them: on an X server with the openbox
// window manager (tests/support/x-session.sh), read back through the window manager's own
// properties and the X tools.
#include "FormFixture.h"
#include "XTools.h"

#include "journal/RadioLog.h"
#include "platform/HotTracking.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/RecordWarning.h"
#include "ui/Unit2.h"

#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>

using testing::FormFixture;
using testing::ModalAnswers;

class TestXWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X session of tests/support/x-session.sh");
        ui::setUpApplication(*qApp);
    }

    // Restored, the window has the form's client area of 740 x 434 below its menu bar, the
    // window manager lets the operator narrow it to that, and the vehicle lists keep their
    // widths; "Letzte Meldung" is scrolled into view inside the list of deployed vehicles.
    void restoredWindowAsTheFormSays()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        QVERIFY(form.isMaximized());
        form.showNormal();
        QTRY_VERIFY(!form.isMaximized() && form.width() == 740);
        const int menu = form.menuBar()->height();
        QTRY_COMPARE(form.size(), QSize(740, 434 + menu));
        QCOMPARE(form.centralWidget()->width(), 740);
        QCOMPARE(form.centralWidget()->height() + form.statusBar()->height(), 434);
        // As the X server has it, and what the window manager may narrow it to.
        const QString info = testing::xTool("xwininfo", {"-id", testing::xWindowOf(&form)});
        QVERIFY2(info.contains(QStringLiteral("Width: 740\n")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Height: %1\n").arg(434 + menu)), qPrintable(info));
        const QString hints =
            testing::xTool("xprop", {"-id", testing::xWindowOf(&form), "WM_NORMAL_HINTS"});
        const auto minimum = QRegularExpression("minimum size: (\\d+) by (\\d+)").match(hints);
        QVERIFY2(minimum.hasMatch(), qPrintable(hints));
        QCOMPARE_LE(minimum.captured(1).toInt(), 740);
        QCOMPARE_LE(minimum.captured(2).toInt(), 434 + menu);

        for (const bool maximised : {false, true}) {
            if (maximised) {
                form.showMaximized();
                QTRY_VERIFY(form.isMaximized() && form.width() > 740);
            }
            form.ui.PageControl2->setCurrentWidget(form.ui.TabSheet3);
            QTRY_VERIFY(form.ui.einsatz->isVisible());
            QCOMPARE(form.ui.wache->width(), 305);
            QCOMPARE(form.ui.Panel1->width(), 80);
            QCOMPARE(form.ui.einsatz->width(), 313);
            QCOMPARE(form.ui.einsatz->columnWidth(0), 300);
            QCOMPARE(form.ui.einsatz->columnWidth(1), 100);
            QCOMPARE(form.ui.einsatz->model()->headerData(1, Qt::Horizontal).toString(),
                     "Letzte Meldung");
            // Out of view at first, whole in view once scrolled to.
            QHeaderView* header = form.ui.einsatz->header();
            QScrollBar* bar = form.ui.einsatz->horizontalScrollBar();
            QTRY_VERIFY(bar->isVisible());
            QCOMPARE_GT(header->sectionViewportPosition(1) + 100,
                        form.ui.einsatz->viewport()->width());
            bar->setValue(bar->maximum());
            QCOMPARE_GE(header->sectionViewportPosition(1), 0);
            QCOMPARE_LE(header->sectionViewportPosition(1) + 100,
                        form.ui.einsatz->viewport()->width());
            bar->setValue(0);
        }
    }

    // At start the info dialog is all there is on the screen: a dialog to the window manager,
    // asking for neither a minimise button nor the minimise function; and where the window
    // manager minimises it all the same, it comes straight back.
    void infoDialogAtStartStaysOnScreen()
    {
        testing::WorkingFolder folder;
        QVERIFY(folder.isValid());
        TForm1 form;
        Tinfo info;
        form.setInfo(&info);
        MinimiseWatch watch(info);
        bool checked = false;
        ModalAnswers answers;
        answers.push([&](QWidget* dialog) {
            QCOMPARE(dialog, &info);
            QTRY_VERIFY(testing::xViewable(&info));
            const QString type = testing::xProperty(&info, "_NET_WM_WINDOW_TYPE");
            QVERIFY2(type.startsWith("_NET_WM_WINDOW_TYPE_DIALOG"), qPrintable(type));
            // flags, functions, decorations, ...
            const QStringList motif = testing::xProperty(&info, "_MOTIF_WM_HINTS").split(", ");
            QCOMPARE_GE(motif.size(), 3);
            const uint functions = motif.at(1).toUInt(nullptr, 16);
            const uint decorations = motif.at(2).toUInt(nullptr, 16);
            constexpr uint kFunctionsGiven = 0x1, kMinimiseFunction = 0x8, kMaximiseFunction = 0x10;
            constexpr uint kMinimiseButton = 0x20, kMaximiseButton = 0x40;
            QVERIFY(motif.at(0).toUInt(nullptr, 16) & kFunctionsGiven);
            QCOMPARE(functions & (kMinimiseFunction | kMaximiseFunction), 0u);
            QCOMPARE(decorations & (kMinimiseButton | kMaximiseButton), 0u);
            // The main window is not on the screen yet.
            QVERIFY(!testing::xViewable(&form));

            // Minimised through the window manager, as its title bar button or menu does it.
            QVERIFY(testing::xDo("xdotool", {"windowminimize", testing::xWindowOf(&info)}));
            QTRY_VERIFY(watch.minimised);
            QTRY_VERIFY(testing::xViewable(&info));
            QTRY_COMPARE(testing::xWindowState(&info), "Normal");
            QTRY_VERIFY(info.isActiveWindow());
            QVERIFY(!testing::xViewable(&form));
            checked = true;
            // Closed by its key, through the X server.
            QVERIFY(testing::xDo("xdotool", {"key", "--clearmodifiers", "alt+o"}));
        });
        answers.otherwise([](QWidget* box) { ModalAnswers::closeDialog(box); });
        form.showMaximized();
        QVERIFY(checked);
        QVERIFY(!info.isVisible());
        QTRY_VERIFY(testing::xViewable(&form));
        QVERIFY(form.isMaximized());
    }

    // The record's warning comes over the bottom of the radio log: every control stays where
    // it was, the rows too, and the last row still scrolls into view above the warning.
    void warningMovesNothing()
    {
        testing::WorkingFolder folder;
        QVERIFY(folder.isValid());
        const QString state = folder.filePath("zustand");
        store::Recording recording(state);
        recording.setRetryInterval(0);
        TForm1 form;
        form.setRecording(&recording, state);
        {
            ModalAnswers startBoxes;
            startBoxes.otherwise([](QWidget* box) { ModalAnswers::closeDialog(box); });
            form.showMaximized();
        }
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // More rows than the log shows: its scroll bar is there before the warning comes.
        {
            store::CommandScope command(recording);
            for (int i = 1; i <= 60; ++i)
                journal::appendRadioLogRow(form.operation().radioLog(), "14:05:33", "Spruch", "2m",
                                           QString("Meldung %1").arg(i));
        }
        QTRY_VERIFY(form.ui.lv->verticalScrollBar()->isVisible());
        for (const bool restored : {false, true}) {
            if (restored) {
                form.showNormal();
                QTRY_COMPARE(form.width(), 740);
            }
            auto* warning = form.findChild<ui::RecordWarning*>("recordWarning");
            QVERIFY(warning);
            QTRY_VERIFY(!warning->isVisible());
            form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
            form.ui.er->setFocus();
            const auto before = placesOf(form);
            const QRect firstRow = form.ui.lv->rowRect(0);

            // The record's folder taken away and blocked: the next message cannot be recorded.
            QVERIFY(QDir(state).removeRecursively());
            QFile blocker(state);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            enterMessage(form, "Lage unverändert");
            QTRY_VERIFY(warning->isVisible() && warning->isWarning());
            QTRY_COMPARE_GT(warning->height(), 2 * form.ui.lv->rowHeight());
            QCOMPARE_GE(platform::contrastRatio(warning->palette().color(QPalette::Window),
                                                warning->palette().color(QPalette::WindowText)),
                        4.5);
            QCOMPARE(placesOf(form), before);
            QCOMPARE(form.ui.lv->rowRect(0), firstRow);
            // Over the rows, inside the log: not over its header or its scroll bars.
            const QRect over(warning->mapTo(form.ui.lv, QPoint(0, 0)), warning->size());
            QVERIFY(form.ui.lv->rect().contains(over));
            for (const QWidget* part : {static_cast<QWidget*>(form.ui.lv->header()),
                                        static_cast<QWidget*>(form.ui.lv->verticalScrollBar()),
                                        static_cast<QWidget*>(form.ui.lv->horizontalScrollBar())}) {
                if (part->isVisible())
                    QVERIFY(!QRect(part->mapTo(form.ui.lv, QPoint(0, 0)), part->size())
                                 .intersects(over));
            }
            const int last = form.ui.lv->table().count() - 1;
            form.ui.lv->scrollTo(form.ui.lv->table().index(last, 0));
            QCOMPARE_LE(form.ui.lv->rowRect(last).bottom(), form.ui.lv->viewport()->height());
            form.ui.lv->scrollTo(form.ui.lv->table().index(0, 0));

            // Put right, the all-clear comes in the same place; then it goes.
            QVERIFY(QFile::remove(state));
            enterMessage(form, "Wieder aufgezeichnet");
            QTRY_VERIFY(warning->isVisible() && !warning->isWarning());
            QCOMPARE(placesOf(form), before);
            QCOMPARE_GE(platform::contrastRatio(warning->palette().color(QPalette::Window),
                                                warning->palette().color(QPalette::WindowText)),
                        4.5);
            warning->hide();
            QTRY_COMPARE(form.ui.lv->reservedBottom(), 0);
            QCOMPARE(placesOf(form), before);
        }
        recording.discard();
    }

    void hoveredTabsReadable_data()
    {
        // Window, button, text, highlight.
        QTest::addColumn<QList<QColor>>("colours");
        QTest::addRow("light") << QList<QColor>{};
        QTest::addRow("dark, dark blue highlight")
            << QList<QColor>{"#353535", "#353535", "#eeeeec", "#15539e"};
        QTest::addRow("dark, light blue highlight")
            << QList<QColor>{"#31363b", "#31363b", "#eff0f1", "#3daee9"};
        QTest::addRow("dark, grey highlight")
            << QList<QColor>{"#2b2b2b", "#3a3a3a", "#ffffff", "#4a4a4a"};
        QTest::addRow("light, yellow highlight")
            << QList<QColor>{"#efefef", "#e0e0e0", "#000000", "#ffd700"};
    }

    // Under the mouse a tab's text takes a colour of its own, which reads on the tab in light
    // and dark palettes alike (at least 4.5 : 1); and no other style sheet colours the window.
    void hoveredTabsReadable()
    {
        QFETCH(QList<QColor>, colours);
        QPalette palette = QApplication::style()->standardPalette();
        if (!colours.isEmpty()) {
            palette.setColor(QPalette::Window, colours[0]);
            palette.setColor(QPalette::Button, colours[1]);
            for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setColor(role, colours[2]);
            palette.setColor(QPalette::Base, colours[0].darker(120));
            palette.setColor(QPalette::Highlight, colours[3]);
        }
        const QPalette before = QApplication::palette();
        QApplication::setPalette(palette);
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        FormFixture fixture;
        TForm1& form = *fixture.form;
        Tinfo info;
        // Every style sheet of both windows is the tabs' one.
        const QString tabSheet = QStringLiteral("QTabBar::tab:hover { color: %1; }")
                                     .arg(platform::hotTrackColour(palette).name());
        for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&info)}) {
            for (const QWidget* widget : window->findChildren<QWidget*>()) {
                if (!widget->styleSheet().isEmpty())
                    QCOMPARE(widget->styleSheet(), qobject_cast<const QTabBar*>(widget)
                                                       ? tabSheet
                                                       : QStringLiteral("(none)"));
            }
            QCOMPARE(window->styleSheet(), QString());
        }
        QCOMPARE(qApp->styleSheet(), QString());

        const QColor text = platform::hotTrackColour(palette);
        for (QTabWidget* pages : {form.ui.PageControl1, form.ui.PageControl2}) {
            QTabBar* tabs = pages->tabBar();
            for (int tab = 0; tab < 2; ++tab) {
                const QRect place = tabs->tabRect(tab);
                const QPoint pointer = tabs->mapToGlobal(place.center());
                QVERIFY(
                    testing::xDo("xdotool", {"mousemove", "--sync", QString::number(pointer.x()),
                                             QString::number(pointer.y())}));
                // Drawn in the colour, on a background it reads on.
                QImage drawn;
                QTRY_VERIFY((drawn = tabs->grab(place).toImage(), holds(drawn, text)));
                const QColor background = mostCommon(drawn);
                QVERIFY2(platform::contrastRatio(text, background) >= 4.5,
                         qPrintable(QStringLiteral("%1 on %2: %3")
                                        .arg(text.name(), background.name())
                                        .arg(platform::contrastRatio(text, background))));
            }
        }
    }

    // A pasted file in "Ereignis": through the X server's keys it is taken whole, edited on and
    // entered whole; the log shows its start. (How quick the window stays is a benchmark's:
    // bench/LongTextBench.cpp.)
    void longPasteTakenWhole()
    {
        FormFixture fixture;
        TForm1& form = *fixture.form;
        QString text;
        for (int i = 0; text.size() < 2'000'000; ++i)
            text += QStringLiteral("Lagemeldung %1, Wasserversorgung steht. ").arg(i);
        QGuiApplication::clipboard()->setText(text);
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        form.ui.er->setFocus();
        QTRY_VERIFY(form.ui.er->lineEdit()->hasFocus());
        QVERIFY(testing::xDo("xdotool", {"key", "--clearmodifiers", "ctrl+v"}));
        QTRY_COMPARE(form.ui.er->currentText().size(), text.size());
        QVERIFY(testing::xDo("xdotool", {"type", "--delay", "20", " Ende"}));
        QTRY_VERIFY(form.ui.er->currentText().endsWith(" Ende"));
        QCOMPARE(form.ui.er->currentText(), text + " Ende");
        QVERIFY(testing::xDo(
            "xdotool", {"key", "--clearmodifiers", "--delay", "50", "Return", "Return", "Return"}));
        QTRY_COMPARE(form.ui.lv->table().count(), 1);
        QCOMPARE(form.ui.lv->table().subItem(0, 3), text + " Ende");
        QTRY_COMPARE(form.ui.er->currentText(), QString());
    }

private:
    static bool holds(const QImage& image, const QColor& colour)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb())
                    return true;
        return false;
    }

    static QColor mostCommon(const QImage& image)
    {
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        QRgb most = 0;
        int count = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > count)
                most = it.key(), count = it.value();
        return QColor::fromRgb(most);
    }

    // Where each control of the window is, in the window; the rows' viewport of the radio log
    // is left out, as the warning takes its lower part.
    static QMap<QString, QRect> placesOf(const TForm1& form)
    {
        QMap<QString, QRect> places;
        for (const QWidget* widget : form.findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget == form.ui.lv->viewport() ||
                widget->inherits("ui::NoticeBand") ||
                widget->parentWidget()->inherits("ui::NoticeBand"))
                continue;
            QString name = widget->objectName();
            for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
                name = up->objectName() + QLatin1Char('/') + name;
            places.insert(name + QLatin1Char(':') +
                              QLatin1String(widget->metaObject()->className()) +
                              QString::number(quintptr(widget)),
                          QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size()));
        }
        return places;
    }

    // A message as the operator enters it: text, Enter, Enter, Enter.
    static void enterMessage(TForm1& form, const QString& text)
    {
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        form.ui.er->setFocus();
        testing::typeText(form.ui.er, text);
        QTest::keyClick(form.ui.er, Qt::Key_Return);
        QTest::keyClick(form.ui.typ, Qt::Key_Return);
        QTest::keyClick(form.ui.uber, Qt::Key_Return);
    }

    // Notes whether the window was ever minimised.
    struct MinimiseWatch : QObject {
        explicit MinimiseWatch(QWidget& window) { window.installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowStateChange &&
                static_cast<QWidget*>(watched)->isMinimized())
                minimised = true;
            return false;
        }
        bool minimised = false;
    };
};

QTEST_MAIN(TestXWindow)
#include "tst_xwindow.moc"
