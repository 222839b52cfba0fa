// SPDX-License-Identifier: GPL-3.0-or-later
#include "Captions.h"
#include "journal/Collation.h"
#include "journal/JournalTable.h"

#include <numeric>
#include <QAbstractItemModelTester>
#include <QCollator>
#include <QSignalSpy>
#include <QTest>

using journal::JournalTable;

using testing::captions;

namespace
{

// Runs a script of table operations: "+" appends, "3=Text" sets the caption of row 3,
// "-2" deletes row 2.
void run(JournalTable& table, const QStringList& script)
{
    // Steps run in order, and each row number means the row at that index as the table stands
    // after the earlier steps. In a sorted table rows move, so the same number can name another
    // row later. For example, in "+, 0=Mike, +, +, 2=Zulu" the table reads "", Mike, Zulu
    // afterwards, so a following "0=Alpha" captions the row that was still unset.
    for (const QString& step : script) {
        if (step == "+")
            table.append();
        else if (step.startsWith('-'))
            table.remove(step.mid(1).toInt());
        else {
            // Only the first '=' splits the step: the row number is what comes before it and the
            // caption is all that follows, so "2=" sets an empty caption rather than being
            // skipped.
            const auto at = step.indexOf('=');
            // A row number that names no row is not checked here; the table's setCaption throws
            // std::out_of_range for it, as subItems shows for -1.
            table.setCaption(step.left(at).toInt(), step.mid(at + 1));
        }
    }
}

} // namespace

