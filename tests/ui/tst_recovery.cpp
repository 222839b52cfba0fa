#include "FormFixture.h"

#include "journal/VehicleBoard.h"
#include "store/Recording.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>

using testing::buttonNamed;
using testing::whenModal;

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
// folder. Every box of the start is answered by `answer`, which gets the box's text.
class Run
{
public:
    Run(const QString& folder, std::function<QString(const QString&)> answer = {})
        : recording(folder)
    {
        QDir::setCurrent(m_cwd.path());
        form = std::make_unique<TForm1>();
        form->setRecording(&recording, folder);
        auto shown = std::make_shared<bool>(false);
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, shown, answer, weak = std::weak_ptr(step)] {
            if (*shown)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                const QString button = answer ? answer(box->text()) : QString("OK");
                if (auto* b = buttonNamed(box, button))
                    b->click();
                else
                    box->close();
            }
            if (auto next = weak.lock())
                QTimer::singleShot(5, [next] { (*next)(); });
        };
        QTimer::singleShot(0, [step] { (*step)(); });
        form->show();
        *shown = true;
    }

    ~Run() { form.reset(); }

    store::Recording recording;
    std::unique_ptr<TForm1> form;
    QStringList texts;

private:
    QTemporaryDir m_cwd;
};

const QString kQuestion =
    "Die letzte Sitzung wurde nicht ordnungsgemäß beendet. Aufzeichnung wiederherstellen?";

// Answers the recovery question with `button` and the master data message with "OK".
std::function<QString(const QString&)> recover(const QString& button)
{
    return [button](const QString& text) { return text == kQuestion ? button : QString("OK"); };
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
    }

    void restoredWithJa()
    {
        QTemporaryDir state;
        Snapshot before;
        {
            Run first(state.path());
            operate(*first.form);
            before = snapshot(*first.form);
            QVERIFY(!first.texts.contains(kQuestion));
        }                   // ends without the confirmed close, as a crash would
        QTest::qWait(1100); // a later start stamp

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
        Run third(state.path(), recover("&Ja"));
        QCOMPARE(snapshot(*third.form), later);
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
            whenModal([](QWidget* w) { buttonNamed(w, "&Ja")->click(); });
            first.form->close();
            QVERIFY(!first.form->isVisible());
        }
        Run second(state.path(), recover("&Ja"));
        QVERIFY(!second.texts.contains(kQuestion));
        QCOMPARE(second.form->ui.lv->table().count(), 0);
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
        QCOMPARE(run.texts.filter("ausgeschaltet").size(), 1);
        // The program works on as before.
        run.form->ui.er->setEditText("Trotzdem eingetragen");
        run.form->xpButton2Click();
        QCOMPARE(run.form->ui.lv->table().count(), 1);
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
