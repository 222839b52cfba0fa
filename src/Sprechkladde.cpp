// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StateFolder.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ui::setUpApplication(app);
    app.setWindowIcon(QIcon(QStringLiteral(":/pictures/program.png")));
    TForm1 Form1;
    Tinfo info;
    Form1.setInfo(&info);
    Form1.recordInto(store::defaultStateFolder());
    Form1.archiveInto(store::defaultArchiveFolder());
    Form1.showMaximized();
    return app.exec();
}
