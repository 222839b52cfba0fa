// SPDX-License-Identifier: GPL-3.0-or-later
// Which radio log rows later rows correct, read from the rows alone, and how the radio log shows
// it to a view.

#include "journal/Columns.h"
#include "journal/Corrections.h"
#include "journal/RadioLog.h"
#include "journal/RadioLogTable.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using journal::RadioLogTable;

namespace
{

const QStringList kColumns{"Lfd. Nr.", "Uhrzeit", "Typ", "Über", "Text"};

void add(journal::JournalTable& log, const QString& type, const QString& text)
{
    journal::appendRadioLogRow(log, "10:00:00", type, "-", text);
}

bool struck(const RadioLogTable& log, int row, int column)
{
    const QVariant font = log.index(row, column).data(Qt::FontRole);
    return font.isValid() && qvariant_cast<QFont>(font).strikeOut();
}

QString description(const RadioLogTable& log, int row)
{
    return log.index(row, 0).data(Qt::AccessibleDescriptionRole).toString();
}

// Row by row, the correction in force for it, found the slow way: the last row that names it,
// and for a correction also the last one of the row it names, where that came later.
QList<int> lastCorrections(const journal::JournalTable& log)
{
    static const QRegularExpression pattern(
        QStringLiteral("^Berichtigung zu Nr\\. ([1-9][0-9]*): "));
    QList<int> names(log.count(), -1);
    QList<int> last(log.count(), -1);
    for (int row = 0; row < log.count(); ++row) {
        const auto match = pattern.match(journal::cell(log, row, journal::RadioLogColumn::Text));
        const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
        if (journal::cell(log, row, journal::RadioLogColumn::Type) == "Berichtigung" &&
            number >= 1 && number <= row) {
            names[row] = number - 1;
            last[number - 1] = row;
        }
    }
    QList<int> by = last;
    for (int row = 0; row < log.count(); ++row) {
        if (names[row] >= 0 && last[names[row]] > row)
            by[row] = std::max(by[row], last[names[row]]);
    }
    return by;
}

QList<int> correctedBy(const journal::Corrections& corrections, int rows)
{
    QList<int> by;
    for (int row = 0; row < rows; ++row)
        by.append(corrections.correctedBy(row));
    return by;
}

} // namespace

class TestCorrections : public QObject
{
    Q_OBJECT

private slots:
    void recognised_data();
    void recognised();
    void followsTheLog();
    void readAnewAsTheRecordGivesIt();
    void rowsTakenFromTheEnd();
};

void TestCorrections::recognised_data()
{
    // Appended as row 4, after three messages.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("corrected");
    const QString ours = QStringLiteral("Berichtigung");
    QTest::addRow("correction") << ours << "Berichtigung zu Nr. 2: RTW 4" << 2;
    QTest::addRow("of the row before") << ours << "Berichtigung zu Nr. 3: RTW 4" << 3;
    QTest::addRow("to nothing") << ours << "Berichtigung zu Nr. 1: " << 1;
    QTest::addRow("colon in the text") << ours << "Berichtigung zu Nr. 1: 12: 30 Uhr" << 1;
    QTest::addRow("other type") << "Spruch"
                                << "Berichtigung zu Nr. 2: RTW 4" << 0;
    QTest::addRow("type in small letters") << "berichtigung"
                                           << "Berichtigung zu Nr. 2: x" << 0;
    QTest::addRow("type with a blank") << "Berichtigung "
                                       << "Berichtigung zu Nr. 2: x" << 0;
    QTest::addRow("number 0") << ours << "Berichtigung zu Nr. 0: x" << 0;
    QTest::addRow("leading zero") << ours << "Berichtigung zu Nr. 02: x" << 0;
    QTest::addRow("sign") << ours << "Berichtigung zu Nr. +2: x" << 0;
    QTest::addRow("itself") << ours << "Berichtigung zu Nr. 4: x" << 0;
    QTest::addRow("a later row") << ours << "Berichtigung zu Nr. 5: x" << 0;
    QTest::addRow("beyond int") << ours << "Berichtigung zu Nr. 4294967298: x" << 0;
    QTest::addRow("no number") << ours << "Berichtigung zu Nr. : x" << 0;
    QTest::addRow("a word") << ours << "Berichtigung zu Nr. zwei: x" << 0;
    QTest::addRow("no blank after the colon") << ours << "Berichtigung zu Nr. 2:x" << 0;
    QTest::addRow("no colon") << ours << "Berichtigung zu Nr. 2" << 0;
    QTest::addRow("not at the start") << ours << " Berichtigung zu Nr. 2: x" << 0;
}

