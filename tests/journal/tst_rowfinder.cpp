// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/JournalTable.h"
#include "journal/RowFinder.h"

#include <memory>
#include <QSignalSpy>
#include <QTest>
#include <thread>

using journal::JournalTable;
using journal::RowFinder;

namespace
{

// Rows given as "caption|sub-item|sub-item…".
void appendRows(JournalTable& table, const QStringList& rows)
{
    // Each row string is split at every bar: the first field becomes the caption and the rest
    // become sub-items in order. For example, "4|Kraftstoff" gives caption "4" and the single
    // sub-item "Kraftstoff".
    for (const QString& row : rows) {
        QStringList fields = row.split('|');
        const QString caption = fields.takeFirst();
        table.appendRow(caption, fields);
    }
}

// RowFinder hands back its matches as a std::vector. Copying them into a QList lets QCOMPARE set
// them against the expected QList values and print both sides when they differ.
QList<int> listed(const std::vector<int>& rows)
{
    return QList<int>(rows.begin(), rows.end());
}

// What any cell-by-cell search with Qt's own case-insensitive comparison finds.
QList<int> rowsHolding(const JournalTable& table, const QString& text)
{
    // An empty text returns no rows at once. Without this, contains would report the empty text in
    // every cell and every row would count as a match, against the rule that empty finds nothing.
    QList<int> rows;
    if (text.isEmpty())
        return rows;
    for (int row = 0; row < table.count(); ++row) {
        // Each cell is searched on its own, the caption first and then every sub-item. A text can
        // therefore only match inside one cell, never across the boundary between two.
        bool found = table.caption(row).contains(text, Qt::CaseInsensitive);
        for (int i = 0; i < table.subItemCount(row); ++i)
            found = found || table.subItem(row, i).contains(text, Qt::CaseInsensitive);
        if (found)
            rows.append(row);
    }
    return rows;
}

// Seven rows at indexes 0 to 6, each with a running number, a time, a type, a channel and a text.
// The last row's caption "27" breaks the sequence, so a number can be told apart from a row index.
const QStringList kLog{
    "1|14:05:33|Spruch|2m|Florian Musterstadt 1/44-1 an Leitstelle: Lage unklar",
    "2|14:06:10|Doku|-|Florian Musterstadt 1/44-1 dem Einsatz zugeteilt",
    "3|14:07:00|Rückmeldung|4m|Von Florian 2/10-1: Wasserversorgung steht",
    "4|14:09:12|Notruf|Draht|ÜBERÖRTLICHE Hilfe angefordert",
    "5|14:12:47|Durchsage|2m|Straße gesperrt, Umleitung über Weststraße",
    "6|14:15:00|Spruch|4m|Atemschutz: Trupp 2 zurück, Druck 120 bar",
    "27|14:20:00|Doku|-|Florian 2/10-1 aus dem Einsatz enfernt",
};

} // namespace

