// SPDX-License-Identifier: GPL-3.0-or-later
// Mouse events go through the window, as a user's do: a hidden control must not receive them.
#define QTEST_QPA_MOUSE_HANDLING

#include "ModalAnswers.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/URLComps.h"
#include "WorkingFolder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace
{

// Contrast of two colours as the WCAG reckon it, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const QStringList kBuiltInTypes{"Alarmierung", "Durchsage", "Notruf", "Rückmeldung", "Spruch"};
const QStringList kBuiltInChannels{"2m", "4m", "Draht"};

// An answer for the next dialog, once it is active. Whatever the answer does or fails to do,
// the dialog is closed afterwards, so a failing check cannot hang the test.
testing::ModalAnswers::Answer onDialog(std::function<void(QDialog*)> answer)
{
    return [answer](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        QVERIFY2(dialog, qPrintable(modal->windowTitle()));
        const auto closeAnyway = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->done(QDialog::Rejected);
        });
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        answer(dialog);
    };
}

// Whether a click the dialog's button started is still to land: an accelerator clicks after a
// short press animation, during which the button is down.
bool clickPending(const Tinfo& info)
{
    QCoreApplication::processEvents();
    return info.ui.xpButton1->isDown();
}

// A key as the window system delivers it: to the focused control, or to the window.
void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

// A stand-in for the desktop opener, first on PATH: every call leaves its arguments, each
// ended by a NUL byte, in a file of its own.
class FakeOpener
{
public:
    FakeOpener() : m_oldPath(qgetenv("PATH"))
    {
        QFile script(m_bin.filePath("xdg-open"));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n"
                     "f='" +
                     QFile::encodeName(m_log.path()) +
                     "/call.'$$\n"
                     "printf '%s\\0' \"$@\" > \"$f.part\" && mv \"$f.part\" \"$f\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_oldPath);
    }
    ~FakeOpener() { qputenv("PATH", m_oldPath); }

    // Whether an opener started so far is still running. The program starts it detached but
    // returns only once it runs, so a call not yet on record shows here.
    bool running() const
    {
        const QByteArray script = QFile::encodeName(m_bin.filePath("xdg-open"));
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile cmdline(proc.filePath(pid + "/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(script))
                return true;
        }
        return false;
    }

    // The argument vectors of the calls so far.
    QList<QStringList> calls() const
    {
        QList<QStringList> result;
        const QDir log(m_log.path());
        for (const QString& name : log.entryList({"call.*"}, QDir::Files)) {
            if (name.endsWith(".part"))
                continue;
            QFile file(log.filePath(name));
            file.open(QIODevice::ReadOnly);
            QList<QByteArray> fields = file.readAll().split('\0');
            fields.removeLast(); // after the last terminator
            QStringList args;
            for (const QByteArray& field : fields)
                args.append(QString::fromUtf8(field));
            result.append(args);
        }
        return result;
    }

    void clear() const
    {
        QDir log(m_log.path());
        for (const QString& name : log.entryList(QDir::Files))
            log.remove(name);
    }

private:
    QTemporaryDir m_bin;
    QTemporaryDir m_log;
    QByteArray m_oldPath;
};

// The five master data files in a fresh folder, which becomes the current directory.
class MasterDataFolder : public testing::WorkingFolder
{
public:
    explicit MasterDataFolder(const QString& types)
    {
        write("stichworte.txt", "Brand 3\nTH 1\n");
        write("ereignisse.txt", "Lage erkundet\n");
        write("typen.txt", types);
        write("meldeweg.txt", "Kanal 21\nTelefon\n");
        write("fahrzeuge.txt", "Florian 1/44-1\n");
    }

private:
    void write(const QString& name, const QString& text)
    {
        QFile file(filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }
};

// Everything a user could see of a window's record: texts, lists, checks, rows, pages.
QStringList snapshot(const QWidget& window)
{
    QStringList state;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty())
            continue;
        QString line = w->objectName() + (w->isVisibleTo(&window) ? " shown" : " hidden");
        if (auto* edit = qobject_cast<const QLineEdit*>(w))
            line += " text=" + edit->text();
        if (auto* box = qobject_cast<const QComboBox*>(w)) {
            line += " text=" + box->currentText() + " items=";
            for (int i = 0; i < box->count(); ++i)
                line += box->itemText(i) + "|";
        }
        if (auto* check = qobject_cast<const QCheckBox*>(w))
            line += check->isChecked() ? " checked" : " unchecked";
        if (auto* label = qobject_cast<const QLabel*>(w))
            line += " text=" + label->text();
        if (auto* tabs = qobject_cast<const QTabWidget*>(w))
            line += " page=" + QString::number(tabs->currentIndex());
        if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
            const auto* model = view->model();
            for (int r = 0; r < model->rowCount(); ++r)
                for (int c = 0; c < model->columnCount(); ++c)
                    line += " " + model->index(r, c).data().toString();
        }
        state.append(line);
    }
    state.sort();
    return state;
}

} // namespace

class TestInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ui::setUpApplication(*qApp); }

    // At start the dialog comes first, over a main window not yet on screen and with the
    // built-in pick lists; the master data are read only once it has been closed.
    void shownAtStartBeforeTheMasterData()
    {
        MasterDataFolder folder("Lagemeldung\nSpruch\n");
        TForm1 form;
        Tinfo info;
        form.setInfo(&info);

        QDialog* openDialog = nullptr;
        bool formOnScreen = true;
        QStringList types, keywords, channels;
        int stations = -1;
        testing::ModalAnswers answers;
        answers.push(onDialog([&](QDialog* dialog) {
            openDialog = dialog;
            formOnScreen = form.windowHandle() && form.windowHandle()->isVisible();
            types = form.ui.typ->entries();
            keywords = form.ui.st->entries();
            channels = form.ui.uber->entries();
            stations = form.ui.wache->model()->rowCount();
            press(dialog, Qt::Key_O);
            QTRY_VERIFY(!dialog->isVisible());
        }));
        form.showMaximized();

        QCOMPARE(openDialog, &info);
        QVERIFY(!formOnScreen);
        QCOMPARE(types, kBuiltInTypes);
        QCOMPARE(keywords, kBuiltInTypes);
        QCOMPARE(channels, kBuiltInChannels);
        QCOMPARE(stations, 0);

        QCOMPARE(form.ui.typ->entries(), (QStringList{"Lagemeldung", "Spruch"}));
        QCOMPARE(form.ui.uber->entries(), (QStringList{"Kanal 21", "Telefon"}));
        QCOMPARE(form.ui.wache->model()->rowCount(), 1);
        QVERIFY(form.isVisible());
        QVERIFY(form.isMaximized());
    }

    void clickHandsOverTheAddress_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("url");
        const QList<std::pair<const char*, QString>> addresses{
            {"web", "https://www.example.org"},
            {"blanks", "https://www.example.org/Berichte 2004/Lage Nord.html"},
            {"umlauts", "https://www.example.org/Übungen?ort=Mühlheim an der Ruhr&größe=groß"},
            {"mailto", "mailto:sprechkladde@example.org"},
            {"mailto with subject", "mailto:leitstelle@example.org?subject=Rückmeldung 1/44-1"},
            {"shell characters", "https://www.example.org/?q=\"a b\"&h='$HOME'|;`id` *"},
            {"empty", ""},
        };
        for (const auto& [name, url] : addresses) {
            QTest::addRow("label, %s", name) << false << url;
            QTest::addRow("image, %s", name) << true << url;
        }
    }

    // The address reaches the opener unchanged, as one argument, whatever it holds; an empty
    // one is handed over too.
    void clickHandsOverTheAddress()
    {
        QFETCH(bool, image);
        QFETCH(QString, url);
        FakeOpener opener;

        QWidget window;
        window.resize(200, 100);
        TURLLabel label(&window);
        label.setText("Link");
        TURLImage picture(&window);
        picture.setPixmap(QPixmap(":/pictures/program.png"));
        label.setGeometry(10, 10, 60, 20);
        picture.setGeometry(100, 10, 32, 32);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QWidget* control = &label;
        if (image) {
            picture.setURL(url);
            control = &picture;
        } else {
            label.setURL(url);
        }
        QTest::mouseClick(control, Qt::LeftButton);

        QTRY_COMPARE(opener.calls().size(), 1);
        QCOMPARE(opener.calls().first(), QStringList{url});
    }

    // The master data rule hides the banner; a click on its place then opens nothing. Shown,
    // it opens the homepage of the info dialog.
    void hiddenBannerCannotBeClicked()
    {
        MasterDataFolder folder("Alarmierung \nSpruch\n");
        FakeOpener opener;
        TForm1 form;
        form.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.ui.URLImage1->isVisible());

        QWidget* page = form.ui.TabSheet1;
        const QPoint spot = form.ui.URLImage1->geometry().intersected(page->rect()).center();
        QVERIFY(page->rect().contains(spot));
        QTest::mouseClick(page, Qt::LeftButton, {}, spot);

        form.ui.URLImage1->show();
        QTest::mouseClick(page, Qt::LeftButton, {}, spot);
        QTRY_COMPARE(opener.calls().size(), 1);
        // A call from the first click, had there been one, is on record once its opener ended.
        QTRY_VERIFY(!opener.running());
        QCOMPARE(opener.calls().size(), 1);
        QCOMPARE(opener.calls().first(), QStringList{Tinfo().ui.URLLabel1->URL()});
    }

    // The addresses are set once per control, and agree with each other.
    void addresses()
    {
        Tinfo info;
        TForm1 form;
        const QString homepage = info.ui.URLLabel1->URL();
        QCOMPARE(QUrl(homepage).scheme(), "https");
        QVERIFY(QUrl(homepage).host().endsWith("example.org"));
        QCOMPARE(info.ui.URLLabel1->text(), homepage);
        QVERIFY(info.ui.URLLabel2->text().endsWith("@example.org"));
        QCOMPARE(info.ui.URLLabel2->URL(), "mailto:" + info.ui.URLLabel2->text());
        QCOMPARE(form.ui.URLImage1->URL(), homepage);
    }

    // Blue and underlined, in the dialog's font.
    void linkLabelLook()
    {
        Tinfo info;
        for (const TURLLabel* label : {info.ui.URLLabel1, info.ui.URLLabel2}) {
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
            QVERIFY(label->font().underline());
            QCOMPARE(label->font().family(), info.font().family());
            QCOMPARE(label->font().pointSize(), info.font().pointSize());
            QVERIFY(!label->font().bold());
        }
        QVERIFY(!info.ui.Label5->font().underline());
    }

    // A dark desktop palette (Adwaita dark's colours): the white band's texts stay dark on it,
    // and the links can be read where they stand. Read from what the dialog draws.
    void readableOnADarkDesktop()
    {
        const QPalette before = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QPalette dark = before;
        dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
        dark.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
        dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xec));
        dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
        QApplication::setPalette(dark);

        Tinfo info;
        info.show();
        QVERIFY(QTest::qWaitForWindowExposed(&info));
        const QImage drawn = info.grab().toImage();
        const qreal ratio = drawn.devicePixelRatio();
        // The strongest contrast between any drawn pixel of a control and its background.
        const auto readable = [&](QWidget* control, const QColor& background) {
            const QRect area(control->mapTo(&info, QPoint(0, 0)) * ratio, control->size() * ratio);
            double best = 1;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    best = std::max(best, contrast(drawn.pixelColor(x, y), background));
            return best;
        };
        for (QWidget* onBand :
             {static_cast<QWidget*>(info.ui.Label1), static_cast<QWidget*>(info.ui.Label2)}) {
            // The band itself is still white where the text stands.
            const QPoint corner = onBand->mapTo(&info, QPoint(0, 0)) * ratio;
            QCOMPARE(drawn.pixelColor(corner).rgb(), QColor(Qt::white).rgb());
            QVERIFY2(readable(onBand, Qt::white) >= 4.5, qPrintable(onBand->objectName()));
        }
        for (TURLLabel* link : {info.ui.URLLabel1, info.ui.URLLabel2}) {
            const QColor background = drawn.pixelColor(link->mapTo(&info, QPoint(0, 0)) * ratio);
            QCOMPARE(background.rgb(), QColor(0x35, 0x35, 0x35).rgb());
            QVERIFY2(readable(link, background) >= 4.5, qPrintable(link->objectName()));
        }
        // The links are still blue, only light enough for the dark.
        const QColor link = info.ui.URLLabel1->palette().color(QPalette::WindowText);
        QVERIFY(link.blue() > link.red() && link.blue() > link.green());
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("colours"); // 0: 24-bit without alpha
        QTest::newRow("program icon") << ":/pictures/program.png" << QSize(32, 32) << 256;
        QTest::newRow("window icon") << ":/pictures/window.png" << QSize(32, 32) << 16;
        QTest::newRow("banner") << ":/pictures/banner.png" << QSize(498, 78) << 0;
        QTest::newRow("info picture") << ":/pictures/info.png" << QSize(150, 264) << 0;
        QTest::newRow("program icon 2x") << ":/pictures/program@2x.png" << QSize(64, 64) << 256;
        QTest::newRow("window icon 2x") << ":/pictures/window@2x.png" << QSize(64, 64) << 16;
        QTest::newRow("banner 2x") << ":/pictures/banner@2x.png" << QSize(996, 156) << 0;
        QTest::newRow("info picture 2x") << ":/pictures/info@2x.png" << QSize(300, 528) << 0;
    }

    void pictures()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(int, colours);
        const QImage image(file);
        QCOMPARE(image.size(), size);
        if (colours) {
            QVERIFY(image.colorCount() > 0);
            QVERIFY(image.colorCount() <= colours);
        } else {
            QVERIFY(!image.hasAlphaChannel());
            QVERIFY(image.depth() >= 24);
        }
    }

    // The windows carry their pictures: the resources are linked into the programs.
    void windowsShowTheirPictures()
    {
        TForm1 form;
        Tinfo info;
        QCOMPARE(form.ui.URLImage1->pixmap().size(), QSize(498, 78));
        QCOMPARE(info.ui.Image1->pixmap().size(), QSize(150, 264));
        QVERIFY(!form.windowIcon().isNull());
    }

    // On a screen scaled by 2 (QT_SCALE_FACTOR=2, run by ctest as tst_info_scaled) the
    // pictures are drawn from twice the pixels, at the sizes the windows give them.
    void sharpWhenScaled()
    {
        if (qApp->devicePixelRatio() < 2)
            QSKIP("needs QT_SCALE_FACTOR=2");
        TForm1 form;
        Tinfo info;
        const QPixmap banner = form.ui.URLImage1->pixmap();
        const QPixmap picture = info.ui.Image1->pixmap();
        QCOMPARE(banner.devicePixelRatio(), 2.0);
        QCOMPARE(banner.size(), QSize(996, 156));
        QCOMPARE(banner.deviceIndependentSize(), QSizeF(498, 78));
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        QCOMPARE(picture.size(), QSize(300, 528));
        QCOMPARE(picture.deviceIndependentSize(), QSizeF(150, 264));
        QCOMPARE(info.ui.Image1->geometry(), QRect(0, 48, 153, 273));
        QCOMPARE(form.ui.URLImage1->size(), QSize(489, 105));
        // The window icon offers twice its pixels, and sizes for the desktop's task switcher.
        const QIcon icon = form.windowIcon();
        QCOMPARE(icon.pixmap(QSize(32, 32), 2.0).size(), QSize(64, 64));
    }

    // The dialog names the version the program gives the desktop.
    void namesTheProgramVersion()
    {
        Tinfo info;
        const QString version = QCoreApplication::applicationVersion();
        QVERIFY(!version.isEmpty());
        QCOMPARE(info.ui.Label1->text(), "Trelvo Sprechkladde " + version);
        QCOMPARE(info.ui.Label3->text(), "Trelvo Sprechkladde, Version " + version);
    }

    // "&Info" shows the same dialog each time and leaves the record as it was.
    void infoTwiceChangesNothing()
    {
        MasterDataFolder folder("Lagemeldung\nSpruch\n");
        TForm1 form;
        Tinfo info;
        form.setInfo(&info);
        {
            testing::ModalAnswers answers;
            // The accelerator's click lands after its animation; the dialog must not close
            // before, or the late click would close the next showing.
            answers.push(onDialog([](QDialog* dialog) {
                press(dialog, Qt::Key_O, Qt::AltModifier);
                QTRY_VERIFY(!dialog->isVisible());
            }));
            form.showMaximized();
        }
        QVERIFY(QTest::qWaitForWindowActive(&form));

        form.ui.eort->setText("Hauptstraße 5");
        form.ui.st->setEditText("Brand 3");
        form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
        form.ui.er->setEditText("Lage erkundet");
        form.ui.typ->setEditText("Spruch");
        form.ui.uber->setEditText("Kanal 21");
        form.ui.xpButton2->click();
        form.ui.er->setEditText("noch nicht eingetragen");
        form.ui.ub->setChecked(true);
        const QStringList formBefore = snapshot(form);
        const QStringList infoBefore = snapshot(info);
        QVERIFY(formBefore.join('\n').contains("Lage erkundet"));

        for (int round = 0; round < 2; ++round) {
            QDialog* shown = nullptr;
            testing::ModalAnswers answers;
            answers.push(onDialog([&](QDialog* dialog) {
                shown = dialog;
                QTest::mouseClick(info.ui.xpButton1, Qt::LeftButton);
                QTRY_VERIFY(!dialog->isVisible());
            }));
            form.ui.Info1->trigger();
            QCOMPARE(shown, &info);
            QVERIFY(!info.isVisible());
            QCOMPARE(snapshot(form), formBefore);
            QCOMPARE(snapshot(info), infoBefore);
        }
    }

    void keysAtTheFirstShowing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << false;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false;
        QTest::newRow("another letter") << int(Qt::Key_K) << int(Qt::NoModifier) << false;
        QTest::newRow("O") << int(Qt::Key_O) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+O") << int(Qt::Key_O) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier) << true;
    }

    // Nothing has the focus at the first showing: only the accelerator closes the dialog.
    void keysAtTheFirstShowing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        Tinfo info;
        bool stayedOpen = false;
        QWidget* focused = &info;
        testing::ModalAnswers answers;
        answers.push(onDialog([&](QDialog* dialog) {
            focused = dialog->focusWidget();
            press(dialog, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QTRY_VERIFY(!clickPending(info));
            stayedOpen = dialog->isVisible();
            if (stayedOpen)
                QVERIFY(!dialog->focusWidget());
        }));
        info.exec();
        QCOMPARE(focused, nullptr);
        QCOMPARE(stayedOpen, !closes);
    }

    // Centred the first time; later where the user left it, with the button focused once a
    // click has focused it: then Enter and Space click it, Esc still does nothing.
    void laterShowings()
    {
        Tinfo info;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint moved;
        {
            testing::ModalAnswers answers;
            answers.push(onDialog([&](QDialog* dialog) {
                QVERIFY((dialog->frameGeometry().center() - screen.center()).manhattanLength() <=
                        2);
                // As the window manager moves it when the user drags it.
                moved = dialog->pos() + QPoint(-150, 80);
                dialog->windowHandle()->setFramePosition(moved);
                QTRY_COMPARE(dialog->pos(), moved);
                QTest::mouseClick(info.ui.xpButton1, Qt::LeftButton);
                QVERIFY(!dialog->isVisible());
            }));
            info.exec();
        }

        const QList<std::pair<Qt::Key, const char*>> clicks{{Qt::Key_Return, "Enter"},
                                                            {Qt::Key_Space, "Space"}};
        for (const auto& [key, name] : clicks) {
            bool wasOpen = false;
            testing::ModalAnswers again;
            again.push(onDialog([&, key = key, name = name](QDialog* dialog) {
                QCOMPARE(dialog->pos(), moved);
                QCOMPARE(dialog->focusWidget(), info.ui.xpButton1);
                press(dialog, Qt::Key_Escape);
                QVERIFY(!clickPending(info));
                wasOpen = dialog->isVisible();
                press(dialog, key);
                QTRY_VERIFY2(!dialog->isVisible(), name);
            }));
            info.exec();
            QVERIFY2(wasOpen, name);
        }
    }
};

QTEST_MAIN(TestInfo)
#include "tst_info.moc"
