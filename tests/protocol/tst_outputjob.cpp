// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Error.h"
#include "protocol/OutputJob.h"

#include <atomic>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using protocol::JobControl;
using protocol::OutputJob;

namespace
{

// The outcome as the window hears it, in order.
struct Heard {
    QStringList events;
    QList<int> progress;
};

void listen(OutputJob& job, Heard& heard)
{
    QObject::connect(&job, &OutputJob::progress,
                     [&heard](int done, int total) { heard.progress << done << total; });
    QObject::connect(&job, &OutputJob::succeeded, [&heard](int total) {
        heard.events << QStringLiteral("succeeded %1").arg(total);
    });
    QObject::connect(&job, &OutputJob::failed,
                     [&heard](const QString& reason) { heard.events << "failed: " + reason; });
    QObject::connect(&job, &OutputJob::cancelled, [&heard] { heard.events << "cancelled"; });
    QObject::connect(&job, &OutputJob::ended, [&heard] { heard.events << "ended"; });
}

} // namespace

class TestOutputJob : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("done") << 0 << QStringList{"succeeded 3", "ended"};
        QTest::addRow("error") << 1 << QStringList{"failed: Der Datenträger ist voll", "ended"};
        QTest::addRow("other exception") << 2 << QStringList{"failed: kaputt", "ended"};
        QTest::addRow("stopped by the work") << 3 << QStringList{"cancelled", "ended"};
    }

    // Every way the work ends reaches the thread that made the job, once, and the job is done.
    void outcomes()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        const QThread* window = QThread::currentThread();
        std::atomic<bool> onOtherThread = false;
        OutputJob job([&, kind](JobControl& control) {
            onOtherThread = QThread::currentThread() != window;
            for (int i = 1; i <= 3; ++i)
                control.report(i, 3);
            if (kind == 1)
                throw journal::Error(QStringLiteral("Der Datenträger ist voll"));
            if (kind == 2)
                throw std::runtime_error("kaputt");
            if (kind == 3)
                throw protocol::JobCancelled{};
        });
        Heard heard;
        listen(job, heard);
        job.start();
        QVERIFY(job.isRunning());
        QTRY_VERIFY(!job.isRunning());
        QVERIFY(onOtherThread);
        QCOMPARE(heard.events, expected);
        QCOMPARE(job.done(), 3);
        QCOMPARE(job.total(), 3);
        // The last progress heard is never behind an earlier one.
        for (qsizetype i = 2; i < heard.progress.size(); i += 2)
            QCOMPARE_GE(heard.progress.at(i), heard.progress.at(i - 2));
    }

    // Asked to stop, the work sees it at its next check; a work that ignores it and ends
    // normally still counts as stopped.
    void cancelReachesTheWork()
    {
        std::atomic<bool> started = false;
        OutputJob job([&](JobControl& control) {
            started = true;
            while (!control.cancelRequested())
                QThread::yieldCurrentThread();
        });
        Heard heard;
        listen(job, heard);
        job.start();
        QTRY_VERIFY(started);
        QVERIFY(job.isRunning());
        job.cancel();
        QVERIFY(job.cancelRequested());
        job.wait();
        QVERIFY(!job.isRunning());
        QCOMPARE(heard.events, (QStringList{"cancelled", "ended"}));
    }

    // A job that goes while its work runs stops the work and waits for it: nothing of it
    // outlives the job.
    void goingStopsTheWork()
    {
        std::atomic<bool> started = false;
        std::atomic<bool> finished = false;
        {
            OutputJob job([&](JobControl& control) {
                started = true;
                while (!control.cancelRequested())
                    QThread::yieldCurrentThread();
                finished = true;
            });
            job.start();
            QTRY_VERIFY(started);
        }
        QVERIFY(finished);
    }
};

QTEST_GUILESS_MAIN(TestOutputJob)
#include "tst_outputjob.moc"