// Each slot builds its own JournalTable and RowFinder. A slot named with _data fills the QTest
// data table that its partner slot fetches row by row.
class TestRowFinder : public QObject
{
    Q_OBJECT

private slots:
    void findsInEveryCell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("rows");
        // "27" appears only as the caption of the row at index 6, so the expected result is that
        // index, not the number.
        QTest::addRow("number") << "27" << QList<int>{6};
        // "12" is found in "14:09:12" (row 3), "14:12:47" (row 4) and "Druck 120 bar" (row 5), and
        // in no other cell.
        QTest::addRow("digits in times, numbers and texts") << "12" << QList<int>{3, 4, 5};
        QTest::addRow("time") << "14:09" << QList<int>{3};
        QTest::addRow("type") << "durchsage" << QList<int>{4};
        QTest::addRow("channel") << "DRAHT" << QList<int>{3};
        // The dash is the whole channel cell in rows 1 and 6. It is also part of the call signs
        // "1/44-1" and "2/10-1" in the texts of rows 0 and 2.
        QTest::addRow("channel dash") << "-" << QList<int>{0, 1, 2, 6};
        QTest::addRow("text") << "wasserversorgung" << QList<int>{2};
        QTest::addRow("call sign, any case") << "fLoRiAn 2/10-1" << QList<int>{2, 6};
        QTest::addRow("upper umlaut finds lower") << "RÜCKMELDUNG" << QList<int>{2};
        QTest::addRow("lower umlaut finds upper") << "überörtlich" << QList<int>{3};
        // "Über" matches "ÜBERÖRTLICHE" in row 3 and "Umleitung über" in row 4, so folding must
        // work in both directions on the same search.
        QTest::addRow("umlaut in both cases") << "Über" << QList<int>{3, 4};
        QTest::addRow("sharp s") << "STRAßE" << QList<int>{4};
        QTest::addRow("the whole of a cell") << "Doku" << QList<int>{1, 6};
        // "Spruch" and "2m" are neighbouring cells of row 0. Joining them must not produce a
        // match.
        QTest::addRow("not across two cells") << "Spruch2m" << QList<int>{};
        // Row 0's caption "1" followed by its time "14:05:33" would spell "114:" only if the two
        // cells were joined.
        QTest::addRow("not across caption and time") << "114:" << QList<int>{};
        QTest::addRow("nothing") << "Drehleiter" << QList<int>{};
        // A text of 200 letters is longer than any cell, so no row can hold it.
        QTest::addRow("longer than every cell") << QString(200, 'a') << QList<int>{};
        QTest::addRow("empty finds nothing") << "" << QList<int>{};
    }

    // The result is checked twice: against the hand-written list and against rowsHolding. This
    // keeps the data table and the reference search from drifting apart.
    void findsInEveryCell()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, rows);
        JournalTable log;
        appendRows(log, kLog);
        RowFinder finder(log);
        finder.find(text);
        QCOMPARE(listed(finder.rows()), rows);
        QCOMPARE(listed(finder.rows()), rowsHolding(log, text));
        QCOMPARE(finder.count(), int(rows.size()));
        // A find without a start row makes the first match current. With "-" that is row 0; with
        // no matches it is -1.
        QCOMPARE(finder.current(), rows.empty() ? -1 : rows.front());
    }

    // Letters outside Latin-1 fold too; a character beyond the BMP is found as it is.
    void foldsBeyondLatin()
    {
        JournalTable log;
        // The Greek caption carries an accented capital that must fold to its lower-case accented
        // form. The third row holds a character outside the BMP, which QString stores as a
        // surrogate pair.
        appendRows(log, {"1|ΣΟΦΊΑ", "2|Ярослав", "3|Trupp \U0001F692 vor", "4|Kraftstoff"});
        RowFinder finder(log);
        finder.find("σοφία");
        QCOMPARE(listed(finder.rows()), QList<int>{0});
        finder.find("ЯРОСЛАВ");
        QCOMPARE(listed(finder.rows()), QList<int>{1});
        finder.find("\U0001F692");
        QCOMPARE(listed(finder.rows()), QList<int>{2});
        // The capital sharp s folds to the small one, as Unicode's simple folding has it.
        appendRows(log, {"5|GROẞ"});
        finder.find("groß");
        QCOMPARE(listed(finder.rows()), QList<int>{4});
    }

    // Typing on narrows the matches found, deleting widens them again: every step finds what a
    // fresh search would.
    void typingFindsWhatAFreshSearchFinds_data()
    {
        // Each list is fed to one finder step by step. At every step its matches are compared with
        // a new finder's and with the reference search.
        QTest::addColumn<QStringList>("texts");
        QTest::addRow("typed letter by letter") << QStringList{
            "f", "fl", "flo", "flor", "flori", "floria", "florian", "florian ", "florian 2"};
        // The sequence ends with the empty text, which must leave no matches at all.
        QTest::addRow("deleted letter by letter")
            << QStringList{"florian 2", "florian ", "florian", "flo", "f", ""};
        // "einx" matches nothing. Going back to "ein" must restore the earlier matches rather than
        // narrow further from the empty result.
        QTest::addRow("a typo corrected")
            << QStringList{"ei", "ein", "einx", "ein", "eins", "einsa", "einsatz"};
        // Each longer text here contains the one before, but extends it at the front instead of
        // the end.
        QTest::addRow("text added in front")
            << QStringList{"satz", "nsatz", "Einsatz", "m Einsatz"};
        // Consecutive texts share no prefix, so no step can be derived from the one before.
        QTest::addRow("replaced by a text of its own")
            << QStringList{"Spruch", "Doku", "oku", "Umleitung", "x", "2"};
        // Only the letter case changes between "DOK" and "doku", so matches kept from earlier
        // steps must not depend on case.
        QTest::addRow("case changed while typing") << QStringList{"d", "dO", "DOK", "doku"};
        QTest::addRow("umlauts") << QStringList{"ü", "üb", "übe", "ÜBER", "überö"};
    }

    void typingFindsWhatAFreshSearchFinds()
    {
        QFETCH(QStringList, texts);
        JournalTable log;
        appendRows(log, kLog);
        RowFinder typing(log);
        for (const QString& text : texts) {
            typing.find(text);
            RowFinder fresh(log);
            fresh.find(text);
            QCOMPARE(listed(typing.rows()), listed(fresh.rows()));
            QCOMPARE(listed(typing.rows()), rowsHolding(log, text));
        }
    }

    // "from" is a table row, while "row" is the expected row and "index" its position in the match
    // list {0, 1, 2, 6}. For example, next from row 4 skips to row 6, which is at position 3.
    void nextAndPreviousWrap_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("index");
        // "Florian" is in rows 0, 1, 2 and 6.
        QTest::addRow("next from a match") << "next" << 1 << 2 << 2;
        QTest::addRow("next from between matches") << "next" << 4 << 6 << 3;
        QTest::addRow("next from the last wraps") << "next" << 6 << 0 << 0;
        QTest::addRow("next from nowhere is the first") << "next" << -1 << 0 << 0;
        QTest::addRow("previous from a match") << "previous" << 2 << 1 << 1;
        QTest::addRow("previous from between matches") << "previous" << 4 << 2 << 2;
        QTest::addRow("previous from the first wraps") << "previous" << 0 << 6 << 3;
        QTest::addRow("previous from nowhere is the last") << "previous" << -1 << 6 << 3;
    }

    // next and previous both return the row they reach and make it current, so current and
    // currentIndex are checked against the same expectations.
    void nextAndPreviousWrap()
    {
        QFETCH(QString, direction);
        QFETCH(int, from);
        QFETCH(int, row);
        QFETCH(int, index);
        JournalTable log;
        appendRows(log, kLog);
        RowFinder finder(log);
        finder.find("Florian");
        QCOMPARE(listed(finder.rows()), (QList<int>{0, 1, 2, 6}));
        QCOMPARE(direction == "next" ? finder.next(from) : finder.previous(from), row);
        QCOMPARE(finder.current(), row);
        QCOMPARE(finder.currentIndex(), index);
    }

    // find with a start row makes current the first match at or after that row, wrapping around.
    // From row 3 the matches 0, 1, 2, 6 give 6. From row 7, past the last row 6, they wrap to 0.
    void findStartsAtOrAfterARow_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("current");
        QTest::addRow("on a match") << 2 << 2;
        QTest::addRow("before a match") << 3 << 6;
        QTest::addRow("after the last wraps to the first") << 7 << 0;
    }

    void findStartsAtOrAfterARow()
    {
        QFETCH(int, from);
        QFETCH(int, current);
        JournalTable log;
        appendRows(log, kLog);
        RowFinder finder(log);
        finder.find("florian", from);
        QCOMPARE(finder.current(), current);
    }

    // With an empty match list, next and previous return -1 from any row and leave nothing
    // current.
    void withoutMatchesNothingIsCurrent()
    {
        JournalTable log;
        appendRows(log, kLog);
        RowFinder finder(log);
        finder.find("Drehleiter");
        QCOMPARE(finder.next(3), -1);
        QCOMPARE(finder.previous(3), -1);
        QCOMPARE(finder.current(), -1);
        QCOMPARE(finder.currentIndex(), -1);
    }

    // The matches follow the table: after every change they are what a fresh search finds, and
    // the current match stays on its row wherever that row goes.
    void followsTheTable_data()
    {
        // "current" is the row expected to be current after the script; every run starts with row
        // 2 current. For "-2", "-4": deleting row 2 moves current to the next match, old row 6,
        // now at 5. Deleting row 4 then shifts it to 4.
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("current");
        // A script of "+fields" (append), "-row" (delete), "row.index=text" (a cell, 0 the
        // caption), "!" (clear), "=" (the whole table taken over from another).
        QTest::addRow("a matching row appended")
            << QStringList{"+13|14:30:00|Spruch|2m|Florian 3 an Leitstelle"} << 2;
        QTest::addRow("a row that does not match appended")
            << QStringList{"+13|14:30:00|Spruch|2m|Lage unverändert"} << 2;
        QTest::addRow("an empty row appended, then filled")
            << QStringList{"+", "7.0=13", "7.4=Florian 9"} << 2;
        QTest::addRow("a row before the current one deleted") << QStringList{"-0"} << 1;
        QTest::addRow("a row after the current one deleted") << QStringList{"-6"} << 2;
        QTest::addRow("the current row deleted: the next match") << QStringList{"-2", "-4"} << 4;
        QTest::addRow("a cell changed to match") << QStringList{"3.4=Florian 4 vor Ort"} << 2;
        QTest::addRow("the current row changed not to match: the next match")
            << QStringList{"2.4=Wasserversorgung steht"} << 6;
        QTest::addRow("cleared, then filled again: the first match")
            << QStringList{"!", "+1|14:05:33|Spruch|2m|Florian 1", "+2|14:06:00|Spruch|2m|Lage",
                           "+3|14:07:00|Spruch|2m|Florian 2"}
            << 0;
        QTest::addRow("taken over from another table") << QStringList{"="} << 2;
    }

    // The five column names cover the caption and four sub-items, matching the layout of kLog.
    void followsTheTable()
    {
        QFETCH(QStringList, script);
        QFETCH(int, current);
        JournalTable log;
        log.setColumns({"Lfd. Nr.", "Uhrzeit", "Typ", "Über", "Text"});
        appendRows(log, kLog);
        RowFinder finder(log);
        finder.find("florian", 2);
        // The spy is set up after the initial find, so it records only emissions caused by the
        // script's changes.
        QSignalSpy changes(&finder, &RowFinder::matchesChanged);
        for (const QString& step : script) {
            if (step.startsWith('+')) {
                // A bare "+" appends a row with no cells, which the "row.index=text" steps can
                // fill later.
                if (step.size() == 1)
                    log.append();
                else
                    appendRows(log, {step.mid(1)});
            } else if (step.startsWith('-')) {
                log.remove(step.mid(1).toInt());
            } else if (step == "!") {
                log.clear();
            } else if (step == "=") {
                JournalTable other;
                appendRows(other, kLog);
                appendRows(other, {"13|14:30:00|Spruch|2m|Florian 3"});
                log.takeRowsFrom(other);
            } else {
                // For "7.4=Florian 9", dot is 1 and equals is 3, giving row 7, cell 4 and the text
                // "Florian 9". Cell 0 is the caption; cell n is sub-item n-1.
                const auto dot = step.indexOf('.');
                const auto equals = step.indexOf('=');
                const int row = step.left(dot).toInt();
                const int cell = step.mid(dot + 1, equals - dot - 1).toInt();
                const QString text = step.mid(equals + 1);
                if (cell == 0)
                    log.setCaption(row, text);
                else if (cell <= log.subItemCount(row))
                    log.setSubItem(row, cell - 1, text);
                else {
                    // A cell beyond the row's end is reached by padding with empty sub-items. For
                    // a row with none, cell 4 adds three empty ones and then the text as sub-item
                    // 3.
                    while (log.subItemCount(row) < cell - 1)
                        log.addSubItem(row, QString());
                    log.addSubItem(row, text);
                }
            }
            // The matches are checked after every step, not only at the end, so a change the
            // finder misses is caught where it happens.
            QCOMPARE(listed(finder.rows()), rowsHolding(log, "florian"));
        }
        QVERIFY(!changes.isEmpty());
        QCOMPARE(finder.current(), current);
        // The current row must also sit at currentIndex in the match list, keeping the two views
        // of the current match consistent.
        QCOMPARE(finder.rows().at(std::size_t(finder.currentIndex())), current);
        // What the finder keeps of every row followed the changes too: new texts sought
        // afterwards find what a cell-by-cell search finds.
        for (const char* text : {"a", "14:", "2m", "lage", "florian 3", "umleitung", "13"}) {
            finder.find(text);
            QCOMPARE(listed(finder.rows()), rowsHolding(log, text));
        }
    }

    // Texts with a zero or a half of a surrogate pair, in the rows and in what is sought, are
    // found as Qt's own comparison finds them, and never across two cells.
    void findsUnusualUnits_data()
    {
        // Both halves of a surrogate pair are given explicitly, so each can be placed alone or
        // together.
        QTest::addColumn<QString>("text");
        const QChar zero(0);
        const QChar high(0xd83d);
        const QChar low(0xde92);
        QTest::addRow("zero within a cell") << QString("a") + zero + "B";
        QTest::addRow("zero alone") << QString(zero);
        QTest::addRow("high half alone") << QString(high);
        QTest::addRow("low half alone") << QString(low);
        QTest::addRow("a lone half and a letter") << QString(high) + "X";
        QTest::addRow("the whole pair") << QString(high) + low;
        // "xa" matches row 0's "xA" only when the zero unit after it does not disturb folding.
        QTest::addRow("letters beside a zero") << "xa";
        QTest::addRow("the letter after a lone half") << "x";
        // "b1" spans row 3's "B" and "1", so it must find nothing.
        QTest::addRow("across two cells") << "b1";
    }

    void findsUnusualUnits()
    {
        QFETCH(QString, text);
        const QChar zero(0);
        const QChar high(0xd83d);
        const QChar low(0xde92);
        JournalTable log;
        // Row 1 puts a high half and a low half in separate cells; they must not join into a pair.
        // Row 2 holds the pair whole.
        log.appendRow("1", {QString("xA") + zero + "b", "c"});
        log.appendRow("2", {QString(high) + "x", QString(low)});
        log.appendRow("3", {QString(high) + low, "ab"});
        log.appendRow("4", {"B", "1"});
        RowFinder finder(log);
        finder.find(text);
        QCOMPARE(listed(finder.rows()), rowsHolding(log, text));
        // Narrowed from a shorter text, the same.
        RowFinder typing(log);
        // Searching the first unit before the whole text exercises narrowing from a shorter
        // search. For one-unit texts both finds are the same.
        typing.find(text.left(1));
        typing.find(text);
        QCOMPARE(listed(typing.rows()), rowsHolding(log, text));
    }

    // Kept after the bar closed, the matches of the text sought follow the table and are what
    // the same text finds again; the shorter texts' are gone.
    void keepsTheLastMatches()
    {
        JournalTable log;
        appendRows(log, kLog);
        RowFinder finder(log);
        for (const char* text : {"f", "fl", "flo"})
            finder.find(text);
        // After the table changes, row 0 is gone and a Florian row is appended at 6. "flo" then
        // matches rows 0, 1, 5 and 6.
        finder.keepLastOnly();
        appendRows(log, {"28|14:30:00|Spruch|2m|Florian 7"});
        log.remove(0);
        QCOMPARE(finder.text(), "flo");
        QCOMPARE(listed(finder.rows()), rowsHolding(log, "flo"));
        // From row 3, the first "flo" match at or after it is row 5.
        finder.find("flo", 3);
        QCOMPARE(listed(finder.rows()), rowsHolding(log, "flo"));
        QCOMPARE(finder.current(), 5);
        // "f" was one of the shorter texts whose matches were dropped, so the finder must find its
        // rows again from the table.
        finder.find("f");
        QCOMPARE(listed(finder.rows()), rowsHolding(log, "f"));
    }

    // What came while a longer text was sought is found again when letters are deleted.
    void deletingFindsWhatCameMeanwhile()
    {
        JournalTable log;
        log.setColumns({"Lfd. Nr.", "Uhrzeit", "Typ", "Über", "Text"});
        appendRows(log, kLog);
        // Rows enough for the shorter texts' matches to be kept.
        for (int i = 0; i < 30; ++i)
            appendRows(log, {"30|14:40:00|Spruch|2m|Lage unverändert"});
        RowFinder finder(log);
        for (const char* text : {"f", "fl", "flo", "flor"})
            finder.find(text);
        // These changes happen while "flor" is sought. The "Flammen" row matches "f" and "fl" but
        // not "flor". Overwriting row 0's text removes its Florian, and deleting row 1 shifts the
        // rest.
        appendRows(log, {"28|14:30:00|Spruch|2m|Flammen im Dach"});
        log.setSubItem(0, 3, "Lage unklar");
        log.remove(1);
        for (const char* text : {"flo", "fl", "f"}) {
            finder.find(text);
            QCOMPARE(listed(finder.rows()), rowsHolding(log, text));
        }
    }

    // The first match to arrive becomes current, so that the count has a place to show.
    void aFirstMatchArrivingIsCurrent()
    {
        // The appended row lands at index 7. As the only match, it is current at position 0
        // without a new find.
        JournalTable log;
        appendRows(log, kLog);
        RowFinder finder(log);
        finder.find("Drehleiter");
        QCOMPARE(finder.count(), 0);
        appendRows(log, {"13|14:30:00|Spruch|2m|Drehleiter in Stellung"});
        QCOMPARE(finder.count(), 1);
        QCOMPARE(finder.current(), 7);
        QCOMPARE(finder.currentIndex(), 0);
    }

    // Rows a sorted table moves into place are found where they end up.
    void followsASortedTable()
    {
        // The sorted table puts both Florian rows ahead of Rotkreuz, which is why the first
        // comparison expects rows 0 and 1.
        JournalTable vehicles;
        vehicles.setColumns({"Im Einsatz"});
        vehicles.setSorted(true);
        vehicles.appendCaptions({"Florian 3", "Rotkreuz 1", "Florian 1"});
        RowFinder finder(vehicles);
        finder.find("florian");
        QCOMPARE(listed(finder.rows()), (QList<int>{0, 1}));
        // append returns the new row's index, whose caption is then set. The sorted table moves
        // "Florian 2" into place among the Florian rows.
        vehicles.setCaption(vehicles.append(), "Florian 2");
        QCOMPARE(listed(finder.rows()), (QList<int>{0, 1, 2}));
        // Renaming row 2 lets the table move the row again. The reference search, not a fixed
        // list, gives the expected rows, and two Florian rows remain.
        vehicles.setCaption(2, "Adler 1");
        QCOMPARE(listed(finder.rows()), rowsHolding(vehicles, "florian"));
        QCOMPARE(finder.count(), 2);
    }

    // Rows taken over whole come with their folding, made on another thread; a change before
    // they come, or a different number of rows, lets it go, and the finder folds what it has.
    void takesRowsFoldedElsewhere_data()
    {
        // "fewer" folds a six-row table while seven rows are taken over, so the row count of the
        // folding does not match.
        QTest::addColumn<QString>("before");
        QTest::addRow("taken with them") << "";
        QTest::addRow("a row appended first") << "append";
        QTest::addRow("a row deleted first") << "remove";
        QTest::addRow("a row changed first") << "change";
        QTest::addRow("folded for fewer rows") << "fewer";
    }

    void takesRowsFoldedElsewhere()
    {
        QFETCH(QString, before);
        JournalTable log;
        appendRows(log, {"1|14:00:00|Spruch|2m|Florian 9"});
        RowFinder finder(log);
        JournalTable restored;
        appendRows(restored, kLog);
        std::unique_ptr<RowFinder::FoldedRows> folded;
        // The thread is joined at once, so folded is set before expectRows takes it. The lambda
        // captures everything by reference.
        std::thread([&] {
            if (before == "fewer") {
                JournalTable shorter;
                appendRows(shorter, kLog.mid(1));
                folded = RowFinder::foldedRowsOf(shorter);
            } else {
                folded = RowFinder::foldedRowsOf(restored);
            }
        }).join();
        // The folding is handed over before the table changes. One of the changes below may
        // therefore come between it and the takeover.
        finder.expectRows(std::move(folded));
        if (before == "append")
            appendRows(log, {"2|14:01:00|Spruch|2m|Rotkreuz 1"});
        else if (before == "remove")
            log.remove(0);
        else if (before == "change")
            log.setSubItem(0, 3, "Rotkreuz 2");
        log.takeRowsFrom(restored);
        // Each text is checked against the reference search whether the folding was used or
        // discarded.
        for (const QString text : {"florian", "ÜBERÖRTLICH", "2m", "27"}) {
            finder.find(text);
            QCOMPARE(listed(finder.rows()), rowsHolding(log, text));
        }
        // Kept current from then on as ever.
        appendRows(log, {"28|14:30:00|Spruch|2m|Florian 4 kommt"});
        finder.find("florian");
        QCOMPARE(listed(finder.rows()), rowsHolding(log, "florian"));
    }

    // The folding given is taken as it stands: the rows are not folded a second time.
    void takesTheFoldingGivenWithoutFoldingAgain()
    {
        JournalTable log;
        RowFinder finder(log);
        JournalTable folded;
        appendRows(folded, {"1|a|b|c|Florian 1", "2|a|b|c|Rotkreuz 1"});
        // The folding is made from rows in the opposite order to the rows taken over. The number
        // of rows is the same in both.
        finder.expectRows(RowFinder::foldedRowsOf(folded));
        JournalTable restored;
        appendRows(restored, {"1|a|b|c|Rotkreuz 1", "2|a|b|c|Florian 1"});
        log.takeRowsFrom(restored);
        // "florian" is found at row 0, where the folding had it, although the taken rows hold
        // Rotkreuz there. This shows the given folding was used as it stood.
        finder.find("florian");
        QCOMPARE(listed(finder.rows()), QList<int>{0});
        // A change of the layout folds the rows themselves again.
        emit log.layoutChanged();
        finder.find("rotkreuz");
        QCOMPARE(listed(finder.rows()), QList<int>{0});
    }

    // With nothing sought, changes of the table cost nothing and say nothing.
    void withoutTextNothingIsFollowed()
    {
        JournalTable log;
        appendRows(log, kLog);
        RowFinder finder(log);
        finder.find("florian");
        // Searching the null string clears the matches before the spy starts. Later changes must
        // neither update the matches nor emit matchesChanged.
        finder.find(QString());
        QSignalSpy changes(&finder, &RowFinder::matchesChanged);
        appendRows(log, {"13|14:30:00|Spruch|2m|Florian 3"});
        log.remove(0);
        QCOMPARE(finder.count(), 0);
        QCOMPARE(finder.current(), -1);
        QVERIFY(changes.isEmpty());
    }
};

// The tests run under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRowFinder)
#include "tst_rowfinder.moc"
