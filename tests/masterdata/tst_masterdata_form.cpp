// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormFixture.h"
#include "ModalAnswers.h"
#include "ui/Application.h"
#include "ui/Unit1.h"
#include "WorkingFolder.h"

#include <memory>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace
{

// Exact text of the message box the form shows when any file fails to load.
const QString kMessage =
    QStringLiteral("Fehler beim Einlesen der Daten. Standarts werden verwendet!");
// The form's combos start with these values. The keyword combo also starts with the type entries,
// as emptyFolderKeepsBuiltIns checks.
const QStringList kBuiltInTypes = {"Alarmierung", "Durchsage", "Notruf", "Rückmeldung", "Spruch"};
const QStringList kBuiltInChannels = {"2m", "4m", "Draht"};
// The five files in load order, which copyExamples copies one by one.
const QStringList kFiles = {"stichworte.txt", "ereignisse.txt", "typen.txt", "meldeweg.txt",
                            "fahrzeuge.txt"};

// Answers every modal window that opens while it lives and remembers what each one said.
class ModalAnswerer
{
public:
    ModalAnswerer()
    {
        // Hands answer to testing::ModalAnswers as its otherwise handler, so each modal window
        // passed on is recorded and dismissed.
        m_answers.otherwise([this](QWidget* modal) { answer(modal); });
    }

    // What a message box showed: its title, its text, its icon and the text of every button.
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
    };
    QList<Seen> seen;

private:
    // A modal that is not a QMessageBox is recorded with a placeholder text and closed. A message
    // box is recorded and answered by clicking its first button.
    void answer(QWidget* modal)
    {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            seen.append({modal->windowTitle(), QStringLiteral("(not a message box)"), {}, {}});
            modal->close();
            return;
        }
        Seen s{box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton* button : box->buttons())
            s.buttons.append(button->text());
        seen.append(s);
        box->buttons().value(0)->click();
    }

    testing::ModalAnswers m_answers;
};

QStringList stationRows(const TForm1& form)
{
    QStringList rows;
    // Reads the captions from the form's wache table in table order.
    const auto& table = form.ui.wache->table();
    for (int i = 0; i < table.count(); ++i)
        rows.append(table.caption(i));
    return rows;
}

