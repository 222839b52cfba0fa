// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QObject>
#include <QString>
#include <vector>

class QThread;

namespace ui
{

// Exports written on threads of their own while the window goes on taking entries. Each work
// gets a snapshot of the record, never the record itself. Going away, it waits for what runs.
class BackgroundExport : public QObject
{
    Q_OBJECT

public:
    using Work = std::function<void()>;
    // Called on the window's thread: the error's text, or an empty one when the work succeeded.
    using Done = std::function<void(const QString& error)>;

    explicit BackgroundExport(QObject* parent = nullptr) : QObject(parent) {}
    ~BackgroundExport() override;

    void start(Work work, Done done);
    // Whether an export still runs.
    bool busy() const { return !m_threads.empty(); }

signals:
    // An export ended and its `done` ran.
    void finished();

private:
    std::vector<QThread*> m_threads;
};

} // namespace ui