// Checks where JournalTable puts its rows, sorted or in append order. Also checks that its signals
// are enough to replay it, how sub-items map to columns, and that bulk sorting matches QCollator.
// The last part covers whole rows and their packed text form, including packed texts that must be
// refused.
class TestJournalTable : public QObject
{
    Q_OBJECT

private slots:
    // The QCollator in longListSortsAsAShortOneDoes is built without a locale, so it collates by
    // the default locale. Fixing that locale to German here keeps the expected orders, such as the
    // umlaut case, the same on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Each row gives whether the table is sorted, a script for run(), and the captions expected
    // from top to bottom afterwards.
    void rowSemantics_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("unsorted keeps append order")
            << false << QStringList{"+", "0=Zulu", "+", "1=Alpha", "+", "2=Mike"}
            << QStringList{"Zulu", "Alpha", "Mike"};
        QTest::newRow("sorted sorts on caption")
            << true << QStringList{"+", "0=Zulu", "+", "1=Alpha", "+", "2=Mike"}
            << QStringList{"Alpha", "Mike", "Zulu"};
        // The last "+" leaves its row at index 2, even though an empty caption would sort first;
        // it only moves once setCaption is called on it.
        QTest::newRow("appended row waits at the end until its caption is set")
            << true << QStringList{"+", "0=Mike", "+", "1=Alpha", "+"}
            << QStringList{"Alpha", "Mike", ""};
        // Setting the empty caption explicitly is what sorts the row to the front, unlike a row
        // that was merely appended.
        QTest::newRow("empty caption sorts first")
            << true << QStringList{"+", "0=Alpha", "+", "1=Bravo", "+", "2="}
            << QStringList{"", "Alpha", "Bravo"};
        QTest::newRow("waiting row sorted along, then captioned")
            << true << QStringList{"+", "0=Mike", "+", "+", "2=Zulu", "0=Alpha"}
            << QStringList{"Alpha", "Mike", "Zulu"};
        // Setting row 2 to Zulu sorts the whole table, so the still unset row at index 1 moves to
        // the front: the result is "", Mike, Zulu.
        QTest::newRow("two unset rows: setting one sorts the other first")
            << true << QStringList{"+", "0=Mike", "+", "+", "2=Zulu"}
            << QStringList{"", "Mike", "Zulu"};
        QTest::newRow("duplicates stay separate rows")
            << true << QStringList{"+", "0=Florian 1", "+", "1=Florian 1", "+", "2=Alpha"}
            << QStringList{"Alpha", "Florian 1", "Florian 1"};
        QTest::newRow("renaming moves a row forward")
            << true << QStringList{"+", "0=Alpha", "+", "1=Bravo", "+", "2=Charlie", "0=Delta"}
            << QStringList{"Bravo", "Charlie", "Delta"};
        QTest::newRow("renaming moves a row back")
            << true << QStringList{"+", "0=Alpha", "+", "1=Bravo", "+", "2=Charlie", "2=Able"}
            << QStringList{"Able", "Alpha", "Bravo"};
        QTest::newRow("delete keeps the others in order")
            << true << QStringList{"+", "0=Charlie", "+", "1=Alpha", "+", "2=Bravo", "-1"}
            << QStringList{"Alpha", "Charlie"};
        // After "-1" the rows are 1 and 3, the next "+" lands at index 2, and "2=4" captions that
        // new row.
        QTest::newRow("unsorted delete in the middle")
            << false << QStringList{"+", "0=1", "+", "1=2", "+", "2=3", "-1", "+", "2=4"}
            << QStringList{"1", "3", "4"};
        // In code unit order Ä (U+00C4) would come after every ASCII letter and lower case b after
        // Z. The collation instead puts Äskulap with A and beta before Zeta.
        QTest::newRow("case and umlauts collate, not byte order")
            << true << QStringList{"+", "0=Zeta", "+", "1=Äskulap", "+", "2=beta"}
            << QStringList{"Äskulap", "beta", "Zeta"};
    }

    // Each script is run twice: once to check the final captions, and once on a second table whose
    // signals are fed into a third, empty table.
    void rowSemantics()
    {
        QFETCH(bool, sorted);
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);

        JournalTable table;
        table.setColumns({"Rufname"});
        table.setSorted(sorted);
        // The tester checks the model's consistency after every change and reports any breach as a
        // QtTest failure.
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        run(table, script);
        QCOMPARE(captions(table), expected);

        // Whatever the order of operations, replaying the recorded ones gives the same table.
        JournalTable replayed;
        // replayed must share the sorted flag with again, because the row numbers carried by the
        // signals are only meaningful in a table ordered the same way.
        replayed.setSorted(sorted);
        JournalTable again;
        again.setSorted(sorted);
        // The lambdas run the same operations in the order the signals arrive, so replayed only
        // matches if every change of again is signalled with the row it happened at.
        connect(&again, &JournalTable::appended, &replayed, [&] { replayed.append(); });
        connect(&again, &JournalTable::captionSet, &replayed,
                [&](int row, const QString& c) { replayed.setCaption(row, c); });
        connect(&again, &JournalTable::removed, &replayed, [&](int row) { replayed.remove(row); });
        run(again, script);
        QCOMPARE(captions(replayed), expected);
    }

    // setCaption returns the row's index after sorting. Charlie lands between Bravo and Delta at
    // 1, Alpha moves to the front at 0, and Echo follows all four others at 4.
    void setCaptionReturnsWhereTheRowLanded()
    {
        JournalTable table;
        table.setSorted(true);
        table.setCaption(table.append(), "Bravo");
        table.setCaption(table.append(), "Delta");
        QCOMPARE(table.setCaption(table.append(), "Charlie"), 1);
        QCOMPARE(table.setCaption(table.append(), "Alpha"), 0);
        QCOMPARE(table.setCaption(table.append(), "Echo"), 4);
    }

    // The caption is column 0 and sub-item k appears in column k+1. This is why the change to
    // sub-item 0 is reported for column 1, and sub-item 1 is read from column 2.
    void subItems()
    {
        JournalTable table;
        table.setColumns({"Uhrzeit", "Priorität", "Text"});
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int row = table.append();
        table.setCaption(row, "14:05:33");
        // A row of a caption alone has nothing in its other columns.
        QCOMPARE(table.subItemCount(row), 0);
        QCOMPARE(table.data(table.index(row, 1)).toString(), QString());
        QCOMPARE(table.subItem(row, 0), QString());
        table.addSubItem(row, "Hoch");
        // The leading and trailing blanks must come back unchanged from both subItem and data.
        table.addSubItem(row, " Text mit Blanks ");
        QCOMPARE(table.subItem(row, 0), "Hoch");
        QCOMPARE(table.subItem(row, 1), " Text mit Blanks ");
        QCOMPARE(table.data(table.index(row, 2)).toString(), " Text mit Blanks ");
        QCOMPARE(table.headerData(1, Qt::Horizontal).toString(), "Priorität");

        // The spy is connected only now, so the count covers just the one setSubItem call below.
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        table.setSubItem(row, 0, QString());
        QCOMPARE(table.subItem(row, 0), QString());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().column(), 1);

        // A sub-item beyond the last reads as empty; writing one is an error.
        QCOMPARE(table.subItem(row, 5), QString());
        // The row has two sub-items, so index 2 does not exist. Writing past the end throws,
        // unlike reading it. remove(1) also throws because only row 0 exists, and so does a
        // negative row for setCaption.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.setSubItem(row, 2, "x"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.remove(1));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, table.setCaption(-1, "x"));
    }

    void textsAreStoredExactly()
    {
        JournalTable table;
        table.setColumns({"Text"});
        // 100000 copies of a non-ASCII character check that a long caption is neither cut nor
        // re-encoded.
        const QString long_(100000, QChar(u'ß'));
        const int row = table.append();
        table.setCaption(row, long_);
        QCOMPARE(table.caption(row), long_);
    }

    // A long list is sorted in two halves at once and merged: the order is the one a stable sort
    // by the collation gives, twins and empty captions included, in either half.
    void longListSortsAsAShortOneDoes()
    {
        QStringList captions;
        // A soft hyphen is ignored by the collation: twins that can be told apart.
        const QStringList stems{"Florian Überau", "florian Zell",
                                "Äskulap",        "",
                                "Rotkreuz",       QStringLiteral("Flo\u00adrian Überau")};
        // Six stems rotate. A suffix of i*7919 % 613 (0 to 612) makes many equal captions: i = 1
        // gives "florian Zell 563". The empty stem gets no suffix, so every sixth caption stays
        // empty.
        for (int i = 0; i < 60000; ++i) {
            const QString& stem = stems.at(i % stems.size());
            captions.append(stem.isEmpty() ? stem
                                           : QStringLiteral("%1 %2").arg(stem).arg(i * 7919 % 613));
        }
        JournalTable table;
        table.setSorted(true);
        // appendCaptions takes all 60000 captions in one call; that bulk path is the one this test
        // checks against a plain stable sort.
        table.appendCaptions(captions);

        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        std::vector<int> expected(static_cast<std::size_t>(captions.size()));
        std::iota(expected.begin(), expected.end(), 0);
        // Empty captions go before every non-empty one. Two empties compare as not less either
        // way, so the stable sort keeps them in input order. Everything else is ordered
        // case-sensitively by the default-locale collator.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            const QString &x = captions.at(a), &y = captions.at(b);
            if (x.isEmpty() || y.isEmpty())
                return x.isEmpty() && !y.isEmpty();
            return collator.compare(x, y) < 0;
        });
        QCOMPARE(table.count(), captions.size());
        for (int row = 0; row < table.count(); ++row) {
            // On failure the message names the first row whose caption differs from the expected
            // order.
            if (table.caption(row) != captions.at(expected[static_cast<std::size_t>(row)]))
                QFAIL(qPrintable(QStringLiteral("row %1: %2").arg(row).arg(table.caption(row))));
        }
    }

    // The bulk order is exactly a stable sort by QCollator::compare, which single rows are placed
    // by: in collations that differ on umlauts, case and digits, with texts that differ only far
    // in, only in case, only by an ignorable character, only in how their accents are encoded
    // (composed, decomposed, marks in another order), or not at all; short and long lists.
    void collatedOrderIsTheCollatorsOrder_data()
    {
        // Three locales, each with case respected or ignored, run on 300 texts, plus two de_DE
        // runs on 52000 texts.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<int>("count");
        for (const char* locale : {"de_DE", "sv_SE", "C"}) {
            for (const bool caseSensitive : {true, false})
                QTest::addRow("%s, %s", locale, caseSensitive ? "case-sensitive" : "ignoring case")
                    << QString::fromLatin1(locale) << caseSensitive << 300;
        }
        QTest::addRow("de_DE, case-sensitive, long") << "de_DE" << true << 52000;
        QTest::addRow("de_DE, ignoring case, long") << "de_DE" << false << 52000;
    }

    void collatedOrderIsTheCollatorsOrder()
    {
        QFETCH(QString, locale);
        QFETCH(bool, caseSensitive);
        QFETCH(int, count);
        const QString prefix = QStringLiteral("Florian Musterstadt Löschzug Nord ");
        const QStringList stems{"Äpfel",
                                "apfel",
                                "Apfel",
                                "Zebra",
                                "zebra",
                                "Öl",
                                "Ol",
                                "Straße",
                                "Strasse",
                                "STRASSE",
                                "1/46-1",
                                "1/46-10",
                                "1/46-2",
                                "Flo\u00adrian",
                                "\u00ad",
                                "",
                                " ",
                                "a b",
                                "ab",
                                "a-b",
                                "10",
                                "9",
                                "é",
                                "e",
                                "E",
                                "ê",
                                "e\u0302",
                                "A\u0308pfel",
                                "\u1ec7",
                                "e\u0323\u0302",
                                "e\u0302\u0323",
                                "Ärzte",
                                "Arzt",
                                "Æon",
                                "åsa",
                                "z",
                                "Ω",
                                "中",
                                "😀",
                                prefix + "1",
                                prefix + "1/4",
                                prefix + "ä",
                                prefix + "A",
                                prefix + "a",
                                prefix + prefix + "x",
                                prefix + prefix + "X",
                                prefix.repeated(8)};
        QStringList texts;
        for (int i = 0; i < count; ++i) {
            const QString& stem = stems.at(i % stems.size());
            // Every stem alone, then with a suffix that brings twins and near twins.
            texts.append(i < stems.size() ? stem : stem + QString::number(i * 7919 % 97));
        }
        QCollator collator{QLocale(locale)};
        collator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        std::vector<int> expected(static_cast<std::size_t>(count));
        std::iota(expected.begin(), expected.end(), 0);
        // Unlike the table test above, empty texts get no special place here: the expected order
        // is purely a stable sort by collator.compare.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return collator.compare(texts.at(a), texts.at(b)) < 0;
        });
        // collatedOrder gets the text of index i through the lambda and returns the indices in
        // collated order. These must equal the stable sort's indices one for one, so equal texts
        // keep their input order.
        const std::vector<int> order =
            journal::collatedOrder(collator, count, [&texts](int i) { return texts.at(i); });
        QCOMPARE(order.size(), expected.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] != expected[i]) {
                // The message shows the place, the text found there with its index, and the text
                // and index expected.
                QFAIL(qPrintable(QStringLiteral("place %1: \"%2\" (%3) where \"%4\" (%5) belongs")
                                     .arg(i)
                                     .arg(texts.at(order[i]))
                                     .arg(order[i])
                                     .arg(texts.at(expected[i]))
                                     .arg(expected[i])));
            }
        }
    }

    // A whole row in one go tells listeners what the steps would, and its packed text brings
    // it back exactly, in a table that is sorted or not; a bare row stays bare.
    void wholeRowsAsTheStepsWouldMakeThem_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addRow("unsorted") << false;
        QTest::addRow("sorted") << true;
    }

    void wholeRowsAsTheStepsWouldMakeThem()
    {
        QFETCH(bool, sorted);
        using Signals = QList<QStringList>;
        // Each signal is recorded as a list of strings, so the two tables' signal sequences can be
        // compared whole. captionSet is taken here with its third argument, the previous caption.
        const auto listen = [](JournalTable& table, Signals& heard) {
            QObject::connect(&table, &JournalTable::appended, [&] { heard.append({"+"}); });
            QObject::connect(&table, &JournalTable::captionSet,
                             [&](int row, const QString& c, const QString& previous) {
                                 heard.append({QString::number(row), "=", c, previous});
                             });
            QObject::connect(&table, &JournalTable::subItemAdded, [&](int row, const QString& t) {
                heard.append({QString::number(row), "+", t});
            });
        };
        // The sub-items include an empty one, a colon, and a trailing NUL character, all of which
        // must survive packing and unpacking exactly.
        const QStringList subItems{"14:00:00", "", QStringLiteral("Länge 5:x") + QChar(0)};
        JournalTable stepwise, whole;
        // Both tables start with Bravo before any listener is connected, so that row is not
        // recorded. In a sorted table Alpha then lands at row 0, in an unsorted one at row 1.
        for (JournalTable* t : {&stepwise, &whole}) {
            t->setSorted(sorted);
            t->appendRow("Bravo", {});
        }
        Signals bySteps, inOne;
        listen(stepwise, bySteps);
        listen(whole, inOne);
        // at is where Alpha landed, and the sub-items are added to that row.
        const int at = stepwise.setCaption(stepwise.append(), "Alpha");
        for (const QString& text : subItems)
            stepwise.addSubItem(at, text);
        // appendRow must return the same row, and emit appended, captionSet and one subItemAdded
        // per sub-item, in the same order and with the same arguments as the steps.
        QCOMPARE(whole.appendRow("Alpha", subItems), at);
        QCOMPARE(inOne, bySteps);
        QCOMPARE(whole.row(at), stepwise.row(at));

        JournalTable copy;
        copy.setSorted(sorted);
        // The rows are copied in whole's order, which is already the sorted one, so the indices
        // line up in either mode.
        for (int row = 0; row < whole.count(); ++row)
            copy.appendPackedRow(whole.packedRow(row));
        // An empty packed text is accepted and gives a bare row, which the test expects at row 2,
        // after the two copied rows.
        copy.appendPackedRow(QString());
        QCOMPARE(copy.count(), 3);
        for (int row = 0; row < whole.count(); ++row)
            QCOMPARE(copy.row(row), whole.row(row));
        QCOMPARE(copy.row(2), journal::Row());
    }

    void packedTextsThatAreNoRowAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        // Builds a QString from raw UTF-16 code units, so values such as 0 and 0xffff can be
        // placed directly.
        const auto units = [](std::initializer_list<char16_t> list) {
            QString s;
            for (char16_t u : list)
                s.append(QChar(u));
            return s;
        };
        QTest::addRow("one unit") << units({1});
        QTest::addRow("no fields") << units({0, 0});
        QTest::addRow("longer than it is") << units({0, 1, 0, 5}) + "abc";
        QTest::addRow("shorter than it is") << units({0, 1, 0, 2}) + "abc";
        QTest::addRow("more fields than units") << units({0, 9, 0, 1}) + "a";
        QTest::addRow("a huge length") << units({0, 1, 0xffff, 0xffff}) + "a";
    }

    void packedTextsThatAreNoRowAreRefused()
    {
        QFETCH(QString, text);
        JournalTable table;
        // Each malformed text must throw std::invalid_argument and leave the table without any
        // row, not even a partial one.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, table.appendPackedRow(text));
        QCOMPARE(table.count(), 0);
    }
};

// The tests run under QCoreApplication, without a GUI application.
QTEST_GUILESS_MAIN(TestJournalTable)
#include "tst_journaltable.moc"
