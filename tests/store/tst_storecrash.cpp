// SPDX-License-Identifier: GPL-3.0-or-later
// Kills a program that records with SIGKILL at named steps and checks what the next start
// finds: every command it reported done, at most one more it committed but had not reported
// yet, and nothing of a command half done. The records live on a tmpfs, where a sync costs
// nothing; that the real program syncs in full is checked on its own.

#include "Ext4Disk.h"
#include "FileSystemFaults.h"
#include "Script.h"

#include "store/AbandonedRecord.h"
#include "store/Recording.h"

#include <csignal>
#include <functional>
#include <memory>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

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
        return waitUntil([&] { return lastDone() >= count; }, timeoutMs);
    }
    // Waits until the child has halted at `step` (see --halt-at); false if it ended first.
    bool reached(const QString& step, int timeoutMs = 30000)
    {
        const QString line = "at " + step;
        return waitUntil([&] { return m_lines.contains(line); }, timeoutMs);
    }
    // Waits until the child has said a line that starts with `start`.
    bool said(const QString& start, int timeoutMs = 30000)
    {
        return waitUntil(
            [&] {
                return std::any_of(m_lines.cbegin(), m_lines.cend(),
                                   [&](const QString& line) { return line.startsWith(start); });
            },
            timeoutMs);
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
    bool waitUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        read();
        while (!done()) {
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return false;
            m_process.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            read();
        }
        return true;
    }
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

const QStringList kStartSteps{"opened", "claimed", "resumed", "started"};

// A step of a resuming child, the commands counted on from `done`.
QString randomStep(QRandomGenerator& random, int done)
{
    const int pick = static_cast<int>(random.bounded(7));
    if (pick < kStartSteps.size())
        return kStartSteps.at(pick);
    static const QStringList inCommand{"inside", "committed", "reported"};
    const int command = done + 1 + static_cast<int>(random.bounded(20));
    return QStringLiteral("%1:%2").arg(inCommand.at(pick - kStartSteps.size())).arg(command);
}

// A folder on a tmpfs of its own, or an ordinary one where none can be mounted.
class CrashFolder
{
public:
    CrashFolder() : m_disk(512 * 1024 * 1024)
    {
        if (!m_disk.isMounted())
            qInfo("on the ordinary disk, slower: %s", qPrintable(m_disk.whyNot()));
    }
    QString path() const { return m_disk.path(); }

private:
    testing::SmallDisk m_disk;
};

// Every SQLite connection this process opens, to look at the one a recording holds.
std::vector<sqlite3*> g_connections;

int forgetConnection(unsigned, void*, void* db, void*)
{
    std::erase(g_connections, static_cast<sqlite3*>(db));
    return 0;
}

int noteConnection(sqlite3* db, char**, const sqlite3_api_routines*)
{
    g_connections.push_back(db);
    sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE, forgetConnection, nullptr);
    return SQLITE_OK;
}

QString pragma(sqlite3* db, const char* name)
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QByteArray("PRAGMA ") + name;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
        return QStringLiteral("<%1>").arg(sqlite3_errmsg(db));
    QString value = QStringLiteral("<no row>");
    if (sqlite3_step(statement) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return value;
}

// journal_mode and synchronous of the connection that has `file` open.
QStringList syncSettingsOf(const QString& file)
{
    for (sqlite3* db : g_connections) {
        const char* name = sqlite3_db_filename(db, "main");
        if (name && QFileInfo(QString::fromUtf8(name)) == QFileInfo(file))
            return {pragma(db, "journal_mode"), pragma(db, "synchronous")};
    }
    return {QStringLiteral("no connection has %1 open").arg(file)};
}

} // namespace

class TestStoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&noteConnection)); }
    void cleanupTestCase()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&noteConnection));
    }

    // The crash runs need no disk syncs, the program does: it records in WAL mode with a full
    // sync of every commit, when it starts a record and when it takes one over.
    void recordSyncsInFull()
    {
        QTemporaryDir folder;
        QString file;
        {
            store::Recording recording(folder.path());
            QVERIFY2(recording.isActive(), qPrintable(recording.failureReason()));
            file = recording.filePath();
            QCOMPARE(syncSettingsOf(file), (QStringList{"wal", "2"}));
        }
        Child builder(folder.path(), 1, {"--stop-after", "3"});
        QVERIFY(builder.started());
        QVERIFY(builder.finish());
        auto records = AbandonedRecord::claimAll(folder.path());
        QCOMPARE(records.size(), std::size_t(1));
        store::Recording next(folder.path());
        QVERIFY(next.resume(records.front()));
        QCOMPARE(syncSettingsOf(next.filePath()), (QStringList{"wal", "2"}));
    }

    void killedAfterReportedCommand_data()
    {
        QTest::addColumn<int>("reported");
        for (int k : {1, 2, 3, 8, 40, 250})
            QTest::addRow("after command %d", k) << k;
    }

    void killedAfterReportedCommand()
    {
        QFETCH(int, reported);
        const CrashFolder folder;
        const QString step = QStringLiteral("reported:%1").arg(reported);
        Child child(folder.path(), 11, {"--halt-at", step});
        QVERIFY(child.started());
        QVERIFY2(child.reached(step), qPrintable(child.errors()));
        QVERIFY2(child.waitForDone(reported), qPrintable(child.errors()));
        child.kill();

        auto records = AbandonedRecord::claimAll(folder.path());
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records.front().pid(), child.pid());
        Expectation expected(11);
        const QString wrong = expected.check(&records.front(), child.lastDone());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // One record through many runs, each resuming the last and killed at a step drawn at
    // random: while starting, before or after taking the record over, between commands or
    // inside one.
    void killedAtRandomStepsAndResumed()
    {
        const CrashFolder folder;
        const int seed = 23;
        Expectation expected(seed);
        QRandomGenerator random(20040619);
        int runs = 0, beforeResume = 0, committedUnreported = 0;
        for (; runs < 40; ++runs) {
            const QString step = randomStep(random, expected.done());
            Child child(folder.path(), seed, {"--resume", "--halt-at", step});
            QVERIFY(child.started());
            QVERIFY2(child.reached(step), qPrintable(step + ": " + child.errors()));
            child.kill();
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
            QVERIFY2(
                wrong.isEmpty(),
                qPrintable(QStringLiteral("run %1, killed at %2: %3").arg(runs).arg(step, wrong)));
        }
        qInfo("%d runs, %d killed before resuming, %d with a command committed but not "
              "reported, %d commands in the end",
              runs, beforeResume, committedUnreported, expected.done());
        QVERIFY(expected.done() > 0);
    }

    // A long record takes a while to take over; kills around that must leave it whole.
    void killedWhileResuming()
    {
        const CrashFolder folder;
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
        for (const QString name : {"opened", "claimed", "resumed", "started", "inside", "committed",
                                   "reported", "claimed", "resumed"}) {
            const QString step = kStartSteps.contains(name)
                                     ? name
                                     : QStringLiteral("%1:%2").arg(name).arg(expected.done() + 1);
            Child child(folder.path(), seed, {"--resume", "--halt-at", step});
            QVERIFY(child.started());
            QVERIFY2(child.reached(step), qPrintable(step + ": " + child.errors()));
            child.kill();
            QVERIFY2(child.errors().isEmpty(), qPrintable(child.errors()));
            QStringList problems;
            auto records = AbandonedRecord::claimAll(folder.path(), &problems);
            QCOMPARE(problems, QStringList());
            QCOMPARE(records.size(), std::size_t(1));
            const QString wrong = expected.check(&records.front(), child.lastDone());
            QVERIFY2(wrong.isEmpty(),
                     qPrintable(QStringLiteral("killed at %1: %2").arg(step, wrong)));
        }
    }

    void twoProgramsAtOnce()
    {
        const CrashFolder folder;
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

    void faultRepairedThenKilled_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addRow("a full disk, emptied again") << "full";
        QTest::addRow("the state folder deleted") << "deleted";
        QTest::addRow("ext4 gone read-only, mounted again") << "read-only";
    }

    // The disk under the record changes while the program runs, and is put right; a kill after
    // that loses nothing the program had done.
    void faultRepairedThenKilled()
    {
        QFETCH(QString, fault);
        std::unique_ptr<testing::SmallDisk> small;
        std::unique_ptr<testing::Ext4Disk> ext4;
        QString folder;
        if (fault == "read-only") {
            ext4 = std::make_unique<testing::Ext4Disk>();
            if (!ext4->isReady())
                QSKIP(qPrintable(ext4->whyNot()));
            folder = ext4->filePath("state");
        } else {
            // Small enough to fill at once; what the record grows to in the meantime fits.
            small = std::make_unique<testing::SmallDisk>((fault == "full" ? 3 : 64) * 1024 * 1024);
            if (!small->isMounted())
                QSKIP(qPrintable(small->whyNot()));
            folder = small->filePath("state");
        }
        const int seed = 17;
        Child child(folder, seed, {"--pace", "5", "--carry-on"});
        QVERIFY(child.started());
        QVERIFY2(child.waitForDone(10), qPrintable(child.errors()));
        const int beforeFault = child.lastDone();

        if (fault == "full") {
            small->fill();
            QVERIFY2(child.said("failing"), qPrintable(child.lines().join('\n')));
            QVERIFY(QFile::remove(small->filePath(".füllung")));
            QVERIFY2(child.said("whole"), qPrintable(child.lines().join('\n')));
        } else if (fault == "deleted") {
            const int before = child.lastDone();
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(child.waitForDone(before + 5));
            // Noticed and put right within the command that met it.
            QVERIFY2(child.said("failing") && child.said("whole"),
                     qPrintable(child.lines().filter("failing").join('\n')));
        } else {
            QVERIFY(ext4->failReadOnly());
            QVERIFY2(child.said("failing"), qPrintable(child.lines().join('\n')));
            QVERIFY2(ext4->bringBack(), qPrintable(ext4->whyNot()));
            QVERIFY2(child.said("whole"), qPrintable(child.lines().join('\n')));
        }
        QVERIFY(child.waitForDone(child.lastDone() + 5));
        child.kill();

        QStringList problems;
        auto records = AbandonedRecord::claimAll(folder, &problems);
        QCOMPARE(problems, QStringList());
        QCOMPARE(records.size(), std::size_t(1));
        Expectation expected(seed);
        const QString wrong = expected.check(&records.front(), child.lastDone());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY(expected.done() >= beforeFault + 5);
    }

    void normalCloseLeavesNothing()
    {
        const CrashFolder folder;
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
