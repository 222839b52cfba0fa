// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Dialogs.h"
#include "platform/LocaleCheck.h"
#include "store/StateFolder.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QApplication>
#include <QIcon>
#include <QProcessEnvironment>

namespace
{

// The windows' 32 x 32 icons, with the menu icon's larger renderings for task switchers and
// scaled screens, which would otherwise blow up the small one.
QIcon withDesktopSizes(QIcon icon)
{
    for (int size : {48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/pictures/icons/sprechkladde-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ui::setUpApplication(app);
    app.setWindowIcon(withDesktopSizes(QIcon(QStringLiteral(":/pictures/program.png"))));
    TForm1 Form1;
    Form1.setWindowIcon(withDesktopSizes(Form1.windowIcon()));
    Tinfo info;
    Form1.setInfo(&info);
    // Told at every start while it lasts: every stamp of the operation depends on it.
    if (const auto missing = platform::missingTimeLocale(QProcessEnvironment::systemEnvironment());
        !missing.name.isEmpty())
        platform::showMessage(nullptr, platform::missingLocaleNotice(missing));
    Form1.recordInto(store::defaultStateFolder());
    Form1.archiveInto(store::defaultArchiveFolder());
    Form1.showMaximized();
    return app.exec();
}
