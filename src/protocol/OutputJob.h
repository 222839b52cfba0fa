// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <QObject>
#include <QString>

class QThread;

namespace protocol
{

// What the work of a job sees of it: whether to stop, and where to say how far it got.
class JobControl
{
public:
    virtual ~JobControl() = default;
    virtual bool cancelRequested() const = 0;
    // `done` of `total` units (pages, rows); a total of 0 while it is not known yet.
    virtual void report(int done, int total) = 0;
};

// Thrown by a job's work that stops because it was asked to.
struct JobCancelled {
};

// One output of the protocol (a printout, a file) made on a thread of its own, so that the
// window keeps taking entries meanwhile. The work gets what it needs by value before it starts:
// a snapshot, never the live operation. Its signals arrive on the thread that made the job.
class OutputJob : public QObject
{
    Q_OBJECT

public:
    // Throws journal::Error on a failure, JobCancelled when it stopped on request.
    using Work = std::function<void(JobControl&)>;

    explicit OutputJob(Work work, QObject* parent = nullptr);
    // Asks the work to stop and waits for it.
    ~OutputJob() override;

    void start();
    // Asks the work to stop at its next check; `cancelled` follows once it has.
    void cancel();
    bool isRunning() const { return m_running; }
    bool cancelRequested() const { return m_cancel.load(); }
    // Blocks until the work has ended, then delivers its outcome before returning.
    void wait();

    int done() const { return m_done; }
    int total() const { return m_total; }

signals:
    void progress(int done, int total);
    void succeeded(int total);
    void failed(const QString& reason);
    void cancelled();
    // After any of the three above.
    void ended();

private:
    class Control;
    void deliverProgress();
    void deliverEnd();

    Work m_work;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_cancel = false;
    // Written by the work, read here when it reports.
    std::atomic<int> m_reportedDone = 0;
    std::atomic<int> m_reportedTotal = 0;
    std::atomic<bool> m_progressPosted = false;
    enum class Outcome { Succeeded, Failed, Cancelled };
    Outcome m_outcome = Outcome::Succeeded;
    QString m_reason;
    bool m_running = false;
    bool m_endDelivered = true;
    int m_done = 0;
    int m_total = 0;
};

} // namespace protocol
