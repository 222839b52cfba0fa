// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalAnswers.h"

#include <QDialog>
#include <QTest>

// The answers are what every GUI test leans on; a dialog taken by the wrong one shows up
// elsewhere as a dialog that closed by itself.
class TestModalAnswers : public QObject
{
    Q_OBJECT

private slots:
    // A test that keeps one alive while it sets up another: each dialog goes to the newer one,
    // however the two timers happen to fall.
    void newestAnswers()
    {
        QDialog dialog;
        int olderAnswered = 0;
        testing::ModalAnswers older;
        older.otherwise([&](QWidget* modal) {
            ++olderAnswered;
            testing::ModalAnswers::closeDialog(modal);
        });
        {
            int newerAnswered = 0;
            testing::ModalAnswers newer;
            newer.otherwise([&](QWidget* modal) {
                ++newerAnswered;
                // An answer that takes a while, as one with checks does.
                QTest::qWait(7);
                static_cast<QDialog*>(modal)->accept();
            });
            for (int i = 0; i < 30; ++i)
                QCOMPARE(dialog.exec(), int(QDialog::Accepted));
            QCOMPARE(newerAnswered, 30);
        }
        QCOMPARE(olderAnswered, 0);
        // Once the newer one is gone, the older one answers again.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(olderAnswered, 1);
    }
};

QTEST_MAIN(TestModalAnswers)
#include "tst_modalanswers.moc"
