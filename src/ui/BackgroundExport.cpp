// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BackgroundExport.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <QThread>

namespace ui
{

BackgroundExport::~BackgroundExport()
{
    for (QThread* thread : m_threads) {
        thread->wait();
        delete thread;
    }
}

void BackgroundExport::start(Work work, Done done)
{
    // Shared by the worker and the handler below: only the worker writes it, before it ends, and
    // the handler reads it after finished, so it stays empty on success.
    auto error = std::make_shared<QString>();
    QThread* thread = QThread::create([work = std::move(work), error] {
        try {
            work();
        } catch (const std::exception& e) {
            *error = QString::fromStdString(e.what());
            if (error->isEmpty())
                *error = QStringLiteral("Unbekannter Fehler");
        } catch (...) {
            *error = QStringLiteral("Unbekannter Fehler");
        }
    });
    m_threads.push_back(thread);
    // With this as context the handler runs on this object's thread; the thread leaves the list
    // before done runs, so busy() inside done and finished counts only the others.
    connect(thread, &QThread::finished, this, [this, thread, error, done = std::move(done)] {
        m_threads.erase(std::find(m_threads.begin(), m_threads.end(), thread));
        thread->deleteLater();
        done(*error);
        emit finished();
    });
    thread->start();
}

} // namespace ui
