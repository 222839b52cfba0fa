// SPDX-License-Identifier: GPL-3.0-or-later
// The start that finds the record of a run that died: how much later than an empty start the
// restore question is on screen, and how long "&Ja" takes until every row is shown.

#include "BenchSupport.h"
#include "journal/RadioLog.h"
#include "RecordedWindow.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace
{

using Clock = bench::Samples::Clock;

const QString kQuestion = QStringLiteral(
    "Die letzte Sitzung wurde nicht ordnungsgemäß beendet. Aufzeichnung wiederherstellen?");

// The record of a run of `rows` realistic radio log rows that died, written by commands of a
// thousand rows each: its log is folded into the file as it grows, as in a long run.
void leaveLongCrashRecord(const QString& folder, int rows)
{
    journal::Operation operation;
    store::Recording recording(folder);
    recording.attach(operation);
    {
        store::CommandScope command(recording);
        bench::setRealisticHeader(operation);
    }
    for (int done = 0; done < rows;) {
        store::CommandScope command(recording);
        for (const int end = std::min(rows, done + 1000); done < end; ++done) {
            const auto row = bench::realisticRow(done);
            journal::appendRadioLogRow(operation.radioLog(), row.time, row.type, row.channel,
                                       row.text);
        }
    }
}

// Notes when the question has been on screen long enough for its first events to be handled,
// and answers it "&Ja" `thinkMs` later.
class QuestionWatch : public QObject
{
public:
    explicit QuestionWatch(int thinkMs) : m_thinkMs(thinkMs) { qApp->installEventFilter(this); }
    ~QuestionWatch() override { qApp->removeEventFilter(this); }

    std::optional<Clock::time_point> asked;
    std::optional<Clock::time_point> answered;
    int questions = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() == QEvent::Show && box && box->text() == kQuestion) {
            ++questions;
            QTimer::singleShot(0, box, [this, box] {
                asked = Clock::now();
                QTimer::singleShot(m_thinkMs, box, [this, box] {
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text() == QLatin1String("&Ja")) {
                            answered = Clock::now();
                            button->click();
                            return;
                        }
                    }
                });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_thinkMs;
};

struct Start {
    // From making the window until the main window is shown (an empty start) or the question
    // is on screen.
    Clock::duration toWindowOrQuestion{};
    // From "&Ja" until the window shows every row.
    Clock::duration answerToRows{};
    bool ok = false;
};

Start timedStart(const QString& stateFolder, int rows, int thinkMs = 0)
{
    const bench::MasterDataFolder masterData;
    QDir::setCurrent(masterData.path());
    Start result;
    QuestionWatch watch(thinkMs);
    const auto begin = Clock::now();
    auto form = std::make_unique<TForm1>();
    form->recordInto(stateFolder);
    form->resize(1280, 800);
    form->show();
    QApplication::processEvents();
    form->ui.lv->viewport()->repaint();
    const auto shown = Clock::now();
    if (rows == 0) {
        result.toWindowOrQuestion = shown - begin;
        result.ok = watch.questions == 0 && form->ui.lv->table().count() == 0;
    } else if (watch.asked && watch.answered) {
        result.toWindowOrQuestion = *watch.asked - begin;
        result.answerToRows = shown - *watch.answered;
        result.ok = watch.questions == 1 && form->ui.lv->table().count() == rows;
    }
    QDir::setCurrent(QDir::tempPath());
    return result;
}

// Starts of the window in turn: an empty one, and one that finds the record of a run of
// `range(0)` rows that died and restores it, the question answered "&Ja" `range(1)` ms after it
// is on screen: at once, all of the reading comes after the answer. The record is made fresh for
// each size; a restored run leaves it as it found it.
void BM_RestoreQuestion(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    const int thinkMs = static_cast<int>(state.range(1));
    QTemporaryDir crashed;
    leaveLongCrashRecord(crashed.path(), rows);
    bench::Samples empties, questions, later, answers;
    bool ok = true;
    bool emptyFirst = true;
    for (auto _ : state) {
        Start empty, restore;
        const auto startEmpty = [&] {
            QTemporaryDir fresh;
            empty = timedStart(fresh.path(), 0);
        };
        if (emptyFirst)
            startEmpty();
        restore = timedStart(crashed.path(), rows, thinkMs);
        if (!emptyFirst)
            startEmpty();
        emptyFirst = !emptyFirst;
        ok = ok && empty.ok && restore.ok;
        empties.add(empty.toWindowOrQuestion);
        questions.add(restore.toWindowOrQuestion);
        later.add(restore.toWindowOrQuestion - empty.toWindowOrQuestion);
        answers.add(restore.answerToRows);
        state.SetIterationTime(std::chrono::duration<double>(restore.toWindowOrQuestion).count());
    }
    if (!ok)
        state.SkipWithError("a start did not show what it should");
    empties.report(state, "empty_window_");
    questions.report(state, "question_");
    answers.report(state, "ja_to_rows_");
    // Pair by pair: the question against the empty start beside it.
    later.report(state, "question_later_");
}
BENCHMARK(BM_RestoreQuestion)
    ->ArgNames({"rows", "think_ms"})
    ->ArgsProduct({{100000, 1000000}, {0, 1500}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