void TestCorrections::recognised()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, corrected);
    RadioLogTable log;
    log.setColumns(kColumns);
    for (const char* message : {"RTW 3 an Einsatzstelle", "Lage unklar", "Nachforderung"})
        add(log, "Spruch", message);
    add(log, type, text);
    const journal::Corrections& corrections = log.corrections();
    QCOMPARE(corrections.corrects(3), corrected - 1);
    for (int row = 0; row < log.count(); ++row) {
        const bool expected = row == corrected - 1;
        QCOMPARE(corrections.isCorrected(row), expected);
        QCOMPARE(struck(log, row, int(journal::RadioLogColumn::Text)), expected);
        QCOMPARE(description(log, row),
                 expected ? QStringLiteral("Berichtigt durch Nr. 4") : QString());
    }
}

// Each row is read as it comes, and a view is told of the row it strikes out.
void TestCorrections::followsTheLog()
{
    RadioLogTable log;
    log.setColumns(kColumns);
    QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&log, &QAbstractItemModel::dataChanged);
    add(log, "Spruch", "RTW 3 an Einsatzstelle");
    add(log, "Spruch", "Lage unklar");
    QCOMPARE(changed.count(), 0);

    add(log, "Berichtigung", "Berichtigung zu Nr. 1: RTW 4 an Einsatzstelle");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), log.index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), log.index(0, 4));
    QCOMPARE(changed[0][2].value<QList<int>>(),
             (QList<int>{Qt::FontRole, Qt::AccessibleDescriptionRole}));
    for (int column = 0; column < kColumns.size(); ++column) {
        QVERIFY(struck(log, 0, column));
        QVERIFY(!struck(log, 1, column) && !struck(log, 2, column));
    }
    // Legible as it was.
    QCOMPARE(log.index(0, 4).data().toString(), QStringLiteral("RTW 3 an Einsatzstelle"));
    QCOMPARE(description(log, 0), QStringLiteral("Berichtigt durch Nr. 3"));

    // Corrected again: the last correction is the one in force, and the one before it is
    // corrected by it too.
    add(log, "Berichtigung", "Berichtigung zu Nr. 1: RTW 5 an Einsatzstelle");
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed[1][0].toModelIndex(), log.index(0, 0));
    QCOMPARE(changed[2][0].toModelIndex(), log.index(2, 0));
    QCOMPARE(description(log, 0), QStringLiteral("Berichtigt durch Nr. 4"));
    QCOMPARE(description(log, 2), QStringLiteral("Berichtigt durch Nr. 4"));
    QVERIFY(struck(log, 2, 4) && !struck(log, 3, 4));

    // A row built a field at a time counts once its text is there.
    const int row = log.append();
    log.setCaption(row, "5");
    for (const char* field : {"10:05:00", "Berichtigung", "-"})
        log.addSubItem(row, field);
    QVERIFY(!log.corrections().isCorrected(1));
    log.addSubItem(row, "Berichtigung zu Nr. 2: Lage unter Kontrolle");
    QCOMPARE(log.corrections().correctedBy(1), 4);
    QCOMPARE(description(log, 1), QStringLiteral("Berichtigt durch Nr. 5"));
    // A text set anew is read anew: the row it no longer corrects goes back to its last one,
    // which is in force again.
    log.setSubItem(3, 3, "Lage unter Kontrolle");
    QCOMPARE(log.corrections().correctedBy(0), 2);
    QCOMPARE(description(log, 0), QStringLiteral("Berichtigt durch Nr. 3"));
    QVERIFY(!struck(log, 2, 4));

    log.clear();
    QVERIFY(!log.corrections().isCorrected(0));
    add(log, "Spruch", "Neu");
    QVERIFY(!struck(log, 0, 0));
}

