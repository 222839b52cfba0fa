// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StallingProxy.h"

#include <QThread>

// A StallingProxy on a thread of its own: a seat in this process waits on the window's thread
// for its first join, and a test may wait without running its event loop.
class ProxyThread
{
public:
    explicit ProxyThread(const QString& serverSocket)
    {
        m_home.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_home,
            [this, serverSocket] {
                m_proxy = new StallingProxy(serverSocket);
                m_port = m_proxy->port();
            },
            Qt::BlockingQueuedConnection);
    }
    ~ProxyThread()
    {
        QMetaObject::invokeMethod(
            &m_home, [this] { delete m_proxy; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ProxyThread(const ProxyThread&) = delete;
    ProxyThread& operator=(const ProxyThread&) = delete;

    quint16 port() const { return m_port; }
    void stall()
    {
        QMetaObject::invokeMethod(
            &m_home, [this] { m_proxy->stall(); }, Qt::BlockingQueuedConnection);
    }
    void pass()
    {
        QMetaObject::invokeMethod(
            &m_home, [this] { m_proxy->pass(); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject m_home;
    StallingProxy* m_proxy = nullptr;
    quint16 m_port = 0;
};
