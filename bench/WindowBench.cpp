#include "journal/RadioLog.h"
#include "journal/VehicleBoard.h"
#include "ui/Unit1.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

void writeLines(const QDir& dir, const QString& name, const QString& stem, int count)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i)
        file.write(QStringLiteral("%1 %2\n").arg(stem).arg(count - i).toUtf8());
}

// A folder with master data of the given sizes, made the current directory.
class MasterDataFolder
{
public:
    explicit MasterDataFolder(int events, int others = 20)
    {
        const QDir dir(m_dir.path());
        writeLines(dir, "stichworte.txt", "Brand", others);
        writeLines(dir, "ereignisse.txt", "Einsatzstelle erreicht, Lagemeldung folgt", events);
        writeLines(dir, "typen.txt", "Spruch", others);
        writeLines(dir, "meldeweg.txt", "Kanal", others);
        writeLines(dir, "fahrzeuge.txt", "Florian Musterstadt", others);
        QDir::setCurrent(m_dir.path());
    }

private:
    QTemporaryDir m_dir;
};

// The main window on screen, the way the operator has it, with `rows` radio log rows.
std::unique_ptr<TForm1> shownWindow(int rows)
{
    MasterDataFolder folder(20);
    auto form = std::make_unique<TForm1>();
    form->resize(1280, 800);
    form->show();
    form->ui.PageControl1->setCurrentWidget(form->ui.TabSheet2);
    auto& log = form->ui.lv->table();
    for (int i = 0; i < rows; ++i)
        journal::appendRadioLogRow(log, "12:00:00", "Spruch", "2m",
                                   QStringLiteral("Vorhandene Meldung %1").arg(i));
    QApplication::processEvents();
    return form;
}

void fillEntry(TForm1& form)
{
    form.ui.er->setEditText(QStringLiteral("Lage unklar, weitere Kräfte nachgefordert"));
    form.ui.typ->setEditText(QStringLiteral("Spruch"));
    form.ui.uber->setEditText(QStringLiteral("2m"));
}

// The radio log entry command as the button runs it, "Text als Anforderung übernehmen" set.
void BM_RadioLogEntry(benchmark::State& state)
{
    auto form = shownWindow(static_cast<int>(state.range(0)));
    form->ui.ub->setChecked(true);
    for (auto _ : state) {
        state.PauseTiming();
        fillEntry(*form);
        state.ResumeTiming();
        form->xpButton2Click();
    }
    state.counters["rows"] = form->ui.lv->table().count();
}
BENCHMARK(BM_RadioLogEntry)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The same, with the window brought up to date on screen afterwards.
void BM_RadioLogEntryRepainted(benchmark::State& state)
{
    auto form = shownWindow(static_cast<int>(state.range(0)));
    form->ui.ub->setChecked(true);
    for (auto _ : state) {
        fillEntry(*form);
        form->xpButton2Click();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RadioLogEntryRepainted)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// One vehicle to the operation and back, with `range(0)` vehicles in each list.
void BM_VehicleMove(benchmark::State& state)
{
    auto form = shownWindow(0);
    auto& station = form->ui.wache->table();
    auto& deployed = form->ui.einsatz->table();
    station.clear();
    const int vehicles = static_cast<int>(state.range(0));
    for (int i = 0; i < vehicles; ++i) {
        journal::addVehicle(station, QStringLiteral("Florian Musterstadt %1/44-1").arg(i));
        journal::addVehicle(deployed, QStringLiteral("Florian Nachbarort %1/46-1").arg(i));
    }
    for (auto _ : state) {
        form->ui.wache->selectRow(vehicles / 2);
        form->IndenEinsatzbernehmen1Click();
        const int back = form->ui.einsatz->table().count() / 3;
        form->ui.einsatz->selectRow(back);
        form->AusdemEinsatzlschen1Click();
    }
    state.counters["log"] = form->ui.lv->table().count();
}
BENCHMARK(BM_VehicleMove)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The master data load of the first-show sequence, "ereignisse.txt" with range(0) lines and the
// other four with 1,000.
void BM_MasterDataLoad(benchmark::State& state)
{
    auto form = shownWindow(0);
    MasterDataFolder folder(static_cast<int>(state.range(0)), 1000);
    for (auto _ : state) {
        state.PauseTiming();
        form->ui.wache->table().clear();
        state.ResumeTiming();
        form->loadMasterData();
    }
    state.counters["events"] = form->ui.er->count();
}
BENCHMARK(BM_MasterDataLoad)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Peak memory of the program with `range(0)` radio log rows and the protocol built, in a process
// of its own (run this one alone: the peak is the process's).
void BM_WindowPeakMemory(benchmark::State& state)
{
    auto form = shownWindow(static_cast<int>(state.range(0)));
    for (auto _ : state)
        form->Vorschau1Click();
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            state.counters["VmHWM_MiB"] =
                line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
}
BENCHMARK(BM_WindowPeakMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
