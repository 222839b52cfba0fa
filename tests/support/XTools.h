// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace testing
{

// The X tools a test reads the window manager's view with, in the session of
// tests/support/x-session.sh. Each runs to its end; what it printed comes back, and `ok` tells
// whether it succeeded.
inline QString xTool(const QString& program, const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Runs an X tool for what it does; returns whether it succeeded.
inline bool xDo(const QString& program, const QStringList& arguments)
{
    bool ok = false;
    xTool(program, arguments, &ok);
    return ok;
}

// The X window of a top-level widget, as the tools name it.
inline QString xWindowOf(const QWidget* window)
{
    return QString::number(window->winId());
}

// One property of an X window as xprop prints it after the "=", or an empty string.
inline QString xProperty(const QWidget* window, const QString& name)
{
    const QString line = xTool(QStringLiteral("xprop"), {QStringLiteral("-id"), xWindowOf(window),
                                                         QStringLiteral("-notype"), name});
    const qsizetype at = line.indexOf(QLatin1Char('='));
    if (at < 0)
        return {};
    return line.mid(at + 1).trimmed();
}

// The state ICCCM gives the window (WM_STATE): "Normal", "Iconic", "Withdrawn", or empty.
inline QString xWindowState(const QWidget* window)
{
    const QString state = xTool(QStringLiteral("xprop"), {QStringLiteral("-id"), xWindowOf(window),
                                                          QStringLiteral("WM_STATE")});
    const auto match = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(state);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Whether the X server shows the window (mapped, and its parents too).
inline bool xViewable(const QWidget* window)
{
    return xTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), xWindowOf(window)})
        .contains(QLatin1String("Map State: IsViewable"));
}

} // namespace testing
