// SPDX-License-Identifier: GPL-3.0-or-later
// Two copies of the real program, each in its own window on a private X server with a window
// manager, on one real database: the operator's keys go in through the X server (xdotool), and
// what each seat holds is read back the way the operator gets it, as the protocol saved from
// the "Datei" menu.

#include "PgServer.h"
#include "shared/Command.h"

#include <memory>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <signal.h>
#include <sys/prctl.h>

namespace
{

// A child that must not outlive the test, even when the test itself is killed.
void startBound(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

void stopProcess(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// Xvfb with openbox; the display number comes from Xvfb itself, so parallel sessions never
// collide.
class XSession
{
public:
    ~XSession()
    {
        stopProcess(m_wm);
        stopProcess(m_x);
    }

    // Empty when the server runs.
    QString startServer()
    {
        m_x.setProcessChannelMode(QProcess::SeparateChannels);
        startBound(m_x, QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
        if (!m_x.waitForStarted(10000))
            return QStringLiteral("Xvfb cannot be started (package xvfb): ") + m_x.errorString();
        QByteArray number;
        QDeadlineTimer deadline(30000);
        while (!number.contains('\n')) {
            if (m_x.state() == QProcess::NotRunning || deadline.hasExpired())
                return QStringLiteral("Xvfb did not start: ") +
                       QString::fromLocal8Bit(m_x.readAllStandardError());
            m_x.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
            number += m_x.readAllStandardOutput();
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return {};
    }

    // Empty when the window manager has taken over the screen.
    QString startWindowManager()
    {
        m_wm.setProcessEnvironment(environment());
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        startBound(m_wm, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_wm.waitForStarted(10000))
            return QStringLiteral("openbox cannot be started: ") + m_wm.errorString();
        // openbox announces itself on the root window once it manages it.
        QDeadlineTimer deadline(30000);
        while (!tool(QStringLiteral("xprop"),
                     {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id"))) {
            if (deadline.hasExpired() || m_wm.state() == QProcess::NotRunning)
                return QStringLiteral("openbox did not take over the display");
            QTest::qWait(50);
        }
        return {};
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }

    // Runs an X tool to its end and returns what it printed; `ok` tells whether it succeeded.
    // A window that vanishes while the tool walks the window tree ends it with an X error; it
    // is then run again.
    QString tool(const QString& program, const QStringList& arguments, bool* ok = nullptr,
                 int timeoutMs = 30000) const
    {
        for (int attempt = 0;; ++attempt) {
            QProcess process;
            process.setProcessEnvironment(environment());
            startBound(process, program, arguments);
            const bool finished = process.waitForFinished(timeoutMs);
            if (!finished)
                stopProcess(process);
            const QByteArray errors = process.readAllStandardError();
            if (errors.contains("X Error of failed request") && attempt < 20)
                continue;
            if (!errors.isEmpty())
                qWarning("%s: %s", qPrintable(program), errors.constData());
            if (ok)
                *ok = finished && process.exitStatus() == QProcess::NormalExit &&
                      process.exitCode() == 0;
            return QString::fromLocal8Bit(process.readAllStandardOutput());
        }
    }

    bool xdotool(const QStringList& arguments) const
    {
        bool ok = false;
        tool(QStringLiteral("xdotool"), arguments, &ok);
        return ok;
    }

private:
    QProcess m_x;
    QProcess m_wm;
    QString m_display;
};

// One copy of the program with its own state, configuration and working folder.
class Seat
{
public:
    Seat(const XSession& x, const QString& folder, const QString& connection) : m_x(x)
    {
        QDir().mkpath(folder + QStringLiteral("/work"));
        QDir().mkpath(folder + QStringLiteral("/runtime"));
        QFile::setPermissions(folder + QStringLiteral("/runtime"), QFileDevice::ReadOwner |
                                                                       QFileDevice::WriteOwner |
                                                                       QFileDevice::ExeOwner);
        // The example master data, so that the start shows no error about missing files.
        const QDir examples(QStringLiteral(EXAMPLES_FOLDER));
        for (const QString& name : examples.entryList(QDir::Files))
            QFile::copy(examples.filePath(name), folder + QStringLiteral("/work/") + name);
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("SPRECHKLADDE_DATENBANK"), connection);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            env.insert(QString::fromLatin1(name),
                       folder + QLatin1Char('/') + QString::fromLatin1(name).toLower());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder + QStringLiteral("/work"));
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        startBound(m_process, QStringLiteral(SPRECHKLADDE_PROGRAM), {});
        m_process.waitForStarted(30000);
    }
    ~Seat() { stopProcess(m_process); }

    bool running() const { return m_process.state() == QProcess::Running; }
    QString pid() const { return QString::number(m_process.processId()); }

    // The visible windows of this copy; with `sync`, waits until there is at least one.
    QStringList windows(const QString& title = {}, bool sync = false) const
    {
        QStringList arguments{QStringLiteral("search")};
        if (sync)
            arguments << QStringLiteral("--sync");
        arguments << QStringLiteral("--onlyvisible") << QStringLiteral("--pid") << pid();
        if (!title.isEmpty())
            arguments << QStringLiteral("--all") << QStringLiteral("--name") << title;
        return m_x.tool(QStringLiteral("xdotool"), arguments, nullptr, 60000)
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Waits for the info dialog of the start, closes it by its key, and keeps the main window.
    // Returns why not, or nothing.
    QString open()
    {
        const QStringList info = windows(QStringLiteral("^Info$"), true);
        if (info.size() != 1)
            return QStringLiteral("no info dialog; windows: ") + windows().join(' ');
        if (!activate(info[0]) || !keys({QStringLiteral("alt+o")}))
            return QStringLiteral("the info dialog takes no keys");
        // Then the main window alone, as its title names it.
        QDeadlineTimer deadline(60000);
        for (;;) {
            const QStringList main = windows(QStringLiteral("^Trelvo Sprechkladde$"));
            if (main.size() == 1 && windows() == main) {
                m_main = main[0];
                return {};
            }
            if (!running())
                return QStringLiteral("the program ended, exit code %1").arg(m_process.exitCode());
            if (deadline.hasExpired())
                return QStringLiteral("no main window alone; windows: ") + windows().join(' ');
            QTest::qWait(50);
        }
    }

    bool activate(const QString& window) const
    {
        return m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }
    bool keys(const QStringList& keys) const
    {
        return m_x.xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"),
                                       QStringLiteral("--delay"), QStringLiteral("30")} +
                           keys);
    }
    bool type(const QString& text) const
    {
        return m_x.xdotool({QStringLiteral("type"), QStringLiteral("--clearmodifiers"),
                            QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    // From the radio log, where the window starts, to the message field of "Einsatzverlauf".
    bool toMessageField() const
    {
        return alone() && activate(m_main) &&
               keys({QStringLiteral("Tab"), QStringLiteral("Right"), QStringLiteral("Tab")});
    }
    // Types a message into the message field and enters it with the button's letter; the
    // focus stays in the field for the next one.
    bool enter(const QString& text) const
    {
        return alone() && activate(m_main) && type(text) && keys({QStringLiteral("alt+e")});
    }

    // Types a message and enters it as the operator does without looking: Enter through the
    // type and the channel; then back from the channel to the message field.
    bool enterByChain(const QString& text) const
    {
        return alone() && activate(m_main) && type(text) &&
               keys({QStringLiteral("Return"), QStringLiteral("Return"), QStringLiteral("Return"),
                     QStringLiteral("shift+Tab")});
    }

    // Waits until the main window is the only one of the program, as after a dialog closed.
    bool alone(int timeoutMs = 30000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (windows() != QStringList{m_main}) {
            if (deadline.hasExpired() || !running())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // Saves the protocol through "Datei" > "Speichern" under `path` (without the suffix) and
    // returns the file once it is there, or nothing.
    QByteArray save(const QString& path) const
    {
        if (!alone() || !activate(m_main) ||
            !keys({QStringLiteral("F10"), QStringLiteral("Return"), QStringLiteral("Return")}))
            return {};
        const QStringList prompt = windows(QStringLiteral("^Speichern$"), true);
        if (prompt.size() != 1 || !activate(prompt[0]) || !keys({QStringLiteral("ctrl+a")}) ||
            !type(path) || !keys({QStringLiteral("Return")}))
            return {};
        // The file is renamed into place when it is complete.
        QFile file(path + QStringLiteral(".rtf"));
        QDeadlineTimer deadline(30000);
        while (!file.exists()) {
            if (deadline.hasExpired() || !running())
                return {};
            QTest::qWait(50);
        }
        // The prompt may still be on the screen: the program saves before it returns to its
        // event loop, which takes the prompt off.
        if (!alone() || !file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }

private:
    const XSession& m_x;
    QProcess m_process;
    QString m_main;
};

// The radio log of a saved protocol: running number and text of each row, in order.
// The rows' numbers and texts, without the desk each row ends with.
QList<std::pair<QString, QString>> radioRows(const QByteArray& rtf, const QStringList& texts)
{
    QList<std::pair<QString, QString>> rows;
    static const QRegularExpression row(
        QStringLiteral(R"(\\fs20 (\d+) +\d\d:\d\d:\d\d +(.*?)(?: \[[^\]]*\])?\\par$)"));
    for (const QByteArray& line : rtf.split('\n')) {
        const auto match = row.match(QString::fromLatin1(line));
        if (!match.hasMatch())
            continue;
        for (const QString& text : texts) {
            if (match.captured(2).endsWith(text))
                rows.append({match.captured(1), text});
        }
    }
    return rows;
}

} // namespace

class TestSharedXvfb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoWindowsOneRecord();

private:
    // Waits until the server holds `count` radio messages.
    bool waitForMessages(int count);

    PgServer m_server;
    std::unique_ptr<XSession> m_x;
    QTemporaryDir m_files;
};

void TestSharedXvfb::initTestCase()
{
    m_x = std::make_unique<XSession>();
    const QString noX = m_x->startServer();
    if (!noX.isEmpty())
        QSKIP(qPrintable(noX));
    const QString noWm = m_x->startWindowManager();
    QVERIFY2(noWm.isEmpty(), qPrintable(noWm));
    bool xdotool = false;
    m_x->tool(QStringLiteral("xdotool"), {QStringLiteral("version")}, &xdotool);
    QVERIFY2(xdotool, "xdotool cannot be run (package xdotool)");
    bool missing = false;
    const QString failure = m_server.start(missing);
    if (missing)
        QSKIP(qPrintable(failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(m_server.exec("postgres", "CREATE DATABASE xfenster"), QString());
}

bool TestSharedXvfb::waitForMessages(int count)
{
    const QString query =
        QStringLiteral("SELECT count(*) FROM sprechkladde_command WHERE kind = %1")
            .arg(journal::encode(journal::command::RadioMessage{}).kind);
    QDeadlineTimer deadline(60000);
    while (m_server.exec("xfenster", query) != QString::number(count)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

void TestSharedXvfb::twoWindowsOneRecord()
{
    const QString connection = m_server.connection("xfenster");
    Seat a(*m_x, m_files.filePath("a"), connection);
    const QString openedA = a.open();
    QVERIFY2(openedA.isEmpty(), qPrintable(openedA));
    Seat b(*m_x, m_files.filePath("b"), connection);
    const QString openedB = b.open();
    QVERIFY2(openedB.isEmpty(), qPrintable(openedB));
    QCOMPARE(m_server.exec("xfenster", "SELECT count(*) FROM sprechkladde_seat"),
             QStringLiteral("2"));

    // Typed at one, shown at the other with the next number.
    QVERIFY(a.toMessageField());
    QVERIFY(a.enter(QStringLiteral("Erste von A")));
    QVERIFY(waitForMessages(1));
    QVERIFY(b.toMessageField());
    QVERIFY(b.enter(QStringLiteral("Antwort von B")));
    QVERIFY(waitForMessages(2));
    const QStringList first{QStringLiteral("Erste von A"), QStringLiteral("Antwort von B")};
    const QList<std::pair<QString, QString>> expected{{"1", first[0]}, {"2", first[1]}};
    QDeadlineTimer shown(60000);
    int round = 0;
    while (radioRows(a.save(m_files.filePath("a-%1").arg(++round)), first) != expected)
        QVERIFY2(!shown.hasExpired(), "the message typed at B never showed at A as number 2");

    // The server goes away and comes back while both seats keep entering. The first entry
    // after the loss finds it, and the next goes in at once by the Enter chain: what the seat
    // says of the loss, or of being back, must take none of those keys.
    QVERIFY(m_server.stop());
    QVERIFY(a.enter(QStringLiteral("Allein A eins")));
    QVERIFY(b.enter(QStringLiteral("Allein B eins")));
    QVERIFY(a.enterByChain(QStringLiteral("Allein A zwei")));
    QVERIFY(b.enterByChain(QStringLiteral("Allein B zwei")));
    bool missing = false;
    QCOMPARE(m_server.start(missing), QString());
    QVERIFY(a.enterByChain(QStringLiteral("Wieder A")));
    QVERIFY(b.enterByChain(QStringLiteral("Wieder B")));
    QVERIFY(waitForMessages(8));

    // Both save the same protocol, with every message once and the numbers 1..8.
    const QStringList all = first + QStringList{"Allein A eins", "Allein B eins", "Allein A zwei",
                                                "Allein B zwei", "Wieder A",      "Wieder B"};
    const auto complete = [&](const QByteArray& rtf) {
        const auto rows = radioRows(rtf, all);
        QStringList texts;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (rows[i].first != QString::number(i + 1))
                return false;
            texts.append(rows[i].second);
        }
        texts.sort();
        QStringList sorted = all;
        sorted.sort();
        return texts == sorted;
    };
    QByteArray atA;
    QByteArray atB;
    QDeadlineTimer caughtUp(60000);
    while (!complete(atA = a.save(m_files.filePath("a-%1").arg(++round))))
        QVERIFY2(!caughtUp.hasExpired(), atA.constData());
    while (!complete(atB = b.save(m_files.filePath("b-%1").arg(++round))))
        QVERIFY2(!caughtUp.hasExpired(), atB.constData());
    // Each seat signs with its own key: the protocols are the same, their seals' signers not.
    static const QRegularExpression seal(QStringLiteral("\\{\\\\info\\{\\\\doccomm [^}]*\\}\\}\n"));
    const QString sealA = seal.match(QString::fromLatin1(atA)).captured();
    const QString sealB = seal.match(QString::fromLatin1(atB)).captured();
    QVERIFY(!sealA.isEmpty() && !sealB.isEmpty());
    // The same rows give the same running hash.
    QCOMPARE(sealA.section(u' ', 2, 3), sealB.section(u' ', 2, 3));
    QCOMPARE(QString::fromLatin1(atA).remove(seal), QString::fromLatin1(atB).remove(seal));
    QVERIFY(a.running() && b.running());
}

QTEST_GUILESS_MAIN(TestSharedXvfb)
#include "tst_sharedxvfb.moc"
