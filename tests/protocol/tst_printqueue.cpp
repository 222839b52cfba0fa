// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/RadioLog.h"
#include "ModalAnswers.h"
#include "protocol/Printing.h"
#include "protocol/ProtocolBuilder.h"
#include "ui/Application.h"
#include "ui/Unit1.h"

#include <clocale>
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{

// Returns the first visible push button whose caption, with mnemonic ampersands removed, equals
// `text`, so "&Eigenschaften" matches "Eigenschaften". Hidden buttons are skipped, so one the
// dialog holds but does not show cannot be clicked. It returns nullptr when nothing matches, and
// both callers then reject the dialog.
QPushButton* findButton(QWidget* dialog, const QString& text)
{
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == text)
            return button;
    }
    return nullptr;
}

// Names and values of everything shown, as the accessibility bridge hands them on.
QStringList shownTexts(QAccessibleInterface* node)
{
    QStringList texts;
    // An invisible node ends the walk beneath it, so nothing inside a part of the dialog that is
    // not shown reaches the list, even though its widgets may exist.
    if (!node || node->state().invisible)
        return texts;
    for (const auto kind : {QAccessible::Name, QAccessible::Value}) {
        // Ampersands and surrounding blanks are dropped so the texts compare with plain captions
        // such as "Anzahl Exemplare:"; a node without a name or value adds nothing.
        const QString text = node->text(kind).remove(QLatin1Char('&')).trimmed();
        if (!text.isEmpty())
            texts << text;
    }
    for (int i = 0; i < node->childCount(); ++i)
        texts << shownTexts(node->child(i));
    return texts;
}

// Pages of a PostScript file as its page comments count them.
int postScriptPages(const QByteArray& ps)
{
    int pages = 0;
    // The search restarts one byte past each hit so the same comment is not counted twice. The
    // leading newline counts only comments that begin a line, and the colon right after "Page"
    // keeps the "%%Pages:" header out of the count.
    for (qsizetype at = ps.indexOf("\n%%Page: "); at >= 0; at = ps.indexOf("\n%%Page: ", at + 1))
        ++pages;
    return pages;
}

