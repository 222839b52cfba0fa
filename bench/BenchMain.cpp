// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLocale>

#include "ui/Application.h"

// One program for all benchmarks; each subsystem adds its own file. Window benchmarks drive the
// real main window, so the program runs as a widgets application on the offscreen platform.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::setUpApplication(app);
    // Sorting and stamps as at a German radio desk; the C locale would sort by code point, far
    // cheaper than the collation the operator has. (LC_NUMERIC stays C for the figures' files.)
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
