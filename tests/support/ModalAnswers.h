// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <queue>
#include <QWidget>

namespace testing
{

// Answers the modal dialogs that open while it lives, one pushed answer per dialog in the order
// they come. It belongs to the test's scope: declared after the locals its answers use, it is
// gone before they are, so no answer can run after the test function returned. A dialog no
// answer is left for goes to the fallback (by default it is noted as unexpected and rejected).
// A dialog that an answer with a failed check left open, and any dialog it answered that is
// still open at the end, is closed, so the failure cannot block the next test.
// While several live, only the newest answers: an older one would otherwise take a dialog meant
// for the newer one whenever its timer happens to fire first.
class ModalAnswers
{
public:
    using Answer = std::function<void(QWidget*)>;

    ModalAnswers();
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    ModalAnswers& push(Answer answer);
    // For every dialog once the pushed answers are used up.
    void otherwise(Answer answer);

    // Window titles of the dialogs met, in order; unexpected ones are marked.
    const QStringList& seen() const { return m_seen; }
    bool allUsed() const { return m_answers.empty(); }

    static void closeDialog(QWidget* dialog);

private:
    // Ends the current showing when the dialog hides, so the same dialog shown again at once is
    // answered again.
    class HideWatch : public QObject
    {
    public:
        explicit HideWatch(QPointer<QWidget>& current) : m_current(current) {}
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        QPointer<QWidget>& m_current;
    };

    void poll();

    QTimer m_timer;
    std::queue<Answer> m_answers;
    Answer m_otherwise;
    QPointer<QWidget> m_current;
    HideWatch m_hideWatch{m_current};
    int m_inactiveTicks = 0;
    QList<QPointer<QWidget>> m_met;
    QStringList m_seen;

    static QList<ModalAnswers*> s_live;
};

// Types text with real key events; QTest::keyClicks only takes ASCII.
void typeText(QWidget* widget, const QString& text);

QPushButton* buttonNamed(QWidget* dialog, const QString& text);

} // namespace testing
