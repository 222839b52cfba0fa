// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <sys/mount.h>
#include <unistd.h>

namespace testing
{

// A real ext4 file system in an image on a loop device, mounted with errors=remount-ro, for as
// long as this object lives. Needs root, loop devices and ext4's error trigger in sysfs;
// whyNot() tells which is missing. Everything it mounted and attached goes again, however the
// test ends.
class Ext4Disk
{
public:
    explicit Ext4Disk(qint64 bytes = 32 * 1024 * 1024)
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("mounting an ext4 image needs root");
            return;
        }
        if (!m_dir.isValid() || !QDir().mkpath(path())) {
            m_whyNot = QStringLiteral("no folder for the image");
            return;
        }
        QFile image(imagePath());
        if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes)) {
            m_whyNot = QStringLiteral("cannot make the image");
            return;
        }
        image.close();
        if (!run("mkfs.ext4", {"-q", "-F", imagePath()})) {
            m_whyNot = QStringLiteral("mkfs.ext4 failed: ") + m_output;
            return;
        }
        if (!attachAndMount())
            return;
        const QString trigger = triggerPath();
        if (!QFileInfo::exists(trigger))
            m_whyNot = QStringLiteral("this kernel has no %1").arg(trigger);
    }
    ~Ext4Disk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
        // A device still held by a lazily unmounted file system goes once that lets go.
        for (const QString& device : m_devices)
            run("losetup", {"-d", device});
    }
    Ext4Disk(const Ext4Disk&) = delete;
    Ext4Disk& operator=(const Ext4Disk&) = delete;

    bool isReady() const { return m_whyNot.isEmpty(); }
    QString whyNot() const { return m_whyNot; }
    QString path() const { return m_dir.filePath(QStringLiteral("mnt")); }
    QString filePath(const QString& name) const { return QDir(path()).filePath(name); }

    // Whether it refuses a new file as read-only. Newer kernels leave an ext4 stopped by an
    // error mounted as it was ("emergency_ro"), so the mount flags do not tell.
    bool isReadOnly() const
    {
        const QByteArray probe = QFile::encodeName(filePath(QStringLiteral(".probe")));
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
            return false;
        }
        return errno == EROFS;
    }

    // A file system error, as ext4 meets one on a failing disk: it remounts itself read-only.
    bool failReadOnly()
    {
        QFile trigger(triggerPath());
        if (!trigger.open(QIODevice::WriteOnly) || trigger.write("sprechkladde test\n") < 0)
            return false;
        trigger.close();
        QDeadlineTimer deadline(10000);
        while (!isReadOnly() && !deadline.hasExpired())
            QThread::msleep(5);
        return isReadOnly();
    }

    // What an administrator does to get the disk back: the file system checked and mounted
    // again in the same place. A program that still holds files of the old mount keeps it
    // alive, so the image goes onto a second loop device.
    bool bringBack()
    {
        if (m_mounted && ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH) != 0)
            return false;
        m_mounted = false;
        return attachAndMount(true);
    }

private:
    QString imagePath() const { return m_dir.filePath(QStringLiteral("ext4.img")); }
    QString triggerPath() const
    {
        return QStringLiteral("/sys/fs/ext4/%1/trigger_fs_error")
            .arg(QFileInfo(m_devices.isEmpty() ? QString() : m_devices.last()).fileName());
    }

    bool attachAndMount(bool check = false)
    {
        if (!run("losetup", {"-f", "--show", imagePath()})) {
            m_whyNot = QStringLiteral("no loop device: ") + m_output;
            return false;
        }
        const QString device = m_output.trimmed();
        m_devices.append(device);
        // 0: clean, 1: errors corrected.
        if (check && !run("e2fsck", {"-f", "-y", device}, 1)) {
            m_whyNot = QStringLiteral("e2fsck failed: ") + m_output;
            return false;
        }
        if (::mount(QFile::encodeName(device).constData(), QFile::encodeName(path()).constData(),
                    "ext4", 0, "errors=remount-ro") != 0) {
            m_whyNot = QStringLiteral("cannot mount %1: errno %2").arg(device).arg(errno);
            return false;
        }
        m_mounted = true;
        return true;
    }

    bool run(const QString& program, const QStringList& arguments, int worstExit = 0)
    {
        // The tools live in sbin, which a PATH need not hold.
        QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"});
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(found.isEmpty() ? program : found, arguments);
        const bool ended = process.waitForFinished(60000);
        m_output = QString::fromLocal8Bit(process.readAll());
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        return ended && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() <= worstExit;
    }

    QTemporaryDir m_dir;
    QStringList m_devices;
    bool m_mounted = false;
    QString m_whyNot;
    QString m_output;
};

} // namespace testing
