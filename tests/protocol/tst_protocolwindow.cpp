// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemFaults.h"
#include "FormFixture.h"
#include "ModalAnswers.h"
#include "PromptAnswers.h"
#include "SmallRecord.h"

#include "platform/ApplicationTitle.h"
#include "platform/InputBox.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/RtfWriter.h"
#include "protocol/SigningKey.h"
#include "ui/Application.h"
#include "ui/PrintNotice.h"
#include "ui/Unit1.h"

#include <memory>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using testing::ModalAnswers;

namespace
{

using testing::Box;
using testing::click;
using testing::pressEnter;
using testing::pressEscape;
using testing::Prompt;
using testing::typeFileName;
using testing::typeText;

// Runs pdftotext with the given options ahead of the PDF and "-" so the text goes to standard
// output, waits up to 30 seconds, and returns that output as UTF-8. With {"-bbox"} the output is
// HTML that wraps each word with its coordinates. If the tool cannot start or gives nothing, the
// result is empty, and the callers' contains or match checks then fail.
QString pdfText(const QString& pdf, const QStringList& options = {})
{
    QProcess process;
    process.start("pdftotext", options + QStringList{pdf, "-"});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Everything the record consists of, to see that output commands leave it alone.
QStringList record(const TForm1& form)
{
    // Header fields come first, then each of the four lists after a "--" marker. Each row is its
    // caption and sub-items joined by '|', so the alv row from init becomes
    // "14:06:00|Hoch|Wasserversorgung aufbauen". The markers keep a row moved from one list to the
    // next from comparing equal.
    QStringList all{form.ui.eort->text(), form.ui.st->currentText(), form.ui.dat->text(),
                    form.ui.uhr->text()};
    for (const TListView* list : {form.ui.lv, form.ui.alv, form.ui.wache, form.ui.einsatz}) {
        all.append(QStringLiteral("--"));
        for (int i = 0; i < list->table().count(); ++i)
            all.append(list->table().row(i).caption + '|' +
                       list->table().row(i).subItems.join('|'));
    }
    return all;
}

} // namespace

class TestProtocolWindow : public QObject
{
    Q_OBJECT

    // The seal's key of a configuration of its own.
    QTemporaryDir m_config;

    // The saved protocol: the document, sealed by this installation's key.
private slots:
    // The config home is pointed at the temporary directory before the application is set up, so
    // setup already sees it. The signing key used by a save and by savedProtocol is then created
    // and read in this private folder.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        ui::setUpApplication(*qApp);
    }

    // Runs before every test function and every data row, so each starts from a new hidden form.
    // The values set here are part of what savedProtocol checks: if the built document stops
    // matching expectedSmallRecord, it returns a marker that no saved file can equal.
    void init()
    {
        m_fixture = std::make_unique<testing::FormFixture>(testing::FormFixture::Showing::Hidden);
        m_form = m_fixture->form.get();
        auto& ui = m_form->ui;
        ui.dat->setText("19.06.2004");
        ui.uhr->setText("14:02:10");
        ui.eort->setText("");
        ui.st->setEditText(QStringLiteral("Brand 3 – Wohnhaus"));
        testing::fillSmallRecord(ui.lv->table());
        testing::addRow(ui.alv->table(), "14:06:00", {"Hoch", "Wasserversorgung aufbauen"});
        testing::addRow(ui.wache->table(), "Florian 2/44-1", {});
        testing::addRow(ui.einsatz->table(), "Florian 2/10-1", {});
    }

    // The form belongs to the fixture, so the raw pointer is cleared before the fixture that frees
    // it is reset.
    void cleanup()
    {
        m_form = nullptr;
        m_fixture.reset();
    }

