// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QObject>

namespace platform
{

// Calls a key-down handler with the key code and modifiers of every key press the watched
// control gets, and lets the control handle the key as usual afterwards.
class KeyDownFilter : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(int key, Qt::KeyboardModifiers modifiers)>;

    KeyDownFilter(QObject* watched, Handler handler);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handler m_handler;
};

// Enter on the main keyboard or the keypad: both are the one Enter key of the handlers.
bool isEnterKey(int key);

} // namespace platform
