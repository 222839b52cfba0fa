// Kills a program that records with SIGKILL at many moments and checks what the next start
// finds: every command it reported done, at most one more it committed but had not reported
// yet, and nothing of a command half done.

#include "Script.h"

#include "store/AbandonedRecord.h"

#include <csignal>
#include <memory>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using store::AbandonedRecord;
using store::test::ScriptState;

namespace
{

// One run of the child program and what it said.
class Child
{
public:
    Child(const QString& folder, int seed, const QStringList& options)
    {
        m_process.setProgram(QStringLiteral(CRASH_CHILD));
        m_process.setArguments(QStringList{folder, QString::number(seed)} + options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

    bool started()
    {
        const bool running = m_process.waitForStarted(10000);
        m_pid = m_process.processId();
        return running;
    }
    qint64 pid() const { return m_pid; }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Waits until the child has reported `count` commands done; false if it ended or took long.
    bool waitForDone(int count, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        read();
        while (lastDone() < count) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            read();
        }
        return true;
    }
    // Lets the child run for `ms` milliseconds, then kills it.
    void killAfter(int ms)
    {
        if (ms > 0)
            m_process.waitForFinished(ms);
        kill();
    }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
        read();
    }
    bool finish(int timeoutMs = 60000)
    {
        const bool ended = m_process.waitForFinished(timeoutMs);
        read();
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    QStringList lines() const { return m_lines; }
    // The number of commands the child reported done, 0 when none.
    int lastDone() const
    {
        int done = 0;
        for (const QString& line : m_lines) {
            bool number = false;
            const int value = line.toInt(&number);
            if (number)
                done = value;
        }
        return done;
    }
    // What the child found to resume, -1 when it did not get that far.
    int resumedFrom() const
    {
        for (const QString& line : m_lines) {
            if (line.startsWith(QLatin1String("resumed ")))
                return line.mid(8).toInt();
        }
        return -1;
    }
    QString errors() const { return m_lines.filter(QStringLiteral("error")).join('\n'); }

private:
    void read()
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    QProcess m_process;
    qint64 m_pid = 0;
    QByteArray m_pending;
    QStringList m_lines;
};

// How the record differs from the script's state, empty when it does not.
QString difference(const AbandonedRecord& record, ScriptState& expected)
{
    const auto header = record.header();
    if (header != expected.header) {
        QStringList text;
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            text << it.key() + "=" + it.value();
        return "header differs: " + text.join(", ");
    }
    for (const auto& [name, table] : expected.tables()) {
        const auto rows = record.rows(name);
        if (rows != store::test::rowsOf(*table))
            return QStringLiteral("table %1 differs: %2 rows recorded, %3 expected")
                .arg(name)
                .arg(rows.size())
                .arg(table->count());
    }
    return {};
}

// Follows one record through its runs: the script's state as far as the record got.
class Expectation
{
public:
    explicit Expectation(int seed) : m_seed(seed) {}

    int done() const { return m_done; }

    // Checks the record a killed child left behind. `reported` is what the child said it had
    // done; the record may hold one command more, which committed before it could say so.
    QString check(const AbandonedRecord* record, int reported)
    {
        const int done = record ? record->header().value("done").toInt() : 0;
        const int known = std::max(m_done, reported);
        if (done < known)
            return QStringLiteral("lost commands: %1 in the record, %2 done").arg(done).arg(known);
        if (done > known + 1)
            return QStringLiteral("%1 commands in the record, only %2 done").arg(done).arg(known);
        store::test::runCommands(m_state, m_seed, m_done, done);
        m_done = done;
        return record ? difference(*record, m_state) : QString();
    }

private:
    int m_seed;
    int m_done = 0;
    ScriptState m_state;
};

} // namespace

class TestStoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedAfterReportedCommand_data()
    {
        QTest::addColumn<int>("reported");
        for (int k : {1, 2, 3, 8, 40, 250})
            QTest::addRow("after command %d", k) << k;
    }

