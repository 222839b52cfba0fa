#include "platform/TypingLimit.h"

#include <QLineEdit>

namespace platform
{

namespace
{

// Lives as a child of its edit and remembers the text one change back: textChanged comes
// before textEdited for the same change.
class TypingLimiter : public QObject
{
public:
    explicit TypingLimiter(QLineEdit* edit) : QObject(edit), m_edit(edit), m_now(edit->text())
    {
        setObjectName(QStringLiteral("typingLimiter"));
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_before = m_now;
            m_now = text;
        });
        connect(edit, &QLineEdit::textEdited, this, &TypingLimiter::checkEdit);
    }

    int limit = 0;

private:
    void checkEdit(const QString& text)
    {
        if (limit <= 0 || text.size() <= limit || text.size() <= m_before.size())
            return;
        const QString before = m_before;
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
