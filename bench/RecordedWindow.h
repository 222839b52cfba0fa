// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BenchSupport.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/Unit1.h"

#include <functional>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace bench
{

inline void writeLines(const QDir& dir, const QString& name, int count,
                       const std::function<QString(int)>& line)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    // In pieces: a load measured later in this process finds no large blocks freed before it.
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes += line(i).toUtf8() + '\n';
        if (bytes.size() > 60000) {
            file.write(bytes);
            bytes.clear();
        }
    }
    file.write(bytes);
}

// Spreads 0 … count - 1 over the file, so that nothing arrives sorted.
inline int shuffled(int i, int count)
{
    return int((qint64(i) * 7919) % count);
}

// Master data in a folder of its own; the big files with `vehicles` and `events` lines.
class MasterDataFolder
{
public:
    MasterDataFolder(int vehicles = 20, int events = 20)
    {
        const QDir dir(m_dir.path());
        const auto small = [](const char* stem) {
            return
                [stem](int i) { return QStringLiteral("%1 %2").arg(QLatin1String(stem)).arg(i); };
        };
        writeLines(dir, "stichworte.txt", 20, small("Brand"));
        writeLines(dir, "typen.txt", 20, small("Spruch"));
        writeLines(dir, "meldeweg.txt", 20, small("Kanal"));
        writeLines(dir, "ereignisse.txt", events, [events](int i) {
            return QStringLiteral("Einsatzstelle erreicht, Lagemeldung folgt %1")
                .arg(shuffled(i, events));
        });
        writeLines(dir, "fahrzeuge.txt", vehicles, [vehicles](int i) {
            const int n = shuffled(i, vehicles);
            return QStringLiteral("Florian Musterstadt %1/%2-%3")
                .arg(n / 100)
                .arg(n % 100)
                .arg(n % 7);
        });
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// The main window on screen as the operator has it, recording into a state folder of its own,
// with `rows` radio log rows recorded beforehand.
struct RecordedWindow {
    explicit RecordedWindow(int rows = 0)
    {
        const MasterDataFolder masterData;
        QDir::setCurrent(masterData.path());
        recording = std::make_unique<store::Recording>(state.path());
        form = std::make_unique<TForm1>();
        form->setRecording(recording.get(), state.path());
        form->resize(1280, 800);
        form->show();
        form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet2);
        {
            store::CommandScope command(*recording);
            bench::appendRealisticRows(form->ui.lv->table(), rows);
        }
        QApplication::processEvents();
        QDir::setCurrent(QDir::tempPath());
    }
    ~RecordedWindow()
    {
        // A benchmark's window ends as the operator ends it: its record goes.
        form.reset();
        recording->discard();
    }

    QTemporaryDir state;
    std::unique_ptr<store::Recording> recording;
    std::unique_ptr<TForm1> form;
};

} // namespace bench