    void killedAfterReportedCommand()
    {
        QFETCH(int, reported);
        QTemporaryDir folder;
        Child child(folder.path(), 11, {});
        QVERIFY(child.started());
        QVERIFY2(child.waitForDone(reported), qPrintable(child.errors()));
        child.kill();

        auto records = AbandonedRecord::claimAll(folder.path());
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records.front().pid(), child.pid());
        Expectation expected(11);
        const QString wrong = expected.check(&records.front(), child.lastDone());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // One record through many runs, each resuming the last and killed at a random moment:
    // while starting, while taking the record over, between commands or inside one.
    void killedAtRandomMomentsAndResumed()
    {
        QTemporaryDir folder;
        const int seed = 23;
        Expectation expected(seed);
        QRandomGenerator random(20040619);
        int runs = 0, beforeResume = 0, committedUnreported = 0;
        for (; runs < 40; ++runs) {
            const int delay = static_cast<int>(random.bounded(500));
            Child child(folder.path(), seed, {"--resume"});
            QVERIFY(child.started());
            child.killAfter(delay);
            QVERIFY2(child.errors().isEmpty(), qPrintable(child.errors()));
            const int resumed = child.resumedFrom();
            if (resumed < 0)
                ++beforeResume;
            else
                QCOMPARE(resumed, expected.done());

            QStringList problems;
            auto records = AbandonedRecord::claimAll(folder.path(), &problems);
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
            QVERIFY(records.size() <= 1);
            if (records.empty())
                QCOMPARE(expected.done(), 0);
            const int reported = child.lastDone();
            if (!records.empty() && records.front().header().value("done").toInt() >
                                        std::max(reported, expected.done()))
                ++committedUnreported;
            const QString wrong =
                expected.check(records.empty() ? nullptr : &records.front(), reported);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("run %1, killed after %2 ms: %3")
                                                     .arg(runs)
                                                     .arg(delay)
                                                     .arg(wrong)));
        }
        qInfo("%d runs, %d killed before resuming, %d with a command committed but not "
              "reported, %d commands in the end",
              runs, beforeResume, committedUnreported, expected.done());
        QVERIFY(expected.done() > 0);
    }

    // A long record takes a while to take over; kills in that time must leave it whole.
    void killedWhileResuming()
    {
        QTemporaryDir folder;
        const int seed = 5;
        Expectation expected(seed);
        {
            Child builder(folder.path(), seed, {"--stop-after", "600"});
            QVERIFY(builder.started());
            QVERIFY(builder.finish());
            auto records = AbandonedRecord::claimAll(folder.path());
            QCOMPARE(records.size(), std::size_t(1));
            const QString wrong = expected.check(&records.front(), builder.lastDone());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QCOMPARE(expected.done(), 600);
        }
        for (int delay = 0; delay <= 150; delay += 10) {
            Child child(folder.path(), seed, {"--resume"});
            QVERIFY(child.started());
            child.killAfter(delay);
            QVERIFY2(child.errors().isEmpty(), qPrintable(child.errors()));
            QStringList problems;
            auto records = AbandonedRecord::claimAll(folder.path(), &problems);
            QCOMPARE(problems, QStringList());
            QCOMPARE(records.size(), std::size_t(1));
            const QString wrong = expected.check(&records.front(), child.lastDone());
            QVERIFY2(wrong.isEmpty(),
                     qPrintable(QStringLiteral("killed after %1 ms: %2").arg(delay).arg(wrong)));
        }
    }

    void twoProgramsAtOnce()
    {
        QTemporaryDir folder;
        auto first = std::make_unique<Child>(folder.path(), 1, QStringList{"--pace", "5"});
        auto second = std::make_unique<Child>(folder.path(), 2, QStringList{"--pace", "5"});
        QVERIFY(first->started());
        QVERIFY(second->started());
        QVERIFY(first->waitForDone(5));
        QVERIFY(second->waitForDone(5));

        // Both run: nobody may take their records, neither this process nor a third program.
        QVERIFY(AbandonedRecord::claimAll(folder.path()).empty());
        {
            Child third(folder.path(), 3, {"--resume", "--stop-after", "0", "--close"});
            QVERIFY(third.started());
            QVERIFY(third.finish());
            QCOMPARE(third.resumedFrom(), 0);
        }

        first->kill();
        {
            auto records = AbandonedRecord::claimAll(folder.path());
            QCOMPARE(records.size(), std::size_t(1));
            QCOMPARE(records.front().pid(), first->pid());
            Expectation expected(1);
            const QString wrong = expected.check(&records.front(), first->lastDone());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

            // Claimed here, the dead one's record is not free for another start either.
            Child third(folder.path(), 3, {"--resume", "--stop-after", "0", "--close"});
            QVERIFY(third.started());
            QVERIFY(third.finish());
            QCOMPARE(third.resumedFrom(), 0);
        }
        // The living one went on recording all the while.
        const int secondSoFar = second->lastDone();
        QVERIFY(second->waitForDone(secondSoFar + 3));
        QVERIFY(second->running());

        second->kill();
        auto records = AbandonedRecord::claimAll(folder.path());
        QCOMPARE(records.size(), std::size_t(2));
        // They started at about the same moment, so either may count as the newer one.
        const bool secondFirst = records.at(0).pid() == second->pid();
        const AbandonedRecord& ofFirst = records.at(secondFirst ? 1 : 0);
        const AbandonedRecord& ofSecond = records.at(secondFirst ? 0 : 1);
        QCOMPARE(ofFirst.pid(), first->pid());
        QCOMPARE(ofSecond.pid(), second->pid());
        Expectation expectedFirst(1);
        Expectation expectedSecond(2);
        QString wrong = expectedFirst.check(&ofFirst, first->lastDone());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        wrong = expectedSecond.check(&ofSecond, second->lastDone());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void normalCloseLeavesNothing()
    {
        QTemporaryDir folder;
        Child child(folder.path(), 7, {"--stop-after", "20", "--close"});
        QVERIFY(child.started());
        QVERIFY(child.finish());
        QCOMPARE(child.lastDone(), 20);
        QVERIFY(child.lines().contains("closed"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        QVERIFY(AbandonedRecord::claimAll(folder.path()).empty());
    }
};

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "tst_storecrash.moc"
