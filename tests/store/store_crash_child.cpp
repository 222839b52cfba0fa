// SPDX-License-Identifier: GPL-3.0-or-later
// Drives a record through the script until it is killed, telling on stdout after each
// committed command how many are done. Used by tst_storecrash.
//
//   store_crash_child FOLDER SEED [--resume] [--stop-after N] [--pace MS] [--close]
//                     [--halt-at STEP] [--carry-on]
//
// With --carry-on a record that cannot be written does not end the child: it says "failing"
// when recording fails and "whole" when the record is whole again, and goes on with the
// commands as the window would.
//
// With --halt-at the child says "at STEP" when it gets there and stops itself, so the parent
// kills it exactly at that step. Steps: opened, claimed, resumed, started, and for command K
// (counted from 1) inside:K (changed, not committed), committed:K (not reported), reported:K.

#include "Script.h"

#include "store/AbandonedRecord.h"
#include "store/CommandScope.h"
#include "store/Recording.h"

#include <csignal>
#include <QCoreApplication>
#include <QThread>
#include <unistd.h>

namespace
{

// Unbuffered, so that what was printed has really left the process when it is killed.
void say(const QString& line)
{
    const QByteArray bytes = (line + '\n').toUtf8();
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n <= 0)
            return;
        written += n;
    }
}

QString g_haltAt;

void step(const QString& name)
{
    if (name != g_haltAt)
        return;
    say("at " + name);
    // SIGKILL ends a stopped process all the same; it never goes on.
    ::raise(SIGSTOP);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 64;
    const QString folder = args.takeFirst();
    const int seed = args.takeFirst().toInt();
    const bool resume = args.contains("--resume");
    const bool close = args.contains("--close");
    const bool carryOn = args.contains("--carry-on");
    const auto option = [&args](const QString& name, int fallback) {
        const auto at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const int stopAfter = option("--stop-after", -1);
    const int pace = option("--pace", 0);
    if (const auto at = args.indexOf("--halt-at"); at >= 0 && at + 1 < args.size())
        g_haltAt = args.at(at + 1);

    store::test::ScriptState state;
    store::Recording recording(folder);
    if (!recording.isActive()) {
        say("inactive " + recording.failureReason());
        return 2;
    }
    step("opened");
    for (const auto& [name, table] : state.tables())
        recording.attach(name, *table);

    int first = 0;
    recording.setStartingUp(true);
    if (resume) {
        auto records = store::AbandonedRecord::claimAll(folder);
        step("claimed");
        if (records.size() > 1) {
            say("error more than one record to resume");
            return 3;
        }
        if (records.size() == 1) {
            state.header = records.front().header();
            if (!recording.resume(records.front())) {
                say("error " + recording.failureReason());
                return 4;
            }
            first = state.header.value("done").toInt();
        }
        say(QStringLiteral("resumed %1").arg(first));
        step("resumed");
    }
    recording.setStartingUp(false);
    step("started");

    const store::test::HeaderSetter setHeader = [&](const QString& name, const QString& text) {
        state.header[name] = text;
        recording.setHeaderField(name, text);
    };
    // Told through the event loop, after the command.
    QObject::connect(&recording, &store::Recording::failed,
                     [](const QString& reason) { say("failing " + reason); });
    QObject::connect(&recording, &store::Recording::recovered, [] { say("whole"); });
    for (int k = first; stopAfter < 0 || k < stopAfter; ++k) {
        {
            store::CommandScope command(recording);
            store::test::runCommand(state, seed, k, setHeader);
            step(QStringLiteral("inside:%1").arg(k + 1));
        }
        if (!recording.isActive() && !carryOn) {
            say("error " + recording.failureReason());
            return 5;
        }
        QCoreApplication::processEvents();
        // A command that did not get into the record is not reported done.
        if (!recording.isActive()) {
            if (pace > 0)
                QThread::msleep(static_cast<unsigned long>(pace));
            continue;
        }
        step(QStringLiteral("committed:%1").arg(k + 1));
        say(QString::number(k + 1));
        step(QStringLiteral("reported:%1").arg(k + 1));
        if (pace > 0)
            QThread::msleep(static_cast<unsigned long>(pace));
    }
    if (close) {
        recording.discard();
        say("closed");
    }
    return 0;
}
