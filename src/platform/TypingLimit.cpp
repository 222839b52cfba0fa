#include "platform/TypingLimit.h"

#include <QLineEdit>

namespace platform
{

namespace
{

// Lives as a child of its edit and remembers the text before the latest change, whichever of
// textChanged and textEdited Qt emits first.
class TypingLimiter : public QObject
{
public:
    explicit TypingLimiter(QLineEdit* edit) : QObject(edit), m_edit(edit), m_now(edit->text())
    {
        setObjectName(QStringLiteral("typingLimiter"));
        // Read the edit itself: after a refused edit, the signal still carries the refused text.
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (m_edit->text() == m_now)
                return;
            m_before = m_now;
            m_now = m_edit->text();
        });
        connect(edit, &QLineEdit::textEdited, this, &TypingLimiter::checkEdit);
    }

    int limit = 0;

private:
    void checkEdit(const QString& text)
    {
        const QString before = m_now == text ? m_before : m_now;
        if (limit <= 0 || text.size() <= limit || text.size() <= before.size())
            return;
        const int grown = static_cast<int>(text.size() - before.size());
        const int cursor = std::max(0, m_edit->cursorPosition() - grown);
        m_edit->setText(before);
        m_edit->setCursorPosition(cursor);
    }

    QLineEdit* m_edit;
    QString m_before;
    QString m_now;
};

TypingLimiter* limiterOf(const QLineEdit* edit)
{
    return edit->findChild<TypingLimiter*>(QStringLiteral("typingLimiter"),
                                           Qt::FindDirectChildrenOnly);
}

} // namespace

void setTypingLimit(QLineEdit* edit, int limit)
{
    TypingLimiter* limiter = limiterOf(edit);
    if (!limiter)
        limiter = new TypingLimiter(edit);
    limiter->limit = limit;
}

int typingLimit(const QLineEdit* edit)
{
    const TypingLimiter* limiter = limiterOf(edit);
    return limiter ? limiter->limit : 0;
}

} // namespace platform
