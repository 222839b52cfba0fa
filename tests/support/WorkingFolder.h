// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace testing
{

// A fresh temporary folder as the current directory while this object lives; the previous one
// is current again before the folder is deleted.
class WorkingFolder
{
public:
    WorkingFolder() : m_previous(QDir::currentPath())
    {
        m_entered = m_dir.isValid() && QDir::setCurrent(m_dir.path());
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    bool isValid() const { return m_entered; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QDir dir() const { return QDir(m_dir.path()); }

private:
    // Declared first, so it is deleted last.
    QTemporaryDir m_dir;
    QString m_previous;
    bool m_entered = false;
};

} // namespace testing
