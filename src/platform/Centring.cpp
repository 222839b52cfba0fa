// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace platform
{

namespace
{

class Centring : public QObject
{
public:
    // Parented to the window, so it is deleted with it. The object name lets centreOnScreen find
    // an existing instance.
    Centring(QWidget* window, bool once) : QObject(window), m_window(window), m_once(once)
    {
        setObjectName(QStringLiteral("centring"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::Show:
                // With `once`, showings after the first pass through untouched. Otherwise each
                // showing resets m_exposed, so resizes recentre until the next exposure.
                if (m_once && m_shownBefore)
                    break;
                m_shownBefore = true;
                m_exposed = false;
                // The native handle may only exist from the first show on, and may change. Each
                // new one gets the filter once, for its Expose events.
                if (QWindow* handle = m_window->windowHandle(); handle && handle != m_handle) {
                    m_handle = handle;
                    handle->installEventFilter(this);
                }
                centre();
                break;
            case QEvent::Resize:
                // Message boxes fit themselves to their text while they are being shown.
                if (!m_exposed && !(m_once && m_done))
                    centre();
                break;
            default:
                break;
            }
        } else if (watched == m_handle && event->type() == QEvent::Expose && !m_exposed &&
                   m_handle->isExposed() && !(m_once && m_done)) {
            m_exposed = true;
            centre();
            m_done = true;
        }
        // The base filter lets the event go on to the window unchanged, so the filter never
        // swallows it.
        return QObject::eventFilter(watched, event);
    }

private:
    static QMargins frameOf(const QWindow* window)
    {
        return window ? window->frameMargins() : QMargins();
    }

    QMargins frame() const
    {
        const QMargins own = frameOf(m_window->windowHandle());
        // Null margins after exposure are taken as they stand, since the window then really has no
        // frame. Before exposure, the frame of another visible top-level window that is not a
        // popup or tooltip is borrowed as a guess.
        if (!own.isNull() || m_exposed)
            return own;
        for (const QWindow* other : QGuiApplication::topLevelWindows()) {
            if (other == m_window->windowHandle() || !other->isExposed() ||
                other->type() == Qt::Popup || other->type() == Qt::ToolTip)
                continue;
            if (const QMargins guess = frameOf(other); !guess.isNull())
                return guess;
        }
        return {};
    }

    void centre()
    {
        const QWidget* parent = m_window->parentWidget();
        // The parent's screen for a dialog, else the primary screen. Without either there is
        // nowhere to centre.
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QMargins margins = frame();
        // The outer rectangle is the window grown by its frame. With margins 2, 30, 2, 2, a 400 by
        // 300 window becomes 404 by 332, and its inside starts 2 right and 30 down from the outer
        // corner.
        QRect outer(QPoint(), m_window->size().grownBy(margins));
        outer.moveCenter(screen->availableGeometry().center());
        // Placing the inside is unambiguous; where X11 puts a frame position depends on
        // whether the window manager has framed the window yet.
        const QRect inside(outer.topLeft() + QPoint(margins.left(), margins.top()),
                           m_window->size());
        // Setting only on a change keeps a Resize that follows setGeometry from moving the window
        // again.
        if (m_window->geometry() != inside)
            m_window->setGeometry(inside);
    }

    QWidget* m_window;
    QWindow* m_handle = nullptr;
    bool m_exposed = false;
    bool m_once = false;
    bool m_shownBefore = false;
    bool m_done = false;
};

} // namespace

void centreOnScreen(QWidget* window, bool firstShowingOnly)
{
    // A second call on the same window adds no second filter, and the flag from the first call
    // stays.
    if (!window->findChild<Centring*>(QStringLiteral("centring"), Qt::FindDirectChildrenOnly))
        new Centring(window, firstShowingOnly);
}

} // namespace platform
