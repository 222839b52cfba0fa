// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/KeyDownFilter.h"

#include <QKeyEvent>

namespace platform
{

KeyDownFilter::KeyDownFilter(QObject* watched, Handler handler)
    : QObject(watched), m_handler(std::move(handler))
{
    // The filter is the watched object's child, so it lives as long as that object; installing it
    // routes the object's events through eventFilter.
    watched->installEventFilter(this);
}

bool KeyDownFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        if (auto* key = static_cast<QKeyEvent*>(event))
            m_handler(key->key(), key->modifiers());
    // The base filter returns false, so the key is never swallowed here.
    return QObject::eventFilter(watched, event);
}

bool isEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace platform
