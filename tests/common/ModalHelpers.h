#pragma once

#include <functional>
#include <memory>
#include <QApplication>
#include <QPushButton>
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

} // namespace testing
