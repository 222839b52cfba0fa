// The yardstick for start-up: the least a Qt Widgets program does to put one dialog on screen.
#include <QApplication>
#include <QDialog>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Info"));
    dialog.resize(437, 296);
    return dialog.exec();
}
