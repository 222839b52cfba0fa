// SPDX-License-Identifier: GPL-3.0-or-later
// A print runs beside the window: the operator keeps logging, the banner over the radio log says
// how far it got, and it can be stopped, fail, be asked for twice or meet the end of the program.
#include "FileSystemFaults.h"
#include "FormFixture.h"
#include "ModalAnswers.h"
#include "PrintPipe.h"
#include "SmallRecord.h"

#include "ui/PrintNotice.h"
#include "ui/Unit1.h"

#include <memory>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using testing::ModalAnswers;

namespace
{

// Enough rows for some fifty pages: far more than the pipe holds before it is drained.
constexpr int kRows = 3000;

// Confirms the print dialog; the job then goes into a PDF file at `path`.
ModalAnswers::Answer printInto(const QString& path)
{
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QPrintDialog*>(modal);
        if (!dialog) {
            ModalAnswers::closeDialog(modal);
            return;
        }
        QObject::connect(dialog, qOverload<QPrinter*>(&QPrintDialog::accepted),
                         [path](QPrinter* printer) {
                             printer->setOutputFormat(QPrinter::PdfFormat);
                             printer->setOutputFileName(path);
                         });
        dialog->accept();
    };
}

// Notes a message box's text and buttons and clicks the button with that caption; `also` runs
// just before the click.
ModalAnswers::Answer click(const QString& button, QString* text = nullptr,
                           QStringList* buttons = nullptr, std::function<void()> also = {})
{
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            ModalAnswers::closeDialog(modal);
            return;
        }
        if (text)
            *text = box->text();
        if (buttons) {
            buttons->clear();
            for (QAbstractButton* b : box->buttons())
                buttons->append(b->text());
        }
        if (also)
            also();
        if (QAbstractButton* b = testing::buttonNamed(box, button))
            b->click();
        else
            box->close();
    };
}

QString pdfText(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("druck.pdf");
    testing::writeFile(path, pdf);
    QProcess process;
    process.start("pdftotext", {path, "-"});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdfPages(const QByteArray& pdf)
{
    return int(pdfText(pdf).count(QLatin1Char('\f')));
}

} // namespace

class TestPrintJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ui::setUpApplication(*qApp); }

    void init()
    {
        m_pipe = std::make_unique<testing::PrintPipe>();
        m_fixture = std::make_unique<testing::FormFixture>();
        m_form = m_fixture->form.get();
        testing::fillNumberedRecord(m_form->ui.lv->table(), kRows, 1000, 1);
        m_form->ui.PageControl1->setCurrentWidget(m_form->ui.TabSheet2);
        m_form->ui.er->setFocus();
        QVERIFY(m_pipe->isValid());
    }

    void cleanup()
    {
        m_pipe->drain();
        if (m_form)
            QTRY_VERIFY_WITH_TIMEOUT(!m_form->isPrinting(), 120000);
        m_form = nullptr;
        m_fixture.reset();
        m_pipe.reset();
    }

    // The operator logs a message while the print runs: it goes into the log at once, and not
    // into the print, which is the protocol of the moment it was asked for.
    void entriesGoOnWhilePrinting()
    {
        startPrintIntoPipe();
        QVERIFY(cancelEntry()->isVisible());
        QVERIFY(notice()->cancelButton()->isVisible());

        typeEntry(QStringLiteral("Nachricht während des Druckens"));
        QCOMPARE(m_form->ui.lv->table().count(), kRows + 1);
        QCOMPARE(m_form->ui.lv->table().row(kRows).subItems.value(3),
                 "Nachricht während des Druckens");
        QVERIFY(m_form->isPrinting());
        QVERIFY(m_form->ui.er->hasFocus());

        m_pipe->drain();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isPrinting(), 120000);
        QTRY_VERIFY(m_pipe->isClosed());
        const QByteArray pdf = m_pipe->bytes();
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        const QString printed = pdfText(pdf);
        QVERIFY(printed.contains(QStringLiteral("Meldung-%1").arg(kRows)));
        QVERIFY(!printed.contains("während"));
        const int pages = pdfPages(pdf);
        QCOMPARE_GT(pages, 20);
        QCOMPARE(notice()->text(), QStringLiteral("Gedruckt: %1 Seiten.").arg(pages));
        QVERIFY(!cancelEntry()->isVisible());
        QVERIFY(notice()->cancelButton()->isHidden());
    }

    void stopped_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::addRow("banner button") << false;
        QTest::addRow("Datei menu") << true;
    }

    // Stopped, the print ends at its next page and leaves no half protocol behind.
    void stopped()
    {
        QFETCH(bool, fromMenu);
        startPrintIntoPipe();
        if (fromMenu) {
            QTest::keyClick(m_form, Qt::Key_D, Qt::AltModifier);
            QTRY_VERIFY(m_form->ui.Datei1->isVisible());
            QTest::keyClick(m_form->ui.Datei1, Qt::Key_A);
        } else {
            QTest::mouseClick(notice()->cancelButton(), Qt::LeftButton);
        }
        QCOMPARE(notice()->text(), "Drucken wird abgebrochen …");
        QVERIFY(!notice()->cancelButton()->isEnabled());
        // The button took no focus: typing goes on where it was.
        if (!fromMenu)
            QCOMPARE(QApplication::focusWidget(), m_form->ui.er);

        m_pipe->drain();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isPrinting(), 120000);
        QCOMPARE(notice()->text(), "Drucken abgebrochen.");
        QTRY_VERIFY(m_pipe->isClosed());
        QVERIFY(!pdfText(m_pipe->bytes()).contains(QStringLiteral("Meldung-%1").arg(kRows)));
        QVERIFY(!QFileInfo::exists(m_pipe->path()));
        QVERIFY(!cancelEntry()->isVisible());
    }

    // "Drucken" again while a print runs opens no dialog; the banner says why.
    void secondPrintRefused()
    {
        startPrintIntoPipe();
        {
            ModalAnswers none;
            QTest::keyClick(m_form, Qt::Key_D, Qt::AltModifier);
            QTRY_VERIFY(m_form->ui.Datei1->isVisible());
            QTest::keyClick(m_form->ui.Datei1, Qt::Key_D);
            QTRY_VERIFY(!m_form->ui.Datei1->isVisible());
            QVERIFY(none.seen().isEmpty());
        }
        QVERIFY(notice()->text().contains(
            "Ein zweiter Druck wurde nicht begonnen: Es wird noch gedruckt."));
        QVERIFY(m_form->isPrinting());

        m_pipe->drain();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isPrinting(), 120000);
        QVERIFY(notice()->text().startsWith("Gedruckt: "));
        QVERIFY(!notice()->text().contains("zweiter"));
        QTRY_VERIFY(m_pipe->isClosed());
        QVERIFY(m_pipe->bytes().trimmed().endsWith("%%EOF"));
    }

    // A real full disk under the PDF file: the first pages are written, then the print fails,
    // and the banner says why. The window takes entries all the while.
    void failsWhenTheDiskFills()
    {
        testing::SmallDisk disk(1024 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        // Room for the first few pages only.
        disk.fill(40 * 1024);
        ModalAnswers script;
        script.push(printInto(disk.filePath("druck.pdf")));
        m_form->ui.Drucken1->trigger();
        QVERIFY(script.allUsed());
        backToTheWindow();
        typeEntry(QStringLiteral("Trotz vollem Datenträger"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isPrinting(), 120000);
        QCOMPARE(notice()->text(), "Drucken mißlungen: Der Datenträger der Druckdatei ist voll.");
        QVERIFY(notice()->cancelButton()->isHidden());
        QCOMPARE_GT(QFileInfo(disk.filePath("druck.pdf")).size(), 0);
        QCOMPARE(m_form->ui.lv->table().count(), kRows + 1);
    }

    void closingDuringPrint_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("printedWhole");
        QTest::addRow("wait") << "&Warten" << true;
        QTest::addRow("stop") << "Drucken &abbrechen" << false;
    }

    // Closing asks whether to wait for the print or to stop it; either way the protocol goes
    // into the archive before the window closes.
    void closingDuringPrint()
    {
        QFETCH(QString, answer);
        QFETCH(bool, printedWhole);
        QTemporaryDir archive;
        m_form->archiveInto(archive.path());
        startPrintIntoPipe();
        QString question;
        QStringList buttons;
        {
            ModalAnswers script;
            script.push(click("&Ja")).push(click(answer, &question, &buttons, [this] {
                m_pipe->drain();
            }));
            m_form->close();
            QVERIFY(script.allUsed());
            QCOMPARE(script.seen(), (QStringList{"Bestätigen", "Bestätigen"}));
        }
        QVERIFY(question.contains("wird noch gedruckt"));
        QCOMPARE(buttons, (QStringList{"&Warten", "Drucken &abbrechen"}));
        QVERIFY(!m_form->isVisible());
        QVERIFY(!m_form->isPrinting());

        const QStringList archived = QDir(archive.path()).entryList({"*.rtf"}, QDir::Files);
        QCOMPARE(archived.size(), 1);
        QVERIFY(testing::fileBytes(QDir(archive.path()).filePath(archived.first()))
                    .contains(QStringLiteral("Meldung-%1").arg(kRows).toLatin1()));
        QTRY_VERIFY(m_pipe->isClosed());
        QCOMPARE(pdfText(m_pipe->bytes()).contains(QStringLiteral("Meldung-%1").arg(kRows)),
                 printedWhole);
    }

private:
    void startPrintIntoPipe()
    {
        ModalAnswers script;
        script.push(printInto(m_pipe->path()));
        m_form->ui.Drucken1->trigger();
        QVERIFY(script.allUsed());
        QVERIFY(m_form->isPrinting());
        backToTheWindow();
        // The pipe is full long before the last page: the print waits there until drained.
        QTRY_VERIFY_WITH_TIMEOUT(notice()->text().startsWith("Drucken: Seite "), 60000);
        QVERIFY(m_form->isPrinting());
    }

    // Where a window manager gives the focus back once the dialog has gone.
    void backToTheWindow()
    {
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form));
        m_form->ui.er->setFocus();
    }

    void typeEntry(const QString& text)
    {
        m_form->ui.er->setFocus();
        testing::typeText(m_form->ui.er, text);
        QTest::keyClick(m_form->ui.er, Qt::Key_Return);
        QTest::keyClicks(m_form->ui.typ, "Spruch");
        QTest::keyClick(m_form->ui.typ, Qt::Key_Return);
        QTest::keyClicks(m_form->ui.uber, "2m");
        QTest::keyClick(m_form->ui.uber, Qt::Key_Return);
        m_form->ui.er->setFocus();
    }

    ui::PrintNotice* notice() const
    {
        static ui::PrintNotice none(nullptr);
        auto* found = m_form->findChild<ui::PrintNotice*>();
        return found ? found : &none;
    }

    QAction* cancelEntry() const { return m_form->findChild<QAction*>("Druckenabbrechen1"); }

    std::unique_ptr<testing::PrintPipe> m_pipe;
    std::unique_ptr<testing::FormFixture> m_fixture;
    TForm1* m_form = nullptr;
};

QTEST_MAIN(TestPrintJob)
#include "tst_printjob.moc"
