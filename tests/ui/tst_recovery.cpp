// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeClocks.h"
#include "FileSystemFaults.h"
#include "FormFixture.h"

#include "journal/Operation.h"
#include "journal/Stamps.h"
#include "journal/VehicleBoard.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "store/RecordNames.h"
#include "ui/FindBar.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <sqlite3.h>

using testing::buttonNamed;
using testing::ModalAnswers;

namespace
{

struct Snapshot {
    QStringList header;
    std::vector<journal::Row> lv, alv, wache, einsatz;
    bool operator==(const Snapshot&) const = default;
};

std::vector<journal::Row> rows(const TListView* view)
{
    std::vector<journal::Row> list;
    for (int i = 0; i < view->table().count(); ++i)
        list.push_back(view->table().row(i));
    return list;
}

Snapshot snapshot(const TForm1& form)
{
    return {
        {form.ui.eort->text(), form.ui.st->currentText(), form.ui.dat->text(), form.ui.uhr->text()},
        rows(form.ui.lv),
        rows(form.ui.alv),
        rows(form.ui.wache),
        rows(form.ui.einsatz)};
}

// One run of the program: the window with its record in `folder`, shown from an empty working
// folder. Every box of the start is answered by `answer`, which gets the box's text and names
// the button to click, or the keys to press ("Alt+J").
class Run
{
public:
    Run(const QString& folder, std::function<QString(const QString&)> answer = {},
        const QString& archive = {})
        : recording(folder)
    {
        QVERIFY(m_cwd.isValid());
        form = std::make_unique<TForm1>();
        form->setRecording(&recording, folder);
        form->archiveInto(archive);
        ModalAnswers boxes;
        boxes.otherwise([this, answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                ModalAnswers::closeDialog(modal);
                return;
            }
            texts.append(box->text());
            rowsShown.append(form->ui.lv->table().count());
            const QString button = answer ? answer(box->text()) : QString("OK");
            if (button.startsWith("Alt+"))
                QTest::keyClick(box, Qt::Key(button.at(4).unicode()), Qt::AltModifier);
            else if (auto* b = buttonNamed(box, button))
                b->click();
            else
                box->close();
        });
        form->show();
    }

    ~Run() { form.reset(); }

    store::Recording recording;
    std::unique_ptr<TForm1> form;
    QStringList texts;
    // For each box: the radio log rows the window held meanwhile.
    QList<int> rowsShown;

private:
    testing::WorkingFolder m_cwd;
};

// A clock that stands still until a test moves it, so stamps never depend on the moment a test
// runs or on how long it takes.
const QString kQuestion =
    "Die letzte Sitzung wurde nicht ordnungsgemäß beendet. Aufzeichnung wiederherstellen?";
// Every start from an empty working folder says so first.
const QString kNoMasterData = "Fehler beim Einlesen der Daten. Standarts werden verwendet!";

// Answers the recovery question with `button` and the master data message with "OK".
std::function<QString(const QString&)> recover(const QString& button)
{
    return [button](const QString& text) { return text == kQuestion ? button : QString("OK"); };
}

// The record a run left in `folder`.
QString recordIn(const QString& folder)
{
    const QStringList records = QDir(folder).entryList({"*.sqlite"}, QDir::Files);
    return records.size() == 1 ? QDir(folder).filePath(records.first()) : QString();
}

