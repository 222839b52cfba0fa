// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testing
{

// LibreOffice converting a file without a display, with a profile of its own in `folder`.
// Returns the converted file's path, or what went wrong in angle brackets.
inline QString convertWithOffice(const QString& file, const QString& target, const QString& folder,
                                 const QStringList& before = {})
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return QStringLiteral("<soffice missing>");
    QProcess office;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir(folder).filePath(QStringLiteral("home")));
    office.setProcessEnvironment(environment);
    const QString out = QDir(folder).filePath(QStringLiteral("office"));
    office.start(soffice,
                 before + QStringList{QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                      target, QStringLiteral("--outdir"), out, file});
    if (!office.waitForFinished(240000))
        return QStringLiteral("<soffice did not finish>");
    const QString extension = target.section(u':', 0, 0);
    const QString result =
        QDir(out).filePath(QFileInfo(file).completeBaseName() + u'.' + extension);
    if (!QFileInfo::exists(result))
        return QStringLiteral("<soffice wrote nothing: %1>")
            .arg(QString::fromLocal8Bit(office.readAllStandardError()));
    return result;
}

} // namespace testing