// Pages of the same document laid out on a PDF of the queue's page size.
int pagesOnPaper(const protocol::Document& doc, const QPageSize& size)
{
    QTemporaryDir dir;
    // The same printDocument used for real printing is run into a PDF on the queue's paper with
    // the full page as paint area, so the page count depends only on the layout and the paper
    // size.
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(dir.filePath("p.pdf"));
    pdf.setFullPage(true);
    pdf.setPageSize(size);
    protocol::printDocument(doc, pdf);
    QFile file(dir.filePath("p.pdf"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // "/Type /Page" followed by a newline counts page objects and leaves out the "/Type /Pages"
    // tree node. An unreadable file gives -1, which the caller's check of at least three pages
    // rejects.
    return int(file.readAll().count("/Type /Page\n"));
}

} // namespace

// Drives the window's real print path into a CUPS queue named "Protokolldrucker" that writes its
// job as PostScript into a file. Each test answers the print dialog through ModalAnswers, then
// polls that file until the job is complete and inspects its DSC comments.
class TestPrintQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A QSKIP in initTestCase skips every test of the class, so both the output directory and
        // the queue must exist before anything runs.
        if (qEnvironmentVariableIsEmpty("SPRECHKLADDE_CUPS_OUT") ||
            QPrinterInfo::printerInfo("Protokolldrucker").isNull())
            QSKIP("no CUPS queue: ctest starts one when CUPS is installed");
        ui::setUpApplication(*qApp);
        // Each test removes this file first, so a job left over from an earlier test cannot
        // satisfy the completeness poll.
        m_out = qEnvironmentVariable("SPRECHKLADDE_CUPS_OUT") + "/druck.ps";
    }

    // The dialog offers no page range or page set, also once "Einstellungen >>" has expanded
    // it, and even a range left set in it does not reach the queue: the printer gets every page.
    void wholeProtocolReachesThePrinter()
    {
        QFile::remove(m_out);
        TForm1 form;
        // Two hundred rows give a protocol of several pages; the check that at least three are
        // expected guards that a range of one page would show up.
        for (int i = 0; i < 200; ++i)
            journal::appendRadioLogRow(form.operation().radioLog(), "14:05:33", "Spruch", "2m",
                                       QString("Meldung %1, Lage unverändert").arg(i + 1));
        // `offered` starts true and `expanded` false, so if the answer never meets a print dialog
        // both final checks fail instead of passing by default.
        bool offered = true;
        bool expanded = false;
        testing::ModalAnswers answers;
        answers.push([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            offered = false;
            // Expanded as the operator does it, then read as a screen reader reads it.
            auto* expand = findButton(dialog, QStringLiteral("Einstellungen >>"));
            if (!expand) {
                qWarning("no \"Einstellungen >>\" button in the print dialog");
                dialog->reject();
                return;
            }
            QTest::mouseClick(expand, Qt::LeftButton);
            // Events are processed after the click so the expanded layout is in place before the
            // accessibility tree is read.
            QCoreApplication::processEvents();
            const QStringList shown = shownTexts(QAccessible::queryAccessibleInterface(dialog));
            // The expansion happened: the copies are offered.
            expanded = shown.contains(QStringLiteral("Anzahl Exemplare:"));
            for (const QString& text : shown) {
                for (const char* choice : {"Bereich drucken", "Alles drucken", "Seiten",
                                           "Seiten-Satz", "Auswahl", "Aktuelle Seite"}) {
                    // startsWith also catches longer captions that begin with one of these words,
                    // such as "Seiten-Satz" behind "Seiten".
                    if (text.startsWith(QLatin1String(choice)))
                        offered = true;
                }
            }
            if (offered || !expanded)
                qWarning() << "shown in the expanded dialog:" << shown;
            // What a choice of "pages 2 to 2" leaves in the dialog.
            if (auto* range = dialog->findChild<QRadioButton*>("printRange"))
                range->setChecked(true);
            if (auto* from = dialog->findChild<QSpinBox*>("from"))
                from->setValue(2);
            if (auto* to = dialog->findChild<QSpinBox*>("to"))
                to->setValue(2);
            dialog->accept();
        });
        // The print may reach the file only after the dialog has closed, which is why the
        // PostScript is polled below.
        form.Drucken1Click();
        QVERIFY(expanded);
        QVERIFY(!offered);

        // The job counts as complete only once an "%%EOF" follows the last "%%Trailer", so a file
        // still being written is not taken.
        QByteArray ps;
        // Complete once the document trailer and the final end mark are written.
        QTRY_VERIFY_WITH_TIMEOUT(
            (ps = readWhole(m_out), ps.lastIndexOf("%%Trailer") >= 0 &&
                                        ps.indexOf("%%EOF", ps.lastIndexOf("%%Trailer")) > 0),
            60000);
        const QPageSize size = QPrinterInfo::printerInfo("Protokolldrucker").defaultPageSize();
        // The expected count comes from laying the same protocol out on a PDF of the queue's
        // default paper; a range of pages 2 to 2 would have left a single page.
        const int expected = pagesOnPaper(protocol::buildProtocol(form.operation()), size);
        QVERIFY(expected >= 3);
        QCOMPARE(postScriptPages(ps), expected);
    }

    void startsOnThePaperOfTheLocale_data()
    {
        // LC_PAPER; in the printer's properties, nothing (not opened), what they show is taken,
        // or another paper is chosen; the paper shown there; what the printer gets.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("printed");
        // Width and height in PostScript points as the bounding box gives them; for example "595
        // 842" is looked for as "595.00 842.00".
        const QByteArray a4("595 842"), letter("612 792");
        QTest::addRow("German: A4, not the queue's Letter") << "de_DE.UTF-8"
                                                            << ""
                                                            << "" << a4;
        QTest::addRow("German, properties shown") << "de_DE.UTF-8"
                                                  << "take"
                                                  << "A4" << a4;
        // The properties sheet first shows A4 from the locale, then Letter is chosen there, and
        // Letter is what the printer gets.
        QTest::addRow("German, Letter chosen") << "de_DE.UTF-8"
                                               << "Letter"
                                               << "A4" << letter;
        QTest::addRow("American: Letter") << "en_US.UTF-8"
                                          << ""
                                          << "" << letter;
        QTest::addRow("American, properties shown") << "en_US.UTF-8"
                                                    << "take"
                                                    << "Letter" << letter;
    }

    // The print dialog opens on the paper of the operator's locale, which the queue has, and
    // that is the paper the printer gets, unless the operator chooses another one.
    void startsOnThePaperOfTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, properties);
        QFETCH(QString, shown);
        QFETCH(QByteArray, printed);
        // The current LC_PAPER is copied out because the string setlocale returns may be
        // overwritten by the next call; the scope guard puts it back on every exit, a failed check
        // included.
        const QByteArray before = std::setlocale(LC_PAPER, nullptr);
        QVERIFY(std::setlocale(LC_PAPER, locale.toLatin1().constData()));
        const auto restore = qScopeGuard([&] { std::setlocale(LC_PAPER, before.constData()); });
        // The queue's own default is Letter, so an A4 result in the German rows can only come from
        // the locale.
        QCOMPARE(QPrinterInfo::printerInfo("Protokolldrucker").defaultPageSize().key(), "Letter");
        QFile::remove(m_out);
        TForm1 form;
        journal::appendRadioLogRow(form.operation().radioLog(), "14:05:33", "Spruch", "2m",
                                   "Lage unverändert");
        QString seen;
        testing::ModalAnswers answers;
        answers.push([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            // An empty `properties` accepts the dialog at once, without opening the properties
            // sheet.
            if (properties.isEmpty()) {
                dialog->accept();
                return;
            }
            // "Eigenschaften", answered when it shows.
            QTimer::singleShot(0, dialog, [&, dialog] {
                auto* open = findButton(dialog, QStringLiteral("Eigenschaften"));
                if (!open) {
                    qWarning("no \"Eigenschaften\" button in the print dialog");
                    dialog->reject();
                    return;
                }
                // The click below opens the properties sheet modally and does not return until it
                // closes; this inner shot is queued before the click, so it runs inside the
                // sheet's event loop, where the sheet is the active modal widget.
                QTimer::singleShot(0, dialog, [&, dialog] {
                    auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    auto* papers = sheet ? sheet->findChild<QComboBox*>("pageSizeCombo") : nullptr;
                    if (papers) {
                        // The paper is noted before anything is changed, so `seen` shows what the
                        // sheet offered on opening.
                        seen = papers->currentText();
                        if (properties != "take") {
                            // Qt::MatchContains finds an entry whose text only includes the
                            // paper's name.
                            const int other = papers->findText(properties, Qt::MatchContains);
                            papers->setCurrentIndex(other);
                        }
                    }
                    // The sheet is accepted before the print dialog, so its paper is in force when
                    // the print dialog is accepted.
                    if (sheet)
                        sheet->accept();
                    dialog->accept();
                });
                open->click();
            });
        });
        form.Drucken1Click();
        QVERIFY(answers.allUsed());
        QVERIFY2(seen.contains(shown), qPrintable(seen));
        QByteArray ps;
        QTRY_VERIFY_WITH_TIMEOUT(
            (ps = readWhole(m_out), ps.lastIndexOf("%%Trailer") >= 0 &&
                                        ps.indexOf("%%EOF", ps.lastIndexOf("%%Trailer")) > 0),
            60000);
        // replace changes `printed` in place and the final ".00" is appended, so "595 842" becomes
        // "595.00 842.00". The first 200 bytes of the file are shown on failure.
        QVERIFY2(ps.contains("%%HiResBoundingBox: 0 0 " + printed.replace(' ', ".00 ") + ".00"),
                 ps.left(200).constData());
    }

private:
    // An empty array while the file does not exist yet keeps the caller's poll going.
    static QByteArray readWhole(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_out;
};

QTEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
