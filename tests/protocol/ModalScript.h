#pragma once

#include <functional>
#include <QApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <queue>
#include <QWidget>

namespace testing
{

// Answers the modal dialogs a command opens, one step per dialog in the order they come. The
// timer runs from before the command starts; a dialog no step is left for is noted and
// rejected, so a wrong extra question fails the test instead of hanging it.
class ModalScript
{
public:
    using Step = std::function<void(QWidget*)>;

    ModalScript()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    }

    ModalScript& then(Step step)
    {
        m_steps.push(std::move(step));
        return *this;
    }

    // Runs the command with the steps answering its dialogs.
    void run(const std::function<void()>& command)
    {
        m_timer.start();
        command();
        m_timer.stop();
    }

    // Window titles of the dialogs seen, in order.
    const QStringList& seen() const { return m_seen; }
    bool allStepsUsed() const { return m_steps.empty(); }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_current)
            return;
        m_current = modal;
        m_seen.append(modal->windowTitle());
        if (m_steps.empty()) {
            m_seen.back() += QStringLiteral(" (unexpected)");
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            return;
        }
        const Step step = std::move(m_steps.front());
        m_steps.pop();
        step(modal);
    }

    QTimer m_timer;
    std::queue<Step> m_steps;
    QPointer<QWidget> m_current;
    QStringList m_seen;
};

} // namespace testing
