// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/OutputJob.h"

#include "journal/Error.h"

#include <exception>
#include <QThread>

namespace protocol
{

class OutputJob::Control final : public JobControl
{
public:
    explicit Control(OutputJob& job) : m_job(job) {}

    // Read on the work's thread while the job's thread may set it, hence the atomic load.
    bool cancelRequested() const override { return m_job.m_cancel.load(); }
    void report(int done, int total) override
    {
        // The pair is stored before the flag is tested, so a delivery already queued picks up the
        // newest counts and the reports made in between merge into it.
        m_job.m_reportedDone = done;
        m_job.m_reportedTotal = total;
        // One delivery waiting at a time: a fast job must not flood the window's queue.
        if (!m_job.m_progressPosted.exchange(true))
            QMetaObject::invokeMethod(
                &m_job, [job = &m_job] { job->deliverProgress(); }, Qt::QueuedConnection);
    }

private:
    OutputJob& m_job;
};

OutputJob::OutputJob(Work work, QObject* parent) : QObject(parent), m_work(std::move(work)) {}

OutputJob::~OutputJob()
{
    // Set even when the job never ran. The work then sees it at its next check, and the wait below
    // lasts only until that check.
    m_cancel = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void OutputJob::start()
{
    // m_thread is never reset, so a job runs at most once. A second start, even after the end,
    // does nothing.
    if (m_running || m_thread)
        return;
    m_running = true;
    // Arms deliverProgress and deliverEnd, which ignore everything while this is true.
    m_endDelivered = false;
    m_thread = QThread::create([this] {
        Control control(*this);
        try {
            m_work(control);
            // Work that returns normally after a cancel was asked still ends as cancelled.
            m_outcome = m_cancel ? Outcome::Cancelled : Outcome::Succeeded;
        } catch (const JobCancelled&) {
            m_outcome = Outcome::Cancelled;
        } catch (const journal::Error& error) {
            m_outcome = Outcome::Failed;
            m_reason = error.message();
        } catch (const std::exception& error) {
            m_outcome = Outcome::Failed;
            m_reason = QString::fromLocal8Bit(error.what());
        }
        // The work's own objects (a printer, a file) go on the thread that used them.
        m_work = {};
    });
    // finished comes from the worker thread and the job lives on another, so deliverEnd runs
    // queued on the job's thread.
    connect(m_thread, &QThread::finished, this, &OutputJob::deliverEnd);
    m_thread->start();
}

void OutputJob::cancel()
{
    if (m_running)
        m_cancel = true;
}

void OutputJob::wait()
{
    if (!m_thread)
        return;
    m_thread->wait();
    // The finished call still queued later finds m_endDelivered set and returns, so the outcome is
    // emitted once.
    deliverEnd();
}

void OutputJob::deliverProgress()
{
    // Cleared before the counts are read, so a report arriving meanwhile posts a fresh delivery
    // instead of being lost.
    m_progressPosted = false;
    if (m_endDelivered)
        return;
    m_done = m_reportedDone;
    m_total = m_reportedTotal;
    emit progress(m_done, m_total);
}

void OutputJob::deliverEnd()
{
    // The outcome fields are read only once the thread has finished writing them.
    if (m_endDelivered || !m_thread || !m_thread->isFinished())
        return;
    m_endDelivered = true;
    m_running = false;
    // The last report counts even if its own progress delivery never ran.
    m_done = m_reportedDone;
    m_total = m_reportedTotal;
    switch (m_outcome) {
    case Outcome::Succeeded:
        emit succeeded(m_total);
        break;
    case Outcome::Failed:
        emit failed(m_reason);
        break;
    case Outcome::Cancelled:
        emit cancelled();
        break;
    }
    emit ended();
}

} // namespace protocol
