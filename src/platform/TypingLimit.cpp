// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TypingLimit.h"

#include <algorithm>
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
        if (limit <= 0 || text.size() <= limit)
            return;
        const QString before = m_now == text ? m_before : m_now;
        // One edit replaces one stretch of the text, and the cursor ends behind what came in:
        // what stays is the common head before the cursor and the common tail after it.
        const qsizetype cursor = m_edit->cursorPosition();
        qsizetype tail = 0;
        const qsizetype maxTail = std::min(text.size() - cursor, before.size());
        while (tail < maxTail &&
               text.at(text.size() - 1 - tail) == before.at(before.size() - 1 - tail))
            ++tail;
        qsizetype head = 0;
        const qsizetype maxHead = std::min(text.size() - tail, before.size() - tail);
        while (head < maxHead && text.at(head) == before.at(head))
            ++head;
        const qsizetype inserted = text.size() - head - tail;
        if (inserted <= 0)
            return;
        // As the edit controls this models: what came in is cut to what the limit leaves
        // beside the text that stays, and refused when that is nothing.
        qsizetype fits = limit - head - tail;
        if (fits > 0 && text.at(head + fits - 1).isHighSurrogate())
            --fits;
        if (fits <= 0) {
            const qsizetype grown = text.size() - before.size();
            m_edit->setText(before);
            m_edit->setCursorPosition(static_cast<int>(std::max<qsizetype>(0, cursor - grown)));
            return;
        }
        m_edit->setText(text.left(head + fits) + text.right(tail));
        m_edit->setCursorPosition(static_cast<int>(head + fits));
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
