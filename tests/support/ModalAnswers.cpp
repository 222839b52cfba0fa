// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalAnswers.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTest>

namespace testing
{

namespace
{

// Answers wait for the dialog to become active, as a user's keys do; a dialog the platform never
// activates is answered anyway after this many polls, and the answer's checks then decide.
constexpr int kActivationPolls = 400;

} // namespace

// Each instance polls on a 5 ms timer and answers the application's active modal widget, but only
// while it is the last entry of s_live, so the newest live instance takes every dialog. A poll
// waits until the dialog is active, records it in m_met and m_seen, then runs the next pushed
// answer, else the fallback, else marks it unexpected and rejects it. m_current keeps one showing
// from being answered twice, and HideWatch clears it on hide.
QList<ModalAnswers*> ModalAnswers::s_live;

ModalAnswers::ModalAnswers()
{
    s_live.append(this);
    // At 5 ms per poll, kActivationPolls of 400 lets a dialog that never becomes active wait about
    // two seconds before it is answered anyway.
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

ModalAnswers::~ModalAnswers()
{
    m_timer.stop();
    // Once removed from s_live, the next older instance becomes the last entry and answers from
    // its next tick.
    s_live.removeOne(this);
    for (const QPointer<QWidget>& dialog : m_met)
        if (dialog && dialog->isVisible())
            closeDialog(dialog);
}

ModalAnswers& ModalAnswers::push(Answer answer)
{
    m_answers.push(std::move(answer));
    return *this;
}

void ModalAnswers::otherwise(Answer answer)
{
    m_otherwise = std::move(answer);
}

void ModalAnswers::closeDialog(QWidget* dialog)
{
    if (auto* d = qobject_cast<QDialog*>(dialog))
        d->done(QDialog::Rejected);
    else
        dialog->close();
}

bool ModalAnswers::HideWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide && watched == m_current) {
        watched->removeEventFilter(this);
        m_current = nullptr;
    }
    return false;
}

void ModalAnswers::poll()
{
    if (m_current && !m_current->isVisible())
        m_current = nullptr;
    if (s_live.constLast() != this)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == m_current)
        return;
    // The counter is reset below, so each dialog gets its own full wait.
    if (!modal->isActiveWindow() && ++m_inactiveTicks < kActivationPolls)
        return;
    m_inactiveTicks = 0;
    m_current = modal;
    modal->installEventFilter(&m_hideWatch);
    m_met.append(modal);
    m_seen.append(modal->windowTitle());

    Answer answer;
    if (!m_answers.empty()) {
        answer = std::move(m_answers.front());
        m_answers.pop();
    } else if (m_otherwise) {
        answer = m_otherwise;
    } else {
        m_seen.back() += QStringLiteral(" (unexpected)");
        // The close is queued, so it runs from the event loop after this poll has returned.
        QMetaObject::invokeMethod(
            modal, [modal] { closeDialog(modal); }, Qt::QueuedConnection);
        return;
    }
    // Guarded, because the answer may destroy the dialog before the check below.
    const QPointer<QWidget> dialog(modal);
    answer(modal);
    if (QTest::currentTestFailed() && dialog && dialog->isVisible())
        closeDialog(dialog);
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // ASCII goes through keyClick; other characters are sent as press and release with
        // Qt::Key_unknown, carrying only the text.
        if (c.unicode() < 128) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), {});
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), {});
        }
    }
}

QPushButton* buttonNamed(QWidget* dialog, const QString& text)
{
    // Matches the button text exactly, ampersand included, and gives the first such button, or
    // nullptr.
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace testing
