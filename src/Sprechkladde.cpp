// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Dialogs.h"
#include "platform/LocaleCheck.h"
#include "protocol/SealCheck.h"
#include "protocol/SigningKey.h"
#include "store/StateFolder.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <cstring>
#include <optional>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTextStream>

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

// "--pruefen DATEI …" checks a copy of a protocol, "--schluessel" tells this installation's key
// as a line of the trusted keys file: no window, no display. Returns the exit status, or
// nothing when the program is to start as usual.
std::optional<int> runWithoutWindow(int argc, char* argv[])
{
    if (argc < 2 ||
        (std::strcmp(argv[1], "--pruefen") != 0 && std::strcmp(argv[1], "--schluessel") != 0))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString folder = protocol::SigningKey::defaultFolder();
    const QStringList arguments = app.arguments().mid(2);
    if (app.arguments().at(1) == QLatin1String("--schluessel")) {
        try {
            const auto key = protocol::SigningKey::loadOrCreate(folder);
            out << protocol::trustedKeyLine(key.publicKey(), QSysInfo::machineHostName())
                << QStringLiteral("\n");
            return 0;
        } catch (const std::exception& e) {
            QTextStream(stderr) << QString::fromStdString(e.what()) << QStringLiteral("\n");
            return 2;
        }
    }
    QString verdict;
    const int status = protocol::runCheck(arguments, protocol::knownKeys(folder), verdict);
    out << verdict;
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = runWithoutWindow(argc, argv))
        return *status;
    QApplication app(argc, argv);
    ui::setUpApplication(app);
    app.setWindowIcon(withDesktopSizes(QIcon(QStringLiteral(":/pictures/program.png"))));
    // The seal's key is made at the first start; an export that finds none says why.
    try {
        protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder());
    } catch (const std::exception&) {
    }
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