// A last radio log row whose stored text is cut short: only reading the rows finds it.
bool damageLastRow(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const bool ok = sqlite3_exec(db,
                                 "INSERT INTO ops(tbl, kind, row, idx, text) VALUES((SELECT id "
                                 "FROM tables WHERE name = 'lv'), 9, -1, -1, char(0, 1, 0, 99) "
                                 "|| 'kurz')",
                                 nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// An operation with every kind of change, entered through the window's commands.
void operate(TForm1& form)
{
    form.ui.eort->setText("Hauptstraße 12");
    form.ui.st->setEditText("Brand 3");
    for (const char* callSign : {"Florian 1/44-1", "Florian 1/10-1", "Florian 3/83-1"})
        journal::addVehicle(form.ui.wache->table(), callSign);
    form.ui.ub->setChecked(true);
    form.ui.er->setEditText("Lage unklar {mit} \\Backslash\\ und €");
    form.ui.typ->setEditText("Spruch");
    form.ui.uber->setEditText("2m");
    form.xpButton2Click();
    form.ui.ub->setChecked(false);
    form.ui.er->setEditText("Zweite Meldung");
    form.xpButton2Click();
    form.ui.auftr->setText("Absperrung");
    form.xpButton1Click();
    form.ui.wache->selectRow(1);
    form.IndenEinsatzbernehmen1Click();
    form.ui.wache->selectRow(0);
    form.Lschen1Click();
    form.ui.alv->selectRow(0);
    form.Auftraglschen1Click();
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ui::setUpApplication(*qApp);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Stamps and report-back times never depend on the moment a test runs or its speed.
        clocks = std::make_unique<testing::FakeClocks>(14, 5, 33);
    }

    void cleanupTestCase() { clocks.reset(); }

    void restoredWithJa()
    {
        QTemporaryDir state;
        Snapshot before;
        {
            Run first(state.path());
            operate(*first.form);
            before = snapshot(*first.form);
            QVERIFY(!first.texts.contains(kQuestion));
        } // ends without the confirmed close, as a crash would
        // The next start stamps another day and hour, which the restored header must replace.
        clocks->pass(std::chrono::seconds(25 * 3600 + 61));

        Snapshot later;
        {
            Run second(state.path(), recover("&Ja"));
            QCOMPARE(second.texts.count(kQuestion), 1);
            QCOMPARE(snapshot(*second.form), before);
            QCOMPARE(before.lv.size(), std::size_t(3));
            QCOMPARE(before.header.at(0), "Hauptstraße 12");

            // The running numbers go on, and the carried-on record survives the next crash.
            second.form->ui.er->setEditText("Nach dem Neustart");
            second.form->xpButton2Click();
            QCOMPARE(second.form->ui.lv->table().caption(3), "4");
            later = snapshot(*second.form);
        }
        clocks->pass(std::chrono::seconds(3600));
        Run third(state.path(), recover("&Ja"));
        QCOMPARE(snapshot(*third.form), later);
    }

    // The question comes before the rows are read, answered with the keys of its buttons; the
    // window shows no row of the record before it is read whole, and a damage found while
    // reading sets it aside whatever the answer.
    void answeredByKey_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("damaged");
        QTest::addRow("Ja") << "Alt+J" << false;
        QTest::addRow("Nein") << "Alt+N" << false;
        QTest::addRow("Ja, the last row damaged") << "Alt+J" << true;
        QTest::addRow("Nein, the last row damaged") << "Alt+N" << true;
    }

    void answeredByKey()
    {
        QFETCH(QString, keys);
        QFETCH(bool, damaged);
        QTemporaryDir state;
        Snapshot before, empty;
        {
            Run first(state.path());
            empty = snapshot(*first.form);
            operate(*first.form);
            before = snapshot(*first.form);
        }
        const QString path = recordIn(state.path());
        QVERIFY(!path.isEmpty());
        if (damaged)
            QVERIFY(damageLastRow(path));

        Run second(state.path(), recover(keys));
        QStringList told = second.texts;
        told.removeAll(kNoMasterData);
        QCOMPARE(told.value(0), kQuestion);
        QCOMPARE(second.rowsShown.at(second.texts.indexOf(kQuestion)), 0);
        const bool ja = keys == "Alt+J";
        const QStringList protocols = QDir(state.path()).entryList({"*.rtf"}, QDir::Files);
        if (damaged) {
            QCOMPARE(told.size(), 2);
            QVERIFY2(told.last().contains(QFileInfo(path).fileName()) &&
                         told.last().contains("beiseitegelegt"),
                     qPrintable(told.last()));
            QVERIFY(QFileInfo::exists(path + ".defekt"));
            QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(protocols, QStringList());
            QCOMPARE(snapshot(*second.form).lv, empty.lv);
        } else if (ja) {
            QCOMPARE(told.size(), 1);
            QCOMPARE(snapshot(*second.form), before);
            // Found among the rows taken over, as the reading folded them.
            second.form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(second.form.get()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
            auto* bar = second.form->findChild<ui::FindBar*>();
            QVERIFY(bar && bar->isVisible());
            testing::typeText(bar->field(), "zweite");
            QCOMPARE(bar->countLabel()->text(), "1 von 1");
            QTest::keyClick(bar->field(), Qt::Key_Escape);
        } else {
            QCOMPARE(told.size(), 2);
            QCOMPARE(protocols.size(), 1);
            QVERIFY(told.last().contains(protocols.first()));
            QCOMPARE(second.form->ui.lv->table().count(), 0);
        }
        // The window takes the next entry with the number that fits what it shows.
        const int shown = second.form->ui.lv->table().count();
        second.form->ui.er->setEditText("Nach dem Neustart");
        second.form->xpButton2Click();
        QCOMPARE(second.form->ui.lv->table().caption(shown), QString::number(shown + 1));
        QVERIFY(second.recording.isActive());
    }

    // What holds nothing worth offering is deleted without a question, known from its header.
    void nothingToOfferAsksNothing_data()
    {
        QTest::addColumn<bool>("blank");
        QTest::addRow("killed while starting up") << false;
        QTest::addRow("killed before its layout was written") << true;
    }

    void nothingToOfferAsksNothing()
    {
        QFETCH(bool, blank);
        QTemporaryDir state;
        if (blank) {
            QFile file(store::recordPath(state.path(), 2, QDateTime::currentDateTimeUtc()));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            journal::Operation operation;
            store::Recording recording(state.path());
            recording.setStartingUp(true);
            recording.attach(operation);
            store::CommandScope command(recording);
            operation.setField(journal::Operation::Field::Date, "19.06.2004");
            journal::addVehicle(operation.station(), "Florian 1");
        }
        const QString path = recordIn(state.path());
        QVERIFY(!path.isEmpty());
        Run second(state.path(), recover("&Ja"));
        QCOMPARE(second.texts, QStringList{kNoMasterData});
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(QDir(state.path())
                     .entryList({"*.sqlite*"}, QDir::Files | QDir::Hidden)
                     .filter(QFileInfo(path).fileName()),
                 QStringList());
        QCOMPARE(second.form->ui.lv->table().count(), 0);
        QCOMPARE(second.form->ui.wache->table().count(), 0);
    }

    void reportIntervalSurvivesACrash()
    {
        QTemporaryDir state;
        {
            Run first(state.path());
            operate(*first.form);
            ModalAnswers answers;
            answers.push([](QWidget* prompt) {
                auto* edit = prompt->findChild<QLineEdit*>();
                edit->setText("45");
                buttonNamed(prompt, "OK")->click();
            });
            first.form->Rckmeldefrist1Click();
            QTRY_VERIFY(answers.allUsed());
            QCOMPARE(first.form->operation().reportInterval(), 45);
        }
        Run second(state.path(), recover("&Ja"));
        QCOMPARE(second.texts.count(kQuestion), 1);
        QCOMPARE(second.form->operation().reportInterval(), 45);
        // The vehicle the first run deployed, overdue only after the restored interval.
        clocks->pass(std::chrono::seconds(30 * 60));
        second.form->updateReportTimes();
        QCOMPARE(second.form->ui.einsatz->model()->index(0, 1).data().toString(), "30 min");
        QCOMPARE(second.form->ui.einsatz->model()->index(0, 0).data(Qt::BackgroundRole),
                 QVariant());
        clocks->pass(std::chrono::seconds(16 * 60));
        second.form->updateReportTimes();
        QCOMPARE(second.form->ui.einsatz->model()
                     ->index(0, 0)
                     .data(Qt::AccessibleDescriptionRole)
                     .toString(),
                 "Rückmeldung überfällig seit 1 min");
    }

    void neinWritesTheProtocolFirst()
    {
        QTemporaryDir state;
        QString startTime;
        {
            Run first(state.path());
            operate(*first.form);
            startTime = first.form->ui.uhr->text();
        }
        Run second(state.path(), recover("&Nein"));
        QCOMPARE(second.texts.count(kQuestion), 1);
        QCOMPARE(second.form->ui.lv->table().count(), 0);
        QCOMPARE(second.form->ui.eort->text(), QString());

        const QStringList protocols = QDir(state.path()).entryList({"*.rtf"}, QDir::Files);
        QCOMPARE(protocols.size(), 1);
        const QString path = QDir(state.path()).filePath(protocols.first());
        QVERIFY(second.texts.last().contains(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray rtf = file.readAll();
        QVERIFY(rtf.startsWith("{\\rtf1"));
        QVERIFY(rtf.contains("Zweite Meldung"));
        QVERIFY(rtf.contains(startTime.toLatin1()));

        // The old record is gone; this run's own is held by its running program.
        Run third(state.path(), recover("&Ja"));
        QVERIFY(!third.texts.contains(kQuestion));
    }

    void confirmedCloseLeavesNothingBehind()
    {
        QTemporaryDir state;
        {
            Run first(state.path());
            operate(*first.form);
            ModalAnswers answers;
            answers.push([](QWidget* w) { buttonNamed(w, "&Ja")->click(); });
            first.form->close();
            QVERIFY(!first.form->isVisible());
        }
        Run second(state.path(), recover("&Ja"));
        QVERIFY(!second.texts.contains(kQuestion));
        QCOMPARE(second.form->ui.lv->table().count(), 0);
    }

    // Alt+F4 and Enter: the default answer ends the operation, so its protocol is kept first.
    void confirmedCloseKeepsTheProtocol_data()
    {
        QTest::addColumn<bool>("archiveDiskFull");
        QTest::addRow("archive written") << false;
        QTest::addRow("archive on a full disk") << true;
    }

    void confirmedCloseKeepsTheProtocol()
    {
        QFETCH(bool, archiveDiskFull);
        QTemporaryDir state;
        const testing::SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString archive = disk.filePath("sprechkladde/Protokolle");
        if (archiveDiskFull)
            disk.fill();
        QStringList shown;
        {
            Run first(state.path(), {}, archive);
            operate(*first.form);
            // The question is answered with Enter; a box about the archive would follow it.
            ModalAnswers boxes;
            boxes.otherwise([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box) {
                    ModalAnswers::closeDialog(modal);
                    return;
                }
                shown.append(box->text());
                if (shown.size() == 1)
                    QTest::keyClick(box, Qt::Key_Return);
                else
                    box->close();
            });
            first.form->close();
            QVERIFY(!first.form->isVisible());
        }
        QCOMPARE(shown.value(0), "Trelvo Sprechkladde 2.0 wirklich beenden?");
        Run second(state.path(), recover("&Nein"));
        if (archiveDiskFull) {
            QCOMPARE(shown.value(1),
                     "Das Speichern des Streams ist mißlungen. Der Datenträger ist voll.");
            QCOMPARE(disk.entries(), QStringList{"sprechkladde"});
            QVERIFY(QDir(archive).isEmpty());
            // The record stayed, so the next start offers it.
            QCOMPARE(second.texts.count(kQuestion), 1);
        } else {
            QCOMPARE(shown.size(), 1);
            const QStringList protocols = QDir(archive).entryList({"Protokoll-*.rtf"});
            QCOMPARE(protocols.size(), 1);
            const QByteArray rtf = testing::fileBytes(QDir(archive).filePath(protocols.first()));
            QVERIFY(rtf.startsWith("{\\rtf1"));
            QVERIFY(rtf.contains("Zweite Meldung"));
            QVERIFY(!second.texts.contains(kQuestion));
        }
    }

    // "&Nein" on a full disk: the protocol cannot be written, so the record must stay.
    void neinOnAFullDiskKeepsTheRecord()
    {
        const testing::SmallDisk disk(16 * 1024 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString state = disk.filePath("state");
        {
            Run first(state);
            operate(*first.form);
            // A protocol larger than the room that will be left.
            for (int i = 0; i < 1500; ++i) {
                first.form->ui.er->setEditText(QString("Meldung %1: ").arg(i) +
                                               QString(200, QChar(u'ä')));
                first.form->xpButton2Click();
            }
        }
        // Room for opening the record, not for the protocol.
        disk.fill(256 * 1024);
        {
            Run second(state, recover("&Nein"));
            QVERIFY2(second.texts.count(kQuestion) == 1, qPrintable(second.texts.join('|')));
            QVERIFY(second.texts.contains(
                "Das Speichern des Streams ist mißlungen. Der Datenträger ist voll."));
            QVERIFY(QDir(state).entryList({"*.rtf"}, QDir::Files | QDir::Hidden).isEmpty());
            // This run's own record goes, so the next start meets the old one first.
            ModalAnswers answers;
            answers.push([](QWidget* w) { buttonNamed(w, "&Ja")->click(); });
            second.form->close();
        }
        QFile::remove(disk.filePath(".füllung"));
        Run third(state, recover("&Ja"));
        QCOMPARE(third.texts.count(kQuestion), 1);
        QCOMPARE(third.form->ui.lv->table().count(), 1503);
    }

    void twoProgramsKeepTheirOwn()
    {
        QTemporaryDir state;
        Run first(state.path());
        operate(*first.form);
        Run second(state.path(), recover("&Ja"));
        QVERIFY(!second.texts.contains(kQuestion));
        QCOMPARE(second.form->ui.lv->table().count(), 0);
        QCOMPARE(first.form->ui.lv->table().count(), 3);
    }

    void unusableFolderSaysSoOnce()
    {
        QTemporaryDir base;
        const QString notAFolder = base.filePath("state");
        QFile blocker(notAFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        Run run(notAFolder);
        QCOMPARE(run.texts.filter("kann nicht geschrieben werden").size(), 1);
        // The program works on as before.
        run.form->ui.er->setEditText("Trotzdem eingetragen");
        run.form->xpButton2Click();
        QCOMPARE(run.form->ui.lv->table().count(), 1);
    }

private:
    std::unique_ptr<testing::FakeClocks> clocks;
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
