// SPDX-License-Identifier: GPL-3.0-or-later
// Printing and saving a long protocol through the real main window: the print runs beside the
// window, which keeps taking entries meanwhile; the save writes the protocol row by row.

#include "BenchSupport.h"
#include "PaintCounter.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "protocol/SigningKey.h"
#include "RecordedWindow.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

namespace
{

using Clock = bench::Samples::Clock;
using bench::PaintCounter;
using bench::RecordedWindow;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// "Drucken" with the dialog confirmed at once and the job sent into a PDF file; returns when
// the dialog is gone and the print runs.
Clock::time_point startPrint(TForm1& form, const QString& pdf)
{
    Clock::time_point confirmed;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QObject::connect(dialog, qOverload<QPrinter*>(&QPrintDialog::accepted), [pdf](QPrinter* p) {
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(pdf);
        });
        confirmed = Clock::now();
        dialog->accept();
    });
    form.ui.Drucken1->trigger();
    return confirmed;
}

void waitForPrint(TForm1& form)
{
    while (form.isPrinting())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// One radio log entry as in BM_RadioLogEntry: the button, the commit with its sync, the events
// and the repaint.
Clock::duration timedEntry(TForm1& form, PaintCounter& paints)
{
    const int painted = paints.paints;
    form.ui.er->setEditText(QStringLiteral("Lage unklar, weitere Kräfte nachgefordert"));
    form.ui.typ->setEditText(QStringLiteral("Spruch"));
    form.ui.uber->setEditText(QStringLiteral("2m"));
    const auto start = Clock::now();
    form.xpButton2Click();
    QApplication::processEvents();
    if (paints.paints == painted)
        form.ui.lv->viewport()->repaint();
    return Clock::now() - start;
}

// The protocol of `range(0)` rows printed into a PDF file through the window, from confirming
// the dialog until the banner says it is printed, beside a print of a tenth of the rows in the
// same run. Then it is printed once more, and meanwhile an entry goes into it every 100 ms or
// so, in turn with one into an idle window of the same size.
void BM_PrintWindow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    RecordedWindow small(rows / 10);
    RecordedWindow large(rows);
    RecordedWindow idle(rows);
    PaintCounter largePaints(large.form->ui.lv->viewport());
    PaintCounter idlePaints(idle.form->ui.lv->viewport());
    bench::Samples during, without;
    double smallSeconds = 0;
    double largeSeconds = 0;
    for (auto _ : state) {
        const auto smallStart = startPrint(*small.form, dir.filePath(QStringLiteral("klein.pdf")));
        waitForPrint(*small.form);
        smallSeconds = seconds(Clock::now() - smallStart);

        const QString pdf = dir.filePath(QStringLiteral("gross.pdf"));
        malloc_trim(0);
        const double before = bench::residentMemoryMiB();
        bench::resetPeakMemory();
        const auto start = startPrint(*large.form, pdf);
        waitForPrint(*large.form);
        largeSeconds = seconds(Clock::now() - start);
        // The protocol built for it included: the print's own copy shares its text.
        state.counters["memory_MiB"] = bench::peakMemoryMiB() - before;
        state.SetIterationTime(largeSeconds);
        state.counters["file_MB"] = double(QFileInfo(pdf).size()) / 1e6;

        startPrint(*large.form, dir.filePath(QStringLiteral("nochmal.pdf")));
        bool idleFirst = true;
        while (large.form->isPrinting()) {
            if (idleFirst)
                without.add(timedEntry(*idle.form, idlePaints));
            during.add(timedEntry(*large.form, largePaints));
            if (!idleFirst)
                without.add(timedEntry(*idle.form, idlePaints));
            idleFirst = !idleFirst;
            const auto pause = Clock::now() + std::chrono::milliseconds(100);
            while (Clock::now() < pause && large.form->isPrinting())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
    }
    state.counters["s"] = largeSeconds;
    state.counters["small_s"] = smallSeconds;
    state.counters["ratio_to_small"] = largeSeconds / smallSeconds;
    during.report(state, "entry_during_");
    without.report(state, "entry_idle_");
    state.counters["entries"] = double(during.count());
    state.counters["entry_ratio"] = during.median() / without.median();

    // The yardstick of the same run: Qt printing the same protocol text on its own, one plain
    // QTextDocument in the same font, on the window's thread.
    QTextDocument plain;
    plain.setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
    plain.setPlainText(protocol::buildProtocol(large.form->operation()).text());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("qt.pdf")));
    const auto plainStart = Clock::now();
    plain.print(&printer);
    state.counters["plain_qt_s"] = seconds(Clock::now() - plainStart);
    state.counters["ratio_to_plain_qt"] = largeSeconds / state.counters["plain_qt_s"];
}
BENCHMARK(BM_PrintWindow)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// "Speichern" through the window, the name typed and confirmed: from the prompt's "OK" until
// the file is on the disk. Beside it, in the same run, the protocol built whole and then saved,
// as before the save wrote it row by row. Memory is what the process holds beyond the rows at
// its peak during each.
void BM_SaveWindow(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    RecordedWindow window(rows);
    TForm1& form = *window.form;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Protokoll.rtf"));
    double streamedMiB = 0;
    for (auto _ : state) {
        QFile::remove(path);
        malloc_trim(0);
        const double before = bench::residentMemoryMiB();
        bench::resetPeakMemory();
        Clock::time_point start;
        QTimer::singleShot(0, [&] {
            QWidget* prompt = QApplication::activeModalWidget();
            if (!prompt)
                return;
            prompt->findChild<QLineEdit*>()->setText(path);
            start = Clock::now();
            for (QPushButton* button : prompt->findChildren<QPushButton*>()) {
                if (button->text() == QLatin1String("OK"))
                    button->click();
            }
        });
        form.ui.Speichern1->trigger();
        const auto end = Clock::now();
        streamedMiB = bench::peakMemoryMiB() - before;
        state.SetIterationTime(seconds(end - start));
        state.counters["s"] = seconds(end - start);
    }
    state.counters["memory_MiB"] = streamedMiB;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;

    // The yardstick: the whole protocol first, then the file, sealed as "Speichern" seals it.
    const QString whole = dir.filePath(QStringLiteral("Ganz.rtf"));
    malloc_trim(0);
    const double before = bench::residentMemoryMiB();
    bench::resetPeakMemory();
    const auto start = Clock::now();
    const protocol::Document doc = protocol::buildProtocol(form.operation());
    const protocol::Seal seal =
        protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder())
            .sign(protocol::runningHashOf(doc));
    protocol::saveRtf(doc, whole, &seal);
    state.counters["whole_s"] = seconds(Clock::now() - start);
    state.counters["whole_memory_MiB"] = bench::peakMemoryMiB() - before;
    if (QFileInfo(whole).size() != QFileInfo(path).size())
        state.SkipWithError("the two files differ");
}
BENCHMARK(BM_SaveWindow)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