// A working folder of its own, left again when the test ends.
class WorkingFolder : public testing::WorkingFolder
{
public:
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(dir().filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // QFile::copy does not overwrite an existing file, so each test copies the examples first and
    // then writes the files it changes.
    void copyExamples() const
    {
        for (const QString& name : kFiles)
            QVERIFY(
                QFile::copy(QDir(SPRECHKLADDE_EXAMPLES_DIR).filePath(name), dir().filePath(name)));
    }
};

// Reads as UTF-8, splits on LF only and drops the empty piece after the last line end. An
// unreadable file yields one marker entry, so the comparison fails visibly.
QStringList fileEntries(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot open ") + path};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Checks each neighbouring pair with a case-insensitive collator in the default locale, which
// initTestCase sets to German.
bool inComboOrder(const QStringList& entries)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (qsizetype i = 1; i < entries.size(); ++i) {
        if (collator.compare(entries[i - 1], entries[i]) > 0)
            return false;
    }
    return true;
}

// Plain sort, used to compare contents without regard to order.
QStringList sortedPlainly(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestMasterDataForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        // The German default locale makes the collator and localeAwareCompare place umlauts as the
        // expected lists do.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void init()
    {
        // Each test gets a fresh hidden form, which cleanup destroys.
        fixture = std::make_unique<testing::FormFixture>(testing::FormFixture::Showing::Hidden);
        form = fixture->form.get();
    }
    void cleanup() { fixture.reset(); }

    // With the example files, no message box appears, each combo holds exactly its file's entries
    // in collation order, and the stations are sorted.
    void samplesFillEveryList()
    {
        WorkingFolder folder;
        folder.copyExamples();
        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 0);

        const QString examples = SPRECHKLADDE_EXAMPLES_DIR;
        const QList<std::pair<TFlatComboBox*, QString>> boxFiles = {
            {form->ui.st, "stichworte.txt"},
            {form->ui.er, "ereignisse.txt"},
            {form->ui.typ, "typen.txt"},
            {form->ui.uber, "meldeweg.txt"}};
        for (const auto& [box, file] : boxFiles) {
            const QStringList entries = box->entries();
            QVERIFY2(entries.size() > 5, qPrintable(file));
            QCOMPARE(sortedPlainly(entries), sortedPlainly(fileEntries(examples + '/' + file)));
            QVERIFY2(inComboOrder(entries), qPrintable(entries.join(" | ")));
        }
        // The samples keep the banner.
        QVERIFY(!form->ui.URLImage1->isHidden());

        const QStringList vehicles = fileEntries(examples + "/fahrzeuge.txt");
        QVERIFY(vehicles.size() >= 15);
        QStringList expected = vehicles;
        // stable_sort keeps equal call signs in file order, matching the table.
        std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return QString::localeAwareCompare(a, b) < 0;
        });
        QCOMPARE(stationRows(*form), expected);
    }

    // stichworte.txt fails first, so one box appears and every list keeps its built-in entries.
    void emptyFolderKeepsBuiltIns()
    {
        WorkingFolder folder;
        ModalAnswerer boxes;
        form->loadMasterData();

        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text, kMessage);
        QCOMPARE(boxes.seen[0].title, "Trelvo Sprechkladde");
        QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes.seen[0].buttons, QStringList{"OK"});

        QCOMPARE(form->ui.st->entries(), kBuiltInTypes);
        QCOMPARE(form->ui.er->entries(), QStringList{});
        QCOMPARE(form->ui.typ->entries(), kBuiltInTypes);
        QCOMPARE(form->ui.uber->entries(), kBuiltInChannels);
        QCOMPARE(form->ui.wache->table().count(), 0);
        QVERIFY(!form->ui.URLImage1->isHidden());
    }

    void failureKeepsLaterBuiltIns_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("stepsDone");
        QTest::addRow("ereignisse.txt missing") << "ereignisse.txt" << 1;
        QTest::addRow("fahrzeuge.txt missing") << "fahrzeuge.txt" << 4;
    }

    void failureKeepsLaterBuiltIns()
    {
        QFETCH(QString, file);
        QFETCH(int, stepsDone);
        WorkingFolder folder;
        folder.write("stichworte.txt", "TH3 Verkehrsunfall\nB1 Kleinbrand\n");
        folder.write("ereignisse.txt", "Feuer aus\n");
        folder.write("typen.txt", "Spruch\nAlarmierung \n");
        folder.write("meldeweg.txt", "TMO\nDMO\n");
        folder.write("fahrzeuge.txt", "Florian Musterstadt 1/44-1\n");
        QVERIFY(folder.dir().remove(file));

        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text, kMessage);

        // stichworte.txt loads in both cases, and the combo sorts its entries, so B1 comes before
        // TH3.
        QCOMPARE(form->ui.st->entries(), (QStringList{"B1 Kleinbrand", "TH3 Verkehrsunfall"}));
        QCOMPARE(form->ui.er->entries(),
                 (stepsDone > 1 ? QStringList{"Feuer aus"} : QStringList{}));
        QCOMPARE(form->ui.typ->entries(),
                 (stepsDone > 2 ? QStringList{"Alarmierung ", "Spruch"} : kBuiltInTypes));
        // Hidden although "Alarmierung " is the second line of typen.txt, because the check uses
        // the first entry after sorting.
        QCOMPARE(form->ui.URLImage1->isHidden(), stepsDone > 2);
        QCOMPARE(form->ui.uber->entries(),
                 (stepsDone > 3 ? QStringList{"DMO", "TMO"} : kBuiltInChannels));
        QCOMPARE(form->ui.wache->table().count(), 0);
    }

    // Reloading the lists leaves the keyword edit text and the chosen type in place.
    void comboOrderAndEditText()
    {
        WorkingFolder folder;
        folder.copyExamples();
        // Case-insensitive and German: umlauts sort with their base letter, ties keep file order.
        folder.write("stichworte.txt", "Zugführer\nÜbung\nSpruch\nalarmierung\nÖlspur\nBrand\n"
                                       "Alarmierung\nbrand\nÄrger\n");
        form->ui.st->setEditText("Brand 3");
        // Index 4 of the built-in types is "Spruch", which is also in the example typen.txt.
        form->ui.typ->setCurrentIndex(4);
        QCOMPARE(form->ui.typ->currentText(), "Spruch");

        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(form->ui.st->entries(),
                 (QStringList{"alarmierung", "Alarmierung", "Ärger", "Brand", "brand", "Ölspur",
                              "Spruch", "Übung", "Zugführer"}));
        QCOMPARE(form->ui.st->currentText(), "Brand 3");
        QCOMPARE(form->ui.typ->currentText(), "Spruch");
    }

    void bannerFollowsSortedTypes_data()
    {
        QTest::addColumn<QByteArray>("types");
        QTest::addColumn<bool>("hidden");
        // Hidden only if the first entry after the case-insensitive German sort is exactly
        // "Alarmierung ".
        QTest::addRow("sorts first") << QByteArray("Spruch\nAlarmierung \nNotruf\n") << true;
        QTest::addRow("without the blank") << QByteArray("Spruch\nAlarmierung\n") << false;
        // "Alarmierung" sorts before "Alarmierung ", so it comes first and the banner stays.
        QTest::addRow("the word alone sorts before it")
            << QByteArray("Alarmierung \nAlarmierung\n") << false;
        // Case-insensitive ties keep file order, so the lower-case form comes first and does not
        // match.
        QTest::addRow("a lower-case tie comes first in the file")
            << QByteArray("Spruch\nalarmierung \nAlarmierung \n") << false;
        QTest::addRow("an upper-case tie comes first in the file")
            << QByteArray("Alarmierung \nalarmierung \n") << true;
        QTest::addRow("an empty line sorts first") << QByteArray("Alarmierung \n\n") << false;
        QTest::addRow("empty file") << QByteArray() << false;
    }

    void bannerFollowsSortedTypes()
    {
        QFETCH(QByteArray, types);
        QFETCH(bool, hidden);
        WorkingFolder folder;
        folder.copyExamples();
        folder.write("typen.txt", types);
        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(form->ui.URLImage1->isHidden(), hidden);
        // An empty typen.txt leaves the type combo empty rather than refilling it with the
        // built-in entries.
        if (types.isEmpty())
            QCOMPARE(form->ui.typ->count(), 0);
    }

    void vehiclesSortedFromUnsortedFile()
    {
        WorkingFolder folder;
        folder.copyExamples();
        folder.write("fahrzeuge.txt", "Rotkreuz Musterstadt 83-1\n"
                                      "Florian Musterstadt 3/47-1\n"
                                      "\n"
                                      "Florian Musterstadt 1/44-1\n"
                                      "Florian Musterstadt 3/47-1\n"
                                      "Christoph 99");
        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(stationRows(*form),
                 (QStringList{"", "Christoph 99", "Florian Musterstadt 1/44-1",
                              "Florian Musterstadt 3/47-1", "Florian Musterstadt 3/47-1",
                              "Rotkreuz Musterstadt 83-1"}));
    }

    void awkwardFilesStillLoad()
    {
        WorkingFolder folder;
        folder.copyExamples();
        // From an older installation: Windows-1252, CR LF, and a NUL that ends the text.
        folder.write("stichworte.txt", QByteArray("Fl\xE4"
                                                  "chenbrand\r\nStra\xDF"
                                                  "e\r\nRest\0verloren\r\n",
                                                  37));
        QByteArray events;
        for (int i = 0; i < 1'000'000; ++i)
            events += "Ereignis " + QByteArray::number(i) + '\n';
        folder.write("ereignisse.txt", events);

        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 0);
        QCOMPARE(form->ui.st->entries(), (QStringList{"Flächenbrand", "Rest", "Straße"}));
        QCOMPARE(form->ui.er->count(), 1'000'000);
        QCOMPARE(form->ui.wache->table().count(), 20);
    }

    // Loading stays linear in the file: a long roster must not hang the start.
    void longStationListLoads()
    {
        WorkingFolder folder;
        folder.copyExamples();
        QByteArray vehicles;
        // Numbers run downwards, so the file is in reverse order. Captions sort as text, so
        // "Florian 10" follows "Florian 1".
        for (int i = 1'000'000; i > 0; --i)
            vehicles += "Florian " + QByteArray::number(i) + '\n';
        folder.write("fahrzeuge.txt", vehicles);
        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 0);
        const auto& station = form->ui.wache->table();
        QCOMPARE(station.count(), 1'000'000);
        QCOMPARE(station.caption(0), "Florian 1");
        QCOMPARE(station.caption(1), "Florian 10");
        QCOMPARE(station.caption(station.count() - 1), "Florian 999999");
    }

    // A file of empty lines that would fill the memory is refused like an unreadable one.
    void fileTooLargeToHoldIsRefused()
    {
        WorkingFolder folder;
        folder.copyExamples();
        // 2,000,001 line ends would give as many empty entries. The file is refused, so ereignisse
        // stays empty and the later typen step keeps the built-in entries.
        folder.write("ereignisse.txt", QByteArray(2'000'001, '\n'));
        ModalAnswerer boxes;
        form->loadMasterData();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.front().text, kMessage);
        QCOMPARE(form->ui.er->count(), 0);
        QCOMPARE(form->ui.typ->entries(), kBuiltInTypes);
    }

private:
    std::unique_ptr<testing::FormFixture> fixture;
    // Points into fixture's form and is valid only between init and cleanup.
    TForm1* form = nullptr;
};

// QTEST_MAIN rather than the GUI-less variant, because the form and its message boxes need a
// QApplication.
QTEST_MAIN(TestMasterDataForm)
#include "tst_masterdata_form.moc"
