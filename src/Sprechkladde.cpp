#include "ui/Application.h"
#include "ui/Unit1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ui::setUpApplication(app);
    TForm1 Form1;
    Form1.showMaximized();
    return app.exec();
}
