// The real window under X (run it in an X session and take screenshots): it prints 100,000 rows
// into a PDF file while entries are typed into it, one every second or so.
#include "BenchSupport.h"
#include "RecordedWindow.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include <cstdio>
#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <QTimer>
// Shows the main window maximized with 100,000 recorded rows and starts a print into a PDF file,
// confirming the print dialog without a click. While the print runs, it types entries through the
// three fields, one about every 700 ms, and reports each entry and the log's row count on stderr.
// It waits four seconds after the print so the end can be captured.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::setUpApplication(app);
    bench::RecordedWindow window(100000);
    TForm1& form = *window.form;
    form.showMaximized();
    // Returns 1 when the window is never exposed, as without an X session.
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(500);
    // Runs once the dialog opened by trigger() is the active modal widget. It makes the accepted
    // printer write PDF, then accepts the dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QObject::connect(dialog, qOverload<QPrinter*>(&QPrintDialog::accepted), [](QPrinter* p) {
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName("/tmp/p30/look.pdf");
        });
        dialog->accept();
    });
    form.ui.Drucken1->trigger();
    form.activateWindow();
    fprintf(stderr, "PRINTING\n");
    int n = 0;
    // Each round enters "Ereignis", type and channel with Return, as the operator does. It then
    // leaves a next message half typed in the field.
    while (form.isPrinting()) {
        form.ui.er->setFocus();
        QTest::keyClicks(form.ui.er, QString("Lage %1: weitere Kraefte angefordert").arg(++n));
        QTest::keyClick(form.ui.er, Qt::Key_Return);
        QTest::keyClicks(form.ui.typ, "Spruch");
        QTest::keyClick(form.ui.typ, Qt::Key_Return);
        QTest::keyClicks(form.ui.uber, "2m");
        QTest::keyClick(form.ui.uber, Qt::Key_Return);
        form.ui.er->setFocus();
        QTest::keyClicks(form.ui.er, "Naechste Meldung wird getippt");
        QTest::qWait(700);
        fprintf(stderr, "entry %d rows %d\n", n, form.ui.lv->table().count());
    }
    fprintf(stderr, "DONE\n");
    QTest::qWait(4000);
    return 0;
}