    // An empty typed value means only Enter is pressed on the prompt, which accepts the default
    // "Protokoll". ".rtf" is appended unless the name already ends in it in any case, so
    // "Bericht.txt" becomes "Bericht.txt.rtf".
    void savesUnderTypedName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fileName");
        QTest::addRow("default confirmed") << QString() << "Protokoll.rtf";
        QTest::addRow("suffix appended") << "Bericht"
                                         << "Bericht.rtf";
        QTest::addRow("suffix already there") << "Bericht.rtf"
                                              << "Bericht.rtf";
        QTest::addRow("suffix in capitals") << "Bericht.RTF"
                                            << "Bericht.RTF";
        QTest::addRow("other suffix") << "Bericht.txt"
                                      << "Bericht.txt.rtf";
        QTest::addRow("umlauts") << "Übung Süd"
                                 << "Übung Süd.rtf";
    }

    void savesUnderTypedName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, fileName);
        Prompt prompt;
        ModalAnswers script;
        // Pressing Enter leaves the prompt unrecorded, which is why the prompt text and default
        // are checked only when a name was typed.
        script.push(typed.isEmpty() ? pressEnter() : typeFileName(typed, &prompt));
        m_form->ui.Speichern1->trigger();

        QCOMPARE(script.seen(), QStringList{"Speichern"});
        if (!typed.isEmpty()) {
            QCOMPARE(prompt.prompt, "Geben Sie einen Dateinamen an : ");
            QCOMPARE(prompt.defaultText, "Protokoll");
        }
        // Exactly one file must exist, and its bytes must equal the sealed protocol that
        // savedProtocol builds.
        QCOMPARE(files(), QStringList{fileName});
        const QByteArray saved = testing::fileBytes(m_fixture->folder().filePath(fileName));
        QCOMPARE(saved, savedProtocol());
    }

    void cancelSavesNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::addRow("Esc") << true;
        QTest::addRow("Abbrechen") << false;
    }

    void cancelSavesNothing()
    {
        QFETCH(bool, escape);
        testing::writeFile(m_fixture->folder().filePath("Protokoll.rtf"), "alt");
        ModalAnswers script;
        // The dialog is left either by Escape or by clicking the button captioned "Abbrechen". No
        // other button is touched.
        script.push([escape](QWidget* modal) {
            if (escape) {
                QTest::keyClick(modal, Qt::Key_Escape);
                return;
            }
            for (auto* b : modal->findChildren<QPushButton*>())
                if (b->text() == "Abbrechen")
                    b->click();
        });
        m_form->ui.Speichern1->trigger();
        QCOMPARE(script.seen(), QStringList{"Speichern"});
        QCOMPARE(files(), QStringList{"Protokoll.rtf"});
        QCOMPARE(testing::fileBytes(m_fixture->folder().filePath("Protokoll.rtf")), "alt");
    }

    void emptyNameSavesNothingAndSaysSo()
    {
        Box box;
        ModalAnswers script;
        // An empty name is confirmed, and the message box that follows, titled with the
        // application title, is closed with OK.
        script.push(typeFileName(QString())).push(click("OK", &box));
        m_form->ui.Speichern1->trigger();
        QCOMPARE(script.seen(), (QStringList{"Speichern", platform::applicationTitle()}));
        QCOMPARE(box.text,
                 "Es wurde kein Dateiname angegeben. Das Protokoll wurde nicht gespeichert.");
        QCOMPARE(files(), QStringList{});
    }

    void existingFileReplacedOnlyAfterYes_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::addRow("Ja") << "&Ja" << true;
        QTest::addRow("Nein") << "&Nein" << false;
    }

    void existingFileReplacedOnlyAfterYes()
    {
        QFETCH(QString, answer);
        QFETCH(bool, replaced);
        const QString path = m_fixture->folder().filePath("Bericht.rtf");
        testing::writeFile(path, "{\\rtf1 alt}");
        Box question;
        ModalAnswers script;
        // The ampersand in "&Ja" and "&Nein" is part of the button text, since buttons are matched
        // by their caption.
        script.push(typeFileName("Bericht")).push(click(answer, &question));
        m_form->ui.Speichern1->trigger();

        QCOMPARE(script.seen(), (QStringList{"Speichern", "Bestätigen"}));
        QCOMPARE(question.text,
                 "Die Datei Bericht.rtf existiert bereits. Soll sie ersetzt werden?");
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(files(), QStringList{"Bericht.rtf"});
        // Only "Ja" lets the new protocol replace the old bytes; "Nein" leaves the file
        // byte-for-byte unchanged.
        QCOMPARE(testing::fileBytes(path), replaced ? savedProtocol() : "{\\rtf1 alt}");
    }

    void readOnlyFolderKeepsEarlierFile()
    {
        const QByteArray earlier = "{\\rtf1 alt}";
        // The earlier file lies in a folder that may not be written to. The full path is typed
        // into the prompt, replacement is confirmed with Ja, and OK closes the error box.
        const testing::ReadOnlyFolder readOnly(m_fixture->folder().path(), "Protokoll.rtf",
                                               earlier);
        const QString folder = readOnly.path();
        const QString path = readOnly.filePath("Protokoll.rtf");
        Box error;
        ModalAnswers script;
        script.push(typeFileName(QDir(folder).filePath("Protokoll")))
            .push(click("&Ja"))
            .push(click("OK", &error));
        {
            // The ordinary-user scope ends at the closing brace, so checks below run with the
            // usual rights. The test is skipped if the folder still accepts new files under this
            // user.
            const testing::AsOrdinaryUser user;
            if (!testing::AsOrdinaryUser::refusesNewFiles(folder))
                QSKIP("cannot drop the right to write into a read-only folder");
            m_form->ui.Speichern1->trigger();
        }
        QCOMPARE(script.seen(),
                 (QStringList{"Speichern", "Bestätigen", platform::applicationTitle()}));
        QCOMPARE(error.icon, QMessageBox::Critical);
        QCOMPARE(error.text,
                 "Datei " + path +
                     " kann nicht erstellt werden. Keine Berechtigung, dort zu schreiben.");
        QCOMPARE(testing::fileBytes(path), earlier);
        // Listing hidden entries as well shows that the failed save left no extra file beside the
        // original.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Protokoll.rtf"});
    }

    void saveTwiceGivesTheSameFile()
    {
        ModalAnswers script;
        // Two saves under different names must give equal bytes, both equal to savedProtocol. The
        // seal therefore depends only on the record and the key.
        script.push(typeFileName("a")).push(typeFileName("b"));
        m_form->ui.Speichern1->trigger();
        m_form->ui.Speichern1->trigger();
        QCOMPARE(script.seen(), (QStringList{"Speichern", "Speichern"}));
        QCOMPARE(testing::fileBytes(m_fixture->folder().filePath("a.rtf")),
                 testing::fileBytes(m_fixture->folder().filePath("b.rtf")));
        QCOMPARE(testing::fileBytes(m_fixture->folder().filePath("a.rtf")), savedProtocol());
    }

    void saveAndPrintKeepTheRecord()
    {
        const QStringList before = record(*m_form);
        ModalAnswers script;
        // The save is accepted with Enter and the print dialog is dismissed with Escape. Neither
        // command may change any field or row.
        script.push(pressEnter()).push(pressEscape());
        m_form->ui.Speichern1->trigger();
        m_form->ui.Drucken1->trigger();
        QVERIFY(script.allUsed());
        QCOMPARE(record(*m_form), before);
        // The form itself is hidden, so isVisible alone proves nothing. isHidden checks that the
        // memo was never shown explicitly.
        QVERIFY(!m_form->ui.memo->isVisible());
        QVERIFY(m_form->ui.memo->isHidden());
    }

    void printDialog()
    {
        QString name;
        QAbstractPrintDialog::PrintDialogOptions options;
        QString docName;
        bool fullPage = false;
        ModalAnswers script;
        // The dialog's settings are read inside the handler, while the modal still exists. Escape
        // is sent whatever the modal is, so the script cannot stall on an unexpected window.
        script.push([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (dialog) {
                name = dialog->objectName();
                options = dialog->options();
                docName = dialog->printer()->docName();
                fullPage = dialog->printer()->fullPage();
            }
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        // The memo's document is emptied first, so the final comparison shows that printing
        // rebuilt it.
        m_form->ui.memo->setDocument({});
        m_form->ui.Drucken1->trigger();

        // Cancelled: no error box, nothing else; the document stays built.
        QCOMPARE(script.seen().size(), 1);
        QCOMPARE(name, "PrintDialog1");
        QVERIFY(!options.testFlag(QAbstractPrintDialog::PrintToFile));
        QVERIFY(!options.testFlag(QAbstractPrintDialog::PrintSelection));
        QVERIFY(!options.testFlag(QAbstractPrintDialog::PrintPageRange));
        QVERIFY(!options.testFlag(QAbstractPrintDialog::PrintCurrentPage));
        QCOMPARE(docName, "Sprechkladde");
        QVERIFY(fullPage);
        QCOMPARE(m_form->ui.memo->document().text(), testing::expectedSmallRecord());
    }

    void printsThroughTheDialog()
    {
        const QString pdf = m_fixture->folder().filePath("druck.pdf");
        ModalAnswers script;
        // Any modal other than the print dialog is closed. On the dialog, a handler connected to
        // accepted sends the job to a PDF before it starts.
        script.push([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            // The dialog has no printer here to offer: once it is confirmed, the job goes to
            // a file instead.
            connect(dialog, qOverload<QPrinter*>(&QPrintDialog::accepted), [pdf](QPrinter* p) {
                p->setOutputFormat(QPrinter::PdfFormat);
                p->setOutputFileName(pdf);
            });
            dialog->accept();
        });
        m_form->ui.Drucken1->trigger();
        QCOMPARE(script.seen().size(), 1);
        // The print runs beside the window.
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isPrinting(), 60000);

        QVERIFY(QFile::exists(pdf));
        QVERIFY(pdfText(pdf).contains("Lage: Brand im Erdgeschoss, 2 Personen vermisst"));
        QVERIFY(pdfText(pdf).contains("E I N S A T Z V E R L A U F"));
        QProcess info;
        info.start("pdfinfo", {pdf});
        info.waitForFinished(30000);
        // The PDF title comes from the printer's document name set by the form.
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression("Title:\\s+Sprechkladde\\n")));
        // Full page: the first column at the paper's edge.
        const auto word = QRegularExpression(R"re(<word xMin="([\d.]+)"[^>]*>Lfd\.</word>)re")
                              .match(pdfText(pdf, {"-bbox"}));
        QVERIFY(word.hasMatch());
        QCOMPARE_LT(word.captured(1).toDouble(), 1.0);
    }

    // Not a silent nothing: the banner over the radio log says why, and no box stops the
    // operator's typing.
    void printerThatCannotStartIsToldInTheBanner()
    {
        // The test only runs where no printer is installed, so accepting the dialog cannot reach a
        // real device.
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QSKIP("a printer is installed; this test would print on it");
        ModalAnswers script;
        // Whatever dialog appears is accepted, so the print is attempted and fails to start.
        script.push([](QWidget* modal) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->accept();
        });
        m_form->ui.Drucken1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_form->isPrinting(), 60000);
        QCOMPARE(script.seen().size(), 1);
        auto* notice = m_form->findChild<ui::PrintNotice*>();
        QVERIFY(notice);
        QVERIFY(!notice->isHidden());
        QCOMPARE(notice->text(), "Drucken mißlungen: Der Drucker kann nicht gestartet werden.");
        // The banner shows the failure text, and its cancel button is hidden because no job is
        // running.
        QVERIFY(notice->cancelButton()->isHidden());
    }

