// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

// A seat driver process and what it has said so far.
class SeatProcess
{
public:
    // `extra`: further variables of its environment, as "NAME=value".
    SeatProcess(const QString& program, const QString& folder, const QString& connection,
                const QStringList& stations = {}, const QStringList& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SPRECHKLADDE_DATENBANK"), connection);
        for (const QString& variable : extra)
            env.insert(variable.section(QLatin1Char('='), 0, 0),
                       variable.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, QStringList{folder} + stations);
    }
    ~SeatProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void send(const QStringList& fields)
    {
        m_process.write((fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(10000);
    }
    // Several lines in one write, so that the seat reads them at once, as fast typing comes.
    void sendAll(const QList<QStringList>& lines)
    {
        QByteArray bytes;
        for (const QStringList& fields : lines)
            bytes += (fields.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8();
        m_process.write(bytes);
        m_process.waitForBytesWritten(10000);
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Waits until a line satisfies `match`, reading on from the line after the last match;
    // returns it, or an empty string when the seat ended or 60 s went by.
    QString waitFor(const std::function<bool(const QString&)>& match, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            read();
            while (m_next < m_lines.size()) {
                const QString& line = m_lines[m_next++];
                if (match(line))
                    return line;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    QString waitForPrefix(const QString& prefix)
    {
        return waitFor([&](const QString& l) { return l.startsWith(prefix); });
    }
    // The seat's id once it has started as a seat of the shared operation; empty, and a
    // warning, when it started as a single seat or not at all.
    QString waitForReady()
    {
        const QString line = waitFor([](const QString& l) {
            return l.startsWith(QLatin1String("ready ")) || l.startsWith(QLatin1String("single "));
        });
        if (!line.startsWith(QLatin1String("ready "))) {
            qWarning("seat did not join: %s", qPrintable(line));
            return {};
        }
        return line.mid(6);
    }
    // Waits until the latest report of the seat says its radio log holds `rows` rows.
    bool waitForRows(int rows, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (counts().value(0, -1) == rows)
                return true;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    // The latest count line's fields: radio log, orders, station, deployed.
    QList<int> counts()
    {
        read();
        for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
            if (m_lines[i].startsWith(QLatin1String("count "))) {
                QList<int> numbers;
                for (const QString& n : m_lines[i].mid(6).split(QLatin1Char(' ')))
                    numbers.append(n.toInt());
                return numbers;
            }
        }
        return {};
    }
    QStringList lines()
    {
        read();
        return m_lines;
    }

private:
    void read()
    {
        m_partial += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.append(QString::fromUtf8(m_partial.left(end)));
            m_partial.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
    qsizetype m_next = 0;
};
