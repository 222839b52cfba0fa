// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for start-up: the least a Qt Widgets program does to show a dialog, closed by
// its button's accelerator, and then a main window ready for input.
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Info"));
        dialog.resize(437, 296);
        auto* ok = new QPushButton(QStringLiteral("&OK"), &dialog);
        ok->setGeometry(160, 264, 249, 24);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        dialog.exec();
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.showMaximized();
    return app.exec();
}
