// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemFaults.h"
#include "FormFixture.h"
#include "ModalAnswers.h"
#include "PdfText.h"
#include "PromptAnswers.h"
#include "SmallRecord.h"

#include "platform/ApplicationTitle.h"
#include "protocol/CsvExport.h"
#include "protocol/SealCheck.h"
#include "protocol/SigningKey.h"
#include "ui/Application.h"
#include "ui/BackgroundExport.h"
#include "ui/Unit1.h"

#include <QTemporaryDir>
#include <QTest>

using testing::Box;
using testing::click;
using testing::ModalAnswers;
using testing::Prompt;
using testing::typeFileName;

// "Als PDF speichern…" and "Exportieren (CSV)…" from the window's menu: the prompt, refusals and
// question of saving, the files written on a thread while the window goes on.
class TestExportWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    // Each test gets a fresh fixture from init(), and cleanup() drops it. m_form points into that
    // fixture, so cleanup() clears m_form first and the pointer never outlives the form it names.
    std::unique_ptr<testing::FormFixture> m_fixture;
    TForm1* m_form = nullptr;

    // Hidden files are listed too, sorted by name, so a hidden partial file left next to the
    // export would appear and fail the comparisons against exact lists.
    QStringList files() const
    {
        return m_fixture->folder().dir().entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString path(const QString& name) const { return m_fixture->folder().filePath(name); }
    // The exports run on another thread, so the tests poll this with QTRY before they look at the
    // folder.
    bool exportsDone() const { return !m_form->exports().busy(); }
    // Checks a written file against the keys found in the default signing-key folder; a sealed,
    // untouched export gives CheckStatus::Unchanged.
    protocol::Verdict check(const QString& name) const
    {
        return protocol::checkFile(path(name),
                                   protocol::knownKeys(protocol::SigningKey::defaultFolder()));
    }

private slots:
    // Runs once, before any window is made.
    void initTestCase()
    {
        // XDG_CONFIG_HOME is pointed at the temporary directory before setUpApplication runs, so
        // settings kept under that location go to a throwaway folder for the whole run.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        ui::setUpApplication(*qApp);
    }

    void init()
    {
        m_fixture = std::make_unique<testing::FormFixture>();
        m_form = m_fixture->form.get();
        // Gives the radio log the seven rows of the small record.
        testing::fillSmallRecord(m_form->ui.lv->table());
        // A row whose item starts with "=", which csvFromTheMenu expects in the CSV as "'=Wasser",
        // prefixed by an apostrophe.
        testing::addRow(m_form->ui.alv->table(), "14:06:00", {"Hoch", "=Wasser"});
    }

    void cleanup()
    {
        m_form = nullptr;
        m_fixture.reset();
    }

    // Separators appear as "-" so the whole menu, in order, compares as one list; a second loop
    // checks that no entry has a keyboard shortcut.
    void menuEntries()
    {
        QMenu* menu = m_form->ui.Datei1;
        const QList<QAction*> actions = menu->actions();
        QStringList texts;
        for (QAction* action : actions)
            texts.append(action->isSeparator() ? "-" : action->text());
        // The stop of a print is there, hidden, while nothing prints.
        QCOMPARE(texts, (QStringList{"&Speichern", "&Drucken", "Als &PDF speichern…",
                                     "&Exportieren (CSV)…", "Drucken abbre&chen", "&Ablösung…", "-",
                                     "&Beenden"}));
        for (QAction* action : actions)
            QVERIFY(action->shortcut().isEmpty());
    }

    // The typed name with ".pdf" added; the window takes entries while the file is written, and
    // the PDF holds the record as it was when the name was confirmed.
    void pdfFromTheMenu()
    {
        Prompt prompt;
        ModalAnswers script;
        // The answer is queued before the trigger, so the script types the name when the modal
        // prompt opens; seen() then lists the titles of the dialogs it answered, in order.
        script.push(typeFileName("Einsatz 0617", &prompt));
        m_form->ui.AlsPDFspeichern1->trigger();
        QCOMPARE(script.seen(), QStringList{"Als PDF speichern"});
        QCOMPARE(prompt.prompt, "Geben Sie einen Dateinamen an : ");
        QCOMPARE(prompt.defaultText, "Protokoll");
        // An entry at once, while the export may still run.
        m_form->ui.er->setFocus();
        testing::typeText(m_form->ui.er, "nach dem Export");
        QTest::keyClick(m_form->ui.er, Qt::Key_Return);
        QTest::keyClick(m_form->ui.typ, Qt::Key_Return);
        QTest::keyClick(m_form->ui.uber, Qt::Key_Return);
        // The seven rows of fillSmallRecord plus the one typed after the prompt make 8, so the
        // entry was taken while the export could still be running.
        QCOMPARE(m_form->ui.lv->table().count(), 8);
        QTRY_VERIFY_WITH_TIMEOUT(exportsDone(), 60000);
        QCOMPARE(files(), QStringList{"Einsatz 0617.pdf"});
        const protocol::Verdict verdict = check("Einsatz 0617.pdf");
        QVERIFY2(verdict.status == protocol::CheckStatus::Unchanged, qPrintable(verdict.message));
        const QString text = testing::run("pdftotext", {path("Einsatz 0617.pdf"), "-"});
        QVERIFY(text.contains("Notruf über Leitstelle"));
        // The typed entry is missing from the PDF because the export works from the record as it
        // stood when the name was confirmed.
        QVERIFY(!text.contains("nach dem Export"));
    }

    // Three files at once; an existing one is replaced only after "&Ja", and "&Nein" keeps
    // all three as they were.
    void csvFromTheMenu_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addRow("Ja") << "&Ja";
        QTest::addRow("Nein") << "&Nein";
    }

    void csvFromTheMenu()
    {
        QFETCH(QString, answer);
        // An existing "alt" file makes the export ask before replacing it.
        testing::writeFile(path("E-Fahrzeuge.csv"), "alt");
        Box question;
        ModalAnswers script;
        // Typing "E.csv" yields three files named after the base "E": E.csv, E-Auftraege.csv and
        // E-Fahrzeuge.csv.
        script.push(typeFileName("E.csv")).push(click(answer, &question));
        m_form->ui.ExportierenCSV1->trigger();
        QCOMPARE(script.seen(), (QStringList{"Exportieren", "Bestätigen"}));
        QCOMPARE(question.text, "Die Datei E-Fahrzeuge.csv existiert bereits. Soll sie ersetzt "
                                "werden?");
        QTRY_VERIFY_WITH_TIMEOUT(exportsDone(), 60000);
        // After "&Nein" nothing new is written and the old file keeps its bytes.
        if (answer == "&Nein") {
            QCOMPARE(files(), QStringList{"E-Fahrzeuge.csv"});
            QCOMPARE(testing::fileBytes(path("E-Fahrzeuge.csv")), "alt");
            return;
        }
        QCOMPARE(files(), (QStringList{"E-Auftraege.csv", "E-Fahrzeuge.csv", "E.csv"}));
        // The main CSV is sealed like the PDF and passes the same check.
        QCOMPARE(check("E.csv").status, protocol::CheckStatus::Unchanged);
        QVERIFY(testing::fileBytes(path("E-Auftraege.csv")).contains("\"'=Wasser\""));
    }

    // The refusals of saving: a cancelled prompt, no name, a name with a control character.
    void refusals_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<QString>("typed"); // empty: cancelled
        QTest::addColumn<QString>("says");
        // Each refusal is run for PDF and for CSV, which makes six rows.
        for (const bool pdf : {true, false}) {
            const char* which = pdf ? "PDF" : "CSV";
            QTest::addRow("%s, cancelled", which) << pdf << QString() << QString();
            QTest::addRow("%s, no name", which)
                << pdf << "<leer>"
                << "Es wurde kein Dateiname angegeben. Das Protokoll wurde nicht gespeichert.";
            QTest::addRow("%s, writing direction turned in the name", which)
                << pdf << (QStringLiteral("Bericht") + QChar(0x202E) + QStringLiteral("fdp"))
                << "Der Dateiname enthält ein Steuerzeichen (etwa einen Zeilenumbruch oder einen "
                   "Tabulator). Das Protokoll wurde nicht gespeichert.";
        }
    }

    void refusals()
    {
        QFETCH(bool, pdf);
        QFETCH(QString, typed);
        QFETCH(QString, says);
        Box box;
        ModalAnswers script;
        // An empty "typed" means the prompt is left with Escape and no message follows. "<leer>"
        // stands for confirming an empty name, which brings the refusal box that is closed with
        // OK.
        if (typed.isEmpty())
            script.push(testing::pressEscape());
        else
            script.push(typeFileName(typed == "<leer>" ? QString() : typed))
                .push(click("OK", &box));
        (pdf ? m_form->ui.AlsPDFspeichern1 : m_form->ui.ExportierenCSV1)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(exportsDone(), 60000);
        QCOMPARE(files(), QStringList{});
        // When a message is expected, exactly two dialogs were met: the prompt and the box.
        if (!says.isEmpty()) {
            QCOMPARE(script.seen().size(), 2);
            QCOMPARE(box.text, says);
        }
    }

    // A full disk: the export's failure is told as every command's is, and nothing is left.
    void failureTold()
    {
        // A 64 KiB disk is filled up first, so writing the PDF must fail; the test is skipped
        // where such a disk cannot be mounted.
        testing::SmallDisk disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        disk.fill();
        Box box;
        ModalAnswers script;
        script.push(typeFileName(disk.filePath("voll"))).push(click("OK", &box));
        m_form->ui.AlsPDFspeichern1->trigger();
        // The wait lasts until the box answered by the second scripted step has shown, which
        // happens only after the thread's failure has reached the window.
        QTRY_VERIFY_WITH_TIMEOUT(script.allUsed(), 60000);
        QCOMPARE(box.title, platform::applicationTitle());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.contains("Der Datenträger ist voll"), qPrintable(box.text));
        // A failed export leaves no file, partial or whole, on the disk.
        QCOMPARE(disk.entries(), QStringList{});
    }
};

// QTEST_MAIN makes a full application, which the window's widgets need.
QTEST_MAIN(TestExportWindow)
#include "tst_exportwindow.moc"
