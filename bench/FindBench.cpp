// SPDX-License-Identifier: GPL-3.0-or-later
// Finding in the radio log through the real main window with its durable record: Ctrl+F, then
// keystrokes in the find field, each timed from the key until the log has painted.

#include "BenchSupport.h"
#include "PaintCounter.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/FindBar.h"
#include "ui/Unit1.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

namespace
{

using Clock = bench::Samples::Clock;
using bench::PaintCounter;

// The main window as the operator has it, recording, with `rows` realistic radio log rows
// recorded beforehand.
struct FindWindow {
    explicit FindWindow(int rows)
    {
        // The first showing reads master data; a few lines of each are enough here.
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
        {
            store::CommandScope command(*recording);
            bench::appendRealisticRows(form->operation().radioLog(), rows);
        }
        form->activateWindow();
        QApplication::processEvents();
        QDir::setCurrent(QDir::tempPath());
        bar = form->findChild<ui::FindBar*>();
    }
    ~FindWindow()
    {
        form.reset();
        recording->discard();
    }
    bool ready() const { return bar && QApplication::activeWindow() == form.get(); }

    // Ctrl+F from the radio log, as the operator presses it.
    bool openBar()
    {
        form->ui.lv->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QApplication::processEvents();
        return bar->isVisible() && bar->field()->hasFocus();
    }

