// SPDX-License-Identifier: GPL-3.0-or-later
// A very long text pasted into "Ereignis", through the real main window with its durable
// record: the paste, a keystroke with the text in the field, the entry, a keystroke with the
// text in the radio log, and what the idle window costs meanwhile.

#include "BenchSupport.h"
#include "PaintCounter.h"
#include "platform/TListView.h"
#include "store/Recording.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/resource.h>
#include <thread>

namespace
{

using Clock = bench::Samples::Clock;
using bench::PaintCounter;

// A text as long as a pasted file: words and numbers, no line breaks.
QString longText(qsizetype characters)
{
    const QString unit = QStringLiteral("Lagemeldung Abschnitt 4711, Wasserversorgung steht. ");
    QString text = unit.repeated(characters / unit.size() + 1);
    text.truncate(characters);
    return text;
}

// The main window on the page "Einsatzverlauf", recording, the focus in "Ereignis".
struct EntryWindow {
    EntryWindow()
    {
        QTemporaryDir masterData;
        for (const char* name :
             {"stichworte.txt", "ereignisse.txt", "typen.txt", "meldeweg.txt", "fahrzeuge.txt"}) {
            QFile file(QDir(masterData.path()).filePath(QLatin1String(name)));
            file.open(QIODevice::WriteOnly);
            file.write("Eintrag 1\nEintrag 2\n");
        }
        QDir::setCurrent(masterData.path());
        recording = std::make_unique<store::Recording>(state.path());
        form = std::make_unique<TForm1>();
        form->setRecording(recording.get(), state.path());
        form->resize(1280, 800);
        form->show();
        form->activateWindow();
        form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet2);
        form->ui.er->setFocus();
        QApplication::processEvents();
        QDir::setCurrent(QDir::tempPath());
    }
    ~EntryWindow()
    {
        form.reset();
        recording->discard();
    }
    QWidget* field() const { return form->ui.er->lineEdit(); }

    // Ctrl+V into the field, as the operator pastes, until the field has painted.
    Clock::duration paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        PaintCounter paints(field());
        const auto start = Clock::now();
        QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
        QApplication::processEvents();
        if (paints.paints == 0)
            field()->repaint();
        return Clock::now() - start;
    }

    // Enter, Enter, Enter through type and channel: the row in the log, painted.
    Clock::duration enter()
    {
        const auto start = Clock::now();
        QTest::keyClick(field(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
        form->ui.lv->viewport()->repaint();
        const auto took = Clock::now() - start;
        form->ui.er->setFocus();
        return took;
    }

    QTemporaryDir state;
    std::unique_ptr<store::Recording> recording;
    std::unique_ptr<TForm1> form;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of one core the window takes while nobody touches it, over `seconds`.
double idleCpuPercent(int seconds)
{
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop idle;
    QTimer::singleShot(seconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    return 100 * (cpuSeconds() - before) / (double(wall.elapsed()) / 1000);
}

// Where the keys of BM_LongTextKeystroke go.
enum class KeysTo { Field, Log, FindField };

// A keystroke with a text of `range(0)` characters pasted into "Ereignis": typed into the
// field that holds it (range(1) == 0); or, the text entered into the radio log, Up and Down in
// the log, the long row drawn each time (1), or letters typed into the find field, every one a
// search of the log (2). Each from the key until the window has painted. The paste, the entry,
// a new width of the log's text column and the idle window's CPU share are counters.
void BM_LongTextKeystroke(benchmark::State& state)
{
    const qsizetype characters = state.range(0);
    const auto keysTo = KeysTo(state.range(1));
    EntryWindow window;
    const QString text = longText(characters);
    const auto pasted = window.paste(text);
    state.counters["paste_ms"] = std::chrono::duration<double, std::milli>(pasted).count();
    if (window.form->ui.er->currentText() != text) {
        state.SkipWithError("the pasted text is not whole in the field");
        return;
    }
    QWidget* keys = window.field();
    TListView* log = window.form->ui.lv;
    if (keysTo != KeysTo::Field) {
        const auto entered = window.enter();
        state.counters["entry_ms"] = std::chrono::duration<double, std::milli>(entered).count();
        if (log->table().count() != 1 || log->table().subItem(0, 3) != text) {
            state.SkipWithError("the text is not whole in the radio log");
            return;
        }
        // A second row to move to and from.
        window.form->ui.er->setEditText(QStringLiteral("Lage unverändert"));
        window.enter();
        QHeaderView* header = log->header();
        const auto start = Clock::now();
        header->resizeSection(4, header->sectionSize(4) + 1);
        log->viewport()->repaint();
        state.counters["column_width_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (keysTo == KeysTo::Log) {
            keys = log;
            log->setFocus();
            log->selectRow(0);
        } else {
            window.form->findInRadioLog();
            keys = QApplication::focusWidget();
        }
    }
    state.counters["idle_cpu_percent"] = idleCpuPercent(5);
    QWidget* painted = keysTo == KeysTo::Field ? keys : log->viewport();
    PaintCounter paints(painted);
    bench::Samples samples;
    int n = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int before = paints.paints;
        const bool forth = n++ % 2 == 0;
        const auto start = Clock::now();
        // Forth and back, so the text and the selection stay as they were.
        if (keysTo == KeysTo::Log)
            QTest::keyClick(keys, forth ? Qt::Key_Down : Qt::Key_Up);
        else if (keysTo == KeysTo::FindField)
            QTest::keyClick(keys, forth ? Qt::Key_W : Qt::Key_Backspace);
        else
            QTest::keyClick(keys, forth ? Qt::Key_X : Qt::Key_Backspace);
        QApplication::processEvents();
        if (paints.paints == before)
            painted->repaint();
        const auto took = Clock::now() - start;
        samples.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    samples.report(state);
}
BENCHMARK(BM_LongTextKeystroke)
    ->ArgsProduct({{250000, 500000, 10000000}, {0, 1, 2}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