// A recovered or rebuilt log arrives whole: read anew, it gives what reading row by row gave.
void TestCorrections::readAnewAsTheRecordGivesIt()
{
    RadioLogTable byRow;
    journal::JournalTable record;
    for (int i = 0; i < 2000; ++i) {
        QString type = QStringLiteral("Spruch");
        QString text = QStringLiteral("Meldung %1").arg(i);
        if (i % 5 == 3) {
            type = QStringLiteral("Berichtigung");
            // Now and then one that names itself or no row at all.
            text = QStringLiteral("Berichtigung zu Nr. %1: Meldung").arg((i * 7919) % (i + 2));
        }
        add(byRow, type, text);
        add(record, type, text);
    }
    const QList<int> expected = lastCorrections(record);
    QVERIFY(std::count_if(expected.begin(), expected.end(), [](int by) { return by >= 0; }) > 100);
    QCOMPARE(correctedBy(byRow.corrections(), byRow.count()), expected);

    RadioLogTable recovered;
    recovered.takeRowsFrom(record);
    QCOMPARE(correctedBy(recovered.corrections(), recovered.count()), expected);
}

// A shared seat takes its newest rows back and gives them again: what the rows left correct is
// what reading them anew gives, the rows whose correction went are repainted, and a row is
// struck again when its correction comes back.
void TestCorrections::rowsTakenFromTheEnd()
{
    RadioLogTable log;
    log.setColumns(kColumns);
    QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Every fourth row corrects one of the first 60, most of them more than once.
    for (int i = 0; i < 300; ++i) {
        if (i % 4 == 3)
            add(log, "Berichtigung",
                QStringLiteral("Berichtigung zu Nr. %1: Meldung").arg((i / 4) % 60 + 1));
        else
            add(log, "Spruch", QStringLiteral("Meldung %1").arg(i));
    }
    QSignalSpy changed(&log, &QAbstractItemModel::dataChanged);
    while (log.count() > 40) {
        const int gone = log.count() - 1;
        const int target = log.corrections().corrects(gone);
        const qsizetype told = changed.count();
        log.remove(gone);
        QCOMPARE(correctedBy(log.corrections(), log.count()), lastCorrections(log));
        QCOMPARE(log.corrections().corrects(gone), -1);
        // The row it corrected is drawn anew, struck by an earlier correction or not at all,
        // and so is each correction of it that is left, now in force or corrected by another.
        if (target >= 0 && target < log.count()) {
            QList<int> redrawn;
            for (qsizetype i = told; i < changed.count(); ++i)
                redrawn.append(changed[i][0].toModelIndex().row());
            QList<int> expected{target};
            for (int row = 0; row < log.count(); ++row)
                if (log.corrections().corrects(row) == target)
                    expected.append(row);
            std::sort(redrawn.begin(), redrawn.end());
            std::sort(expected.begin(), expected.end());
            QCOMPARE(redrawn, expected);
        }
    }
    // Number 21 is corrected by no row left; taken back and given again, so is its strike.
    add(log, "Berichtigung", "Berichtigung zu Nr. 21: wieder");
    QCOMPARE(log.corrections().correctedBy(20), 40);
    log.remove(40);
    QVERIFY(!struck(log, 20, 0));
    add(log, "Berichtigung", "Berichtigung zu Nr. 21: wieder");
    QVERIFY(struck(log, 20, 0));
    QCOMPARE(correctedBy(log.corrections(), log.count()), lastCorrections(log));
}

QTEST_GUILESS_MAIN(TestCorrections)
#include "tst_corrections.moc"
