// SPDX-License-Identifier: GPL-3.0-or-later
// The record fails under the running window and is put right: the operator sees it at once and
// types on undisturbed, and what the window shows is what the next start gets back.
#include "../store/Ext4Disk.h"
#include "FileSystemFaults.h"
#include "ModalAnswers.h"
#include "WorkingFolder.h"

#include "store/AbandonedRecord.h"
#include "store/Recording.h"
#include "ui/RecordWarning.h"
#include "ui/Unit1.h"

#include <memory>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

using testing::ModalAnswers;

namespace
{

// Copies every row of the view's table in order, for comparing against the rows read back after
// the window is gone.
std::vector<journal::Row> rows(const TListView* view)
{
    std::vector<journal::Row> list;
    for (int i = 0; i < view->table().count(); ++i)
        list.push_back(view->table().row(i));
    return list;
}

// A message as the operator enters it: text, Enter, type, Enter, channel, Enter.
void enterByKeys(TForm1& form, const QString& text)
{
    // Each keystroke is sent straight to its widget, so the entry does not depend on Return moving
    // the focus; each call adds one radio log row.
    form.ui.PageControl1->setCurrentWidget(form.ui.TabSheet2);
    form.ui.er->setFocus();
    QTest::keyClicks(form.ui.er, text);
    QTest::keyClick(form.ui.er, Qt::Key_Return);
    QTest::keyClicks(form.ui.typ, "Spruch");
    QTest::keyClick(form.ui.typ, Qt::Key_Return);
    QTest::keyClicks(form.ui.uber, "2m");
    QTest::keyClick(form.ui.uber, Qt::Key_Return);
}

} // namespace

class TestRecordWarning : public QObject
{
    Q_OBJECT

private slots:
    void warningWhileItFailsAllClearAfter_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addRow("a full disk, emptied again") << "full";
        QTest::addRow("the state folder deleted") << "deleted";
        QTest::addRow("ext4 gone read-only, mounted again") << "read-only";
    }

    void warningWhileItFailsAllClearAfter()
    {
        QFETCH(QString, fault);
        // The full-disk case gets a 3 MiB disk and the others get 64 MiB. The test is skipped when
        // the disk cannot be mounted.
        const testing::SmallDisk disk((fault == "full" ? 3 : 64) * 1024 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        std::unique_ptr<testing::Ext4Disk> ext4;
        if (fault == "read-only") {
            ext4 = std::make_unique<testing::Ext4Disk>();
            if (!ext4->isReady())
                QSKIP(qPrintable(ext4->whyNot()));
        }
        // The state folder lies on the ext4 disk for the read-only case and on the small disk
        // otherwise.
        const QString state = ext4 ? ext4->filePath("state") : disk.filePath("state");
        testing::WorkingFolder cwd;
        QVERIFY(cwd.isValid());
        auto recording = std::make_unique<store::Recording>(state);
        // The retry interval is set to zero before the form is attached to the recording.
        recording->setRetryInterval(0);
        auto form = std::make_unique<TForm1>();
        form->setRecording(recording.get(), state);
        QStringList boxes;
        ModalAnswers answers;
        answers.otherwise([&boxes](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                boxes << box->text();
            ModalAnswers::closeDialog(modal);
        });
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Boxes shown during start-up are counted here so that only boxes shown after start-up
        // count.
        const int startBoxes = int(boxes.size());
        auto* banner = form->findChild<ui::RecordWarning*>("recordWarning");
        QVERIFY(banner);
        // A fixed clock makes the banner's times exact: 14:05:33 while the fault lasts, 14:07:12
        // after the repair.
        banner->setClock([] { return QStringLiteral("14:05:33"); });
        QVERIFY(!banner->isVisible());

        form->ui.eort->setText("Hauptstraße 12");
        for (int i = 1; i <= 3; ++i)
            enterByKeys(*form, QString("Meldung %1").arg(i));
        QCOMPARE(form->ui.lv->table().count(), 3);

        if (fault != "deleted") {
            if (ext4)
                QVERIFY(ext4->failReadOnly());
            else
                disk.fill();
            // The first entry after the fault has to make the banner show its warning.
            enterByKeys(*form, "Meldung 4");
            QTRY_VERIFY(banner->isVisible());
            QVERIFY(banner->isWarning());
            const QString text = banner->text();
            QVERIFY2(text.contains("seit 14:05:33 unterbrochen"), qPrintable(text));
            if (ext4) {
                QVERIFY2(text.contains("schreibgeschützt: Lassen Sie ihn prüfen"),
                         qPrintable(text));
            } else {
                QVERIFY2(text.contains("voll"), qPrintable(text));
                QVERIFY2(text.contains("Schaffen Sie Platz"), qPrintable(text));
            }
            QVERIFY2(text.contains("geht verloren, was seit 14:05:33"), qPrintable(text));
            // The typing flow goes on past it: no box takes the next Enter.
            for (int i = 5; i <= 7; ++i) {
                enterByKeys(*form, QString("Meldung %1").arg(i));
                QCOMPARE(QApplication::activeModalWidget(), nullptr);
            }
            QCOMPARE(form->ui.lv->table().count(), 7);
            QVERIFY(banner->isVisible());
            QVERIFY(!banner->hasFocus());
            if (ext4)
                QVERIFY2(ext4->bringBack(), qPrintable(ext4->whyNot()));
            else
                QVERIFY(QFile::remove(disk.filePath(".füllung")));
        } else {
            // In the deleted case the folder goes without any typing in between, so the banner is
            // checked only after the next entry.
            QVERIFY(QDir(state).removeRecursively());
        }
        banner->setClock([] { return QStringLiteral("14:07:12"); });
        enterByKeys(*form, "Nach der Reparatur");
        // After the repair the banner stays visible but is no longer a warning; its text names the
        // time it was interrupted, or says that the folder vanished.
        QTRY_VERIFY(!banner->isWarning() && banner->isVisible());
        const QString allClear = banner->text();
        QVERIFY2(allClear.contains("seit 14:07:12 wieder vollständig"), qPrintable(allClear));
        if (fault != "deleted")
            QVERIFY2(allClear.contains("seit 14:05:33 unterbrochen: Die Aufzeichnung"),
                     qPrintable(allClear));
        else
            QVERIFY2(allClear.contains("eben unterbrochen: Der Ordner") &&
                         allClear.contains("nicht mehr da"),
                     qPrintable(allClear));
        QCOMPARE(boxes.size(), startBoxes);

        // What the window shows is what the next start gets back.
        const auto lv = rows(form->ui.lv);
        const QString location = form->ui.eort->text();
        form.reset();
        recording.reset();
        auto records = store::AbandonedRecord::claimAll(state);
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records.front().rows("lv"), lv);
        QCOMPARE(records.front().operation().location(), location);
    }
};

QTEST_MAIN(TestRecordWarning)
#include "tst_recordwarning.moc"
