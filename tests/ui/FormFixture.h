#pragma once

#include "ui/Application.h"
#include "ui/Unit1.h"

#include <functional>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace testing
{

// Runs `answer` on the next modal dialog as soon as it is open (polls for up to 5 s). Setting
// the returned flag stops waiting.
inline std::shared_ptr<bool> whenModal(std::function<void(QWidget*)> answer)
{
    auto stop = std::make_shared<bool>(false);
    auto tries = std::make_shared<int>(0);
    auto step = std::make_shared<std::function<void()>>();
    *step = [answer, tries, stop, weak = std::weak_ptr(step)] {
        if (*stop)
            return;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
        } else if (++*tries < 1000) {
            if (auto next = weak.lock())
                QTimer::singleShot(5, [next] { (*next)(); });
        }
    };
    QTimer::singleShot(0, [step] { (*step)(); });
    return stop;
}

// Types text with real key events; QTest::keyClicks only takes ASCII.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), {});
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), {});
        }
    }
}

inline QPushButton* buttonNamed(QWidget* dialog, const QString& text)
{
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The main window shown the way the program shows it, from an empty working folder; the boxes
// of the first-show sequence are closed as they come.
class FormFixture
{
public:
    FormFixture()
    {
        QDir::setCurrent(m_dir.path());
        form = std::make_unique<TForm1>();
        auto shown = std::make_shared<bool>(false);
        auto closeStartBoxes = std::make_shared<std::function<void()>>();
        *closeStartBoxes = [shown, weak = std::weak_ptr(closeStartBoxes)] {
            if (*shown)
                return;
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            if (auto next = weak.lock())
                QTimer::singleShot(10, [next] { (*next)(); });
        };
        QTimer::singleShot(0, [closeStartBoxes] { (*closeStartBoxes)(); });
        form->showMaximized();
        *shown = true;
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    std::unique_ptr<TForm1> form;

private:
    QTemporaryDir m_dir;
};

} // namespace testing