    QTemporaryDir state;
    std::unique_ptr<store::Recording> recording;
    std::unique_ptr<TForm1> form;
    ui::FindBar* bar = nullptr;
};

// One key in the field: a character typed, or Backspace for '\b'.
void pressKey(QWidget* field, QChar c)
{
    if (c == QLatin1Char('\b'))
        QTest::keyClick(field, Qt::Key_Backspace);
    else if (c.unicode() < 128)
        QTest::keyClick(field, c.toLatin1());
    else
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// What the operator types: words narrowing down to a few rows, then deleted key by key (each
// deletion a search of the whole log again); one letter that is in every row; one word in none.
QString typingScript()
{
    QString keys;
    for (const char* word : {"florian 4711", "atemschutztrupp 90", "wärmebildkamera", "e",
                             "12:34:5", "notruf", "xyzzy", "rückmeldung: feuer"}) {
        const QString w = QString::fromUtf8(word);
        keys += w + QString(w.size(), QLatin1Char('\b'));
    }
    return keys;
}

// The count the bar must show for `text`, by a search that shares nothing with the program's.
QString expectedCount(const journal::JournalTable& log, const QString& text)
{
    if (text.isEmpty())
        return {};
    int found = 0;
    for (int row = 0; row < log.count(); ++row) {
        bool holds = log.caption(row).contains(text, Qt::CaseInsensitive);
        for (int i = 0; i < log.subItemCount(row) && !holds; ++i)
            holds = log.subItem(row, i).contains(text, Qt::CaseInsensitive);
        found += holds;
    }
    if (found == 0)
        return QStringLiteral("Keine Treffer");
    return QStringLiteral(" von ") + QLocale(QLocale::German).toString(found);
}

// Typing into the find field at 50 keys a second, over a log of `range(0)` rows.
void BM_FindKeystroke(benchmark::State& state)
{
    FindWindow window(static_cast<int>(state.range(0)));
    if (!window.ready() || !window.openBar()) {
        state.SkipWithError("the window or its find bar did not come up");
        return;
    }
    QLineEdit* field = window.bar->field();
    const QLabel* count = window.bar->countLabel();
    const auto& log = window.form->operation().radioLog();
    PaintCounter paints(window.form->ui.lv->viewport());
    const QString script = typingScript();
    bench::Samples keys, typed, deleted;
    qsizetype at = 0;
    QString wrong;
    for (auto _ : state) {
        const QChar key = script.at(at++ % script.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int painted = paints.paints;
        const auto start = Clock::now();
        pressKey(field, key);
        QApplication::processEvents();
        // The offscreen platform may leave painting to a frame that never comes.
        if (paints.paints == painted)
            window.form->ui.lv->viewport()->repaint();
        const auto took = Clock::now() - start;
        keys.add(took);
        (key == QLatin1Char('\b') ? deleted : typed).add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        // Each word typed whole, and the field emptied again, is checked (untimed).
        const bool wordEnd = at % script.size() == 0 || script.at(at % script.size()) == '\b';
        if (key != QLatin1Char('\b') && wordEnd) {
            const QString expected = expectedCount(log, field->text());
            if (!count->text().endsWith(expected) && wrong.isEmpty())
                wrong = QStringLiteral("\"%1\": \"%2\", expected \"…%3\"")
                            .arg(field->text(), count->text(), expected);
        }
    }
    if (!field->text().isEmpty() || !count->text().isEmpty())
        wrong += QStringLiteral(" the emptied field left \"%1\"").arg(count->text());
    if (!wrong.isEmpty())
        state.SkipWithError(wrong.toStdString().c_str());
    if (!window.recording->isActive())
        state.SkipWithError("recording stopped");
    keys.report(state);
    typed.report(state, "typed_");
    deleted.report(state, "deleted_");
    state.counters["paints_per_key"] = double(paints.paints) / double(state.iterations());
}
BENCHMARK(BM_FindKeystroke)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(int(typingScript().size()) * 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Esc, then Ctrl+F again on the text left in the field, over a log of `range(0)` rows: timed
// from the key until the log has painted the match.
void BM_FindReopen(benchmark::State& state)
{
    FindWindow window(static_cast<int>(state.range(0)));
    if (!window.ready() || !window.openBar()) {
        state.SkipWithError("the window or its find bar did not come up");
        return;
    }
    QLineEdit* field = window.bar->field();
    for (const QChar key : QStringLiteral("florian"))
        pressKey(field, key);
    QApplication::processEvents();
    const QString expected =
        expectedCount(window.form->operation().radioLog(), QStringLiteral("florian"));
    PaintCounter paints(window.form->ui.lv->viewport());
    bench::Samples reopen;
    QString wrong;
    for (auto _ : state) {
        QTest::keyClick(field, Qt::Key_Escape);
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int painted = paints.paints;
        const auto start = Clock::now();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QApplication::processEvents();
        if (paints.paints == painted)
            window.form->ui.lv->viewport()->repaint();
        const auto took = Clock::now() - start;
        reopen.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (!window.bar->isVisible() || !window.bar->countLabel()->text().endsWith(expected))
            wrong = QStringLiteral("reopened: \"%1\", expected \"…%2\"")
                        .arg(window.bar->countLabel()->text(), expected);
    }
    if (!wrong.isEmpty())
        state.SkipWithError(wrong.toStdString().c_str());
    reopen.report(state);
}
BENCHMARK(BM_FindReopen)
    ->Arg(1000000)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The yardstick beside the find bar: what a plain Qt program does for a keystroke, each cell of
// the same rows held as a QString and searched with QString::contains, case ignored; the first
// keys of the same typing, without window or record.
void BM_FindPlainQt(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    std::vector<QStringList> log;
    log.reserve(std::size_t(rows));
    for (int i = 0; i < rows; ++i) {
        const bench::RealisticRow row = bench::realisticRow(i);
        log.push_back({QString::number(i + 1), row.time, row.type, row.channel, row.text});
    }
    const QString script = typingScript();
    QString text;
    qsizetype at = 0;
    bench::Samples keys;
    int found = 0;
    for (auto _ : state) {
        const QChar key = script.at(at++ % script.size());
        if (key == QLatin1Char('\b'))
            text.chop(1);
        else
            text += key;
        const auto start = Clock::now();
        found = 0;
        if (!text.isEmpty()) {
            for (const QStringList& cells : log)
                found += std::any_of(cells.begin(), cells.end(), [&](const QString& cell) {
                    return cell.contains(text, Qt::CaseInsensitive);
                });
        }
        const auto took = Clock::now() - start;
        benchmark::DoNotOptimize(found);
        keys.add(took);
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    keys.report(state);
}
BENCHMARK(BM_FindPlainQt)
    ->Arg(1000000)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The memory of the window with `range(1)` rows, without the find bar (range(0) == 0) and with
// it used (range(0) == 1): opened, the whole typing script typed, and left open on the letter
// found in every row. Run each alone, in a process of its own: the peak is the process's.
void BM_FindMemory(benchmark::State& state)
{
    const bool used = state.range(0) == 1;
    for (auto _ : state) {
        FindWindow window(static_cast<int>(state.range(1)));
        if (!window.ready()) {
            state.SkipWithError("the window did not come up");
            return;
        }
        malloc_trim(0);
        const double before = bench::residentMemoryMiB();
        if (used) {
            if (!window.openBar()) {
                state.SkipWithError("the find bar did not open");
                return;
            }
            for (const QChar key : typingScript()) {
                pressKey(window.bar->field(), key);
                QApplication::processEvents();
            }
            pressKey(window.bar->field(), QLatin1Char('e'));
            QApplication::processEvents();
            const QString all =
                QLocale(QLocale::German).toString(window.form->operation().radioLog().count());
            if (!window.bar->countLabel()->text().endsWith(QStringLiteral(" von ") + all))
                state.SkipWithError("\"e\" is not found in every row");
        }
        window.form->ui.lv->viewport()->repaint();
        QApplication::processEvents();
        malloc_trim(0);
        state.counters["VmRSS_MiB"] = bench::residentMemoryMiB();
        state.counters["VmHWM_MiB"] = bench::peakMemoryMiB();
        state.counters["growth_MiB"] = bench::residentMemoryMiB() - before;
    }
}
BENCHMARK(BM_FindMemory)
    ->ArgsProduct({{0, 1}, {100000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