private:
    // The file a save of the small record must give: its protocol, whole.
    QByteArray savedProtocol() const
    {
        // The document is built from the form's current operation. A text that differs from the
        // expected small record gives a marker instead of a protocol, so fixture drift cannot pass
        // unnoticed. The seal signs the document's running hash with the key loaded or created in
        // the default folder, and the RTF embeds that seal.
        const protocol::Document doc = protocol::buildProtocol(m_form->operation());
        if (doc.text() != testing::expectedSmallRecord())
            return "<not the small record>";
        const protocol::Seal seal =
            protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder())
                .sign(protocol::runningHashOf(doc));
        return protocol::toRtf(doc, &seal);
    }

    QStringList files() const
    {
        // Only files, hidden ones included, sorted by name. Folders such as the read-only one do
        // not appear.
        return QDir(m_fixture->folder().path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Rebuilt in init and reset in cleanup, so no state carries over between test functions.
    std::unique_ptr<testing::FormFixture> m_fixture;
    // Borrowed from m_fixture, never owned; it is valid only between init and cleanup.
    TForm1* m_form = nullptr;
};

// QTEST_MAIN supplies the application object and main. The moc include is needed because the class
// is declared in this source file.
QTEST_MAIN(TestProtocolWindow)
#include "tst_protocolwindow.moc"
