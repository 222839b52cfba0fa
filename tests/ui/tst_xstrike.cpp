// SPDX-License-Identifier: GPL-3.0-or-later
// A corrected row as the X server shows it, at the scale factor the session runs with
// (QT_SCALE_FACTOR): the strike line runs through the row it corrects, and through no other.
#include "FormFixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QScreen>

using testing::FormFixture;
using testing::ModalAnswers;

namespace
{

const QString kMessage = QStringLiteral("RTW 3 an Einsatzstelle");

void enterMessage(TForm1& form, const QString& text)
{
    testing::enterMessage(form, text, "Spruch", "2m");
}

// The pixel rows of `band` (device pixels) in which the dark pixels between `left` and `right`
// cover nearly all of it: a line drawn across, as no run of letters is.
QList<int> linesAcross(const QImage& image, const QRect& band, int left, int right)
{
    QList<int> lines;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        int dark = 0;
        for (int x = left; x < right; ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        if (dark >= (right - left) * 9 / 10)
            lines.append(y);
    }
    return lines;
}

} // namespace

class TestXStrike : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X session of tests/support/x-session.sh");
        ui::setUpApplication(*qApp);
    }

    void strikeLineThroughTheCorrectedRow_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addRow("maximised") << true;
        QTest::addRow("restored") << false;
    }

    // Two rows of the same text, the first corrected by real keys: in the screen's pixels the
    // first has a line across its text in the middle of its band, the second has none.
    void strikeLineThroughTheCorrectedRow()
    {
        QFETCH(bool, maximised);
        FormFixture fixture;
        TForm1& form = *fixture.form;
        if (!maximised) {
            form.showNormal();
            QTRY_VERIFY(!form.isMaximized());
        }
        enterMessage(form, kMessage);
        enterMessage(form, kMessage);
        TListView* lv = form.ui.lv;
        QCOMPARE(lv->table().count(), 2);

        lv->setFocus();
        QTest::keyClick(lv, Qt::Key_Home);
        ModalAnswers answers;
        answers.push([](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>();
            QVERIFY(edit);
            testing::typeText(edit, "RTW 4 an Einsatzstelle");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::keyClick(lv, Qt::Key_Menu);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY2(menu, "no popup menu opened");
        QTest::keyClick(menu, 'b');
        QTRY_VERIFY(answers.allUsed());
        QCOMPARE(lv->table().count(), 3);
        QVERIFY(form.operation().corrections().isCorrected(0));

        // Unselected, in the colours of a plain row.
        lv->clearSelection();
        form.ui.er->setFocus();
        QTRY_VERIFY(!lv->hasFocus());
        QTest::qWait(0);
        QScreen* screen = form.screen();
        QImage shot;
        // What the X server holds once the window has drawn itself.
        QTRY_VERIFY(
            (shot = screen->grabWindow(form.winId()).toImage(), shot.width() >= form.width()));
        const qreal ratio = qreal(shot.width()) / form.width();
        QCOMPARE(ratio, form.devicePixelRatioF());

        const auto band = [&](int row) {
            const QRect rect = lv->rowRect(row);
            const QPoint topLeft = lv->viewport()->mapTo(&form, rect.topLeft());
            return QRect(qRound(topLeft.x() * ratio), qRound(topLeft.y() * ratio),
                         qRound(rect.width() * ratio), qRound(rect.height() * ratio));
        };
        // Where the text of a cell is drawn, in device pixels, and how wide it is.
        const auto textSpan = [&](int row, int column, const QString& text) {
            const QRect cell = lv->visualRect(lv->table().index(row, column));
            const int margin =
                lv->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lv) + 1;
            const int left = lv->viewport()->mapTo(&form, cell.topLeft()).x() + margin;
            const int width = std::min(QFontMetrics(lv->font()).horizontalAdvance(text),
                                       cell.width() - 2 * margin);
            return std::pair{qRound(left * ratio) + 1, qRound((left + width) * ratio) - 1};
        };
        for (const auto& [column, text] :
             {std::pair{4, kMessage}, std::pair{2, QStringLiteral("Spruch")}}) {
            const QString where = QStringLiteral("column %1 at %2x").arg(column).arg(ratio);
            const auto [left, right] = textSpan(0, column, text);
            QVERIFY2(right - left > 10, qPrintable(where));
            const QRect corrected = band(0);
            const QList<int> through = linesAcross(shot, corrected, left, right);
            QVERIFY2(!through.isEmpty(), qPrintable(where));
            // In the middle half of its row, where the letters are.
            for (int y : through) {
                QVERIFY2(y > corrected.top() + corrected.height() / 4, qPrintable(where));
                QVERIFY2(y < corrected.bottom() - corrected.height() / 4, qPrintable(where));
            }
            QVERIFY2(linesAcross(shot, band(1), left, right).isEmpty(), qPrintable(where));
        }
    }
};

QTEST_MAIN(TestXStrike)
#include "tst_xstrike.moc"
