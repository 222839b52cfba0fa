// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeClocks.h"
#include "SmallRecord.h"

#include "journal/Applier.h"
#include "journal/RadioLog.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/VisibleText.h"

#include <clocale>
#include <QRandomGenerator>
#include <QTest>

using namespace journal::command;

using protocol::Alignment;

// Checks the protocol document that buildProtocol makes: its whole text, paragraph formats, the
// fixed-column row line, strike-through of corrected rows, date lines, initials and desks, and the
// rule by which visible writes hidden or reordering characters as codes and fromVisible reads them
// back.
class TestProtocolBuilder : public QObject
{
    Q_OBJECT

private slots:
    void wholeDocumentText()
    {
        testing::SmallOperation op;
        auto& log = op.radioLog();
        testing::fillSmallRecord(log);
        const protocol::Document doc = protocol::buildProtocol(op);
        // The small record's whole text, header and rows, must equal the expected text exactly.
        QCOMPARE(doc.text(), testing::expectedSmallRecord());
    }

    void formatsWhereRequested_data()
    {
        // Paragraph indexes into the 19 paragraphs of the small record: twelve before the rows,
        // then seven rows from 12 to 18.
        QTest::addColumn<int>("paragraph");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("centred");

        QTest::addRow("heading") << 0 << true << 14 << true;
        // The empty line after the heading stays bold but drops to 10 points, while the empty line
        // before the section is plain.
        QTest::addRow("empty line after heading") << 1 << true << 10 << false;
        QTest::addRow("start, no request before it") << 2 << false << 10 << false;
        QTest::addRow("empty line") << 3 << false << 10 << false;
        QTest::addRow("location") << 4 << true << 10 << false;
        QTest::addRow("keyword") << 5 << true << 10 << false;
        QTest::addRow("empty line before section") << 7 << false << 10 << false;
        QTest::addRow("section heading") << 8 << true << 14 << false;
        QTest::addRow("empty line after section") << 9 << false << 10 << false;
        QTest::addRow("column header") << 10 << true << 10 << false;
        QTest::addRow("rule") << 11 << false << 10 << false;
        QTest::addRow("first row") << 12 << false << 10 << false;
        QTest::addRow("last row") << 18 << false << 10 << false;
    }

    void formatsWhereRequested()
    {
        QFETCH(int, paragraph);
        QFETCH(bool, bold);
        QFETCH(int, size);
        QFETCH(bool, centred);

        testing::SmallOperation op;
        auto& log = op.radioLog();
        testing::fillSmallRecord(log);
        const auto doc = protocol::buildProtocol(op);
        // Worked count: twelve header paragraphs plus the seven rows of the small record give 19.
        QCOMPARE(doc.paragraphCount(), 19);
        const protocol::Document::Paragraph p = doc.paragraph(paragraph);
        QCOMPARE(p.format.style.bold, bold);
        // Italic, underline and strike-out are off in every paragraph checked, and every one,
        // heading or row, has the same hanging indent of 70.
        QVERIFY(!p.format.style.italic && !p.format.style.underline && !p.format.style.strikeOut);
        QCOMPARE(p.format.pointSize, size);
        QCOMPARE(p.paragraphFormat.alignment, centred ? Alignment::Centre : Alignment::Left);
        QCOMPARE(p.paragraphFormat.hangingIndent, 70);
    }

    void emptyRadioLog()
    {
        testing::SmallOperation op;
        testing::setHeader(op, "01.01.2024", "08:00:00", "Hauptstraße 1", "");
        const auto doc = protocol::buildProtocol(op);
        const QStringList lines = doc.text().split('\n');
        // Without rows the text still ends with a line break, so splitting gives the twelve lines
        // plus an empty last element.
        QCOMPARE(lines.size(), 13); // twelve lines, then the empty end after the last break
        QCOMPARE(lines.at(4), "Einsatzort               Hauptstraße 1");
        // An empty keyword still keeps the padding after its label.
        QCOMPARE(lines.at(5), "Stichwort                ");
        // The rule under the column header is 92 dashes.
        QCOMPARE(lines.at(11), QString(92, '-'));
        QCOMPARE(lines.at(12), QString());
    }

    void rowLine_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");

        // The fields start at columns 0, 10, 20, 36 and 46: the number, time and channel fields
        // are 10 wide, the type field 16, and the text runs on to the end.
        QTest::addRow("example") << "3"
                                 << "14:05:33"
                                 << "Spruch"
                                 << "2m"
                                 << "Ein Text"
                                 << "3         14:05:33  Spruch          2m        Ein Text";
        QTest::addRow("9 digits keep one blank")
            << "123456789"
            << "14:05:33"
            << "Spruch"
            << "2m"
            << "x"
            << "123456789 14:05:33  Spruch          2m        x";
        // Eleven digits overrun the number field by one, the time follows with no blank, and the
        // type keeps one blank fewer, so the channel still starts at column 36 (11 + 10 + 15).
        QTest::addRow("11 digits push everything")
            << "12345678901"
            << "14:05:33"
            << "Spruch"
            << "2m"
            << "x"
            << "1234567890114:05:33  Spruch         2m        x";
        // A channel of exactly ten characters leaves no blank before the text.
        QTest::addRow("channel of 10 fills its column")
            << "3"
            << "14:05:33"
            << "Spruch"
            << "Draht 1234"
            << "x"
            << "3         14:05:33  Spruch          Draht 1234x";
        // The fire engine is two UTF-16 units but one column, so "🚒 Zug" counts five and gets
        // eleven blanks to fill its sixteen.
        QTest::addRow("sign outside the BMP takes one column")
            << "3"
            << "14:05:33" << QStringLiteral("🚒 Zug") << "2m"
            << "x" << QStringLiteral("3         14:05:33  🚒 Zug           2m        x");
        QTest::addRow("long text is never cut")
            << "3"
            << "14:05:33"
            << "Spruch"
            << "2m" << QString(500, 'a')
            << "3         14:05:33  Spruch          2m        " + QString(500, 'a');
    }

    void rowLine()
    {
        QFETCH(QString, number);
        QFETCH(QString, time);
        QFETCH(QString, type);
        QFETCH(QString, channel);
        QFETCH(QString, text);
        QFETCH(QString, line);
        // The row is the number followed by time, type, channel and text, in the order of the
        // columns.
        QCOMPARE(protocol::rowLine({number, {time, type, channel, text}}), line);
    }

    // A corrected row is its line as it was, struck, and after it the number of the
    // correction in force as the rows are numbered now; every other row is as it was.
    void correctedRowsStruck()
    {
        testing::SmallOperation op;
        auto& log = op.radioLog();
        testing::fillCorrectedRecord(log);
        // The rows are the last paragraphs of the document, so row r sits at paragraphCount -
        // count + r.
        const auto rowParagraph = [&log](const protocol::Document& doc, int row) {
            return doc.paragraph(doc.paragraphCount() - log.count() + row);
        };
        // A one-row protocol gives the format of an ordinary row; corrected rows must carry that
        // same format and mark the strike only through `struck`.
        const protocol::Document plain = [] {
            testing::SmallOperation none;
            journal::appendRadioLogRow(none.radioLog(), "14:05:33", "Spruch", "2m", "x");
            return protocol::buildProtocol(none);
        }();
        const protocol::CharFormat rowFormat = plain.paragraph(plain.paragraphCount() - 1).format;

        for (const QString& lastNumber : {QStringLiteral("6"), QStringLiteral("16")}) {
            // A shared operation may number its rows anew.
            log.setCaption(5, lastNumber);
            const protocol::Document doc = protocol::buildProtocol(op);
            // Per row, the number of the row correcting it: row 0 by "3", rows 1 and 4 by row 5's
            // current number, the others by nothing.
            const QStringList by{"3", lastNumber, "", "", lastNumber, ""};
            for (int row = 0; row < log.count(); ++row) {
                const QString where =
                    QStringLiteral("row %1, last Nr. %2").arg(row).arg(lastNumber);
                const protocol::Document::Paragraph paragraph = rowParagraph(doc, row);
                const QString line = protocol::rowLine(log.row(row));
                QCOMPARE(paragraph.format, rowFormat);
                if (by[row].isEmpty()) {
                    QVERIFY2(paragraph.text == line, qPrintable(where));
                    QCOMPARE(paragraph.struck, 0);
                } else {
                    QVERIFY2(paragraph.text == line + " (berichtigt durch Nr. " + by[row] + ")",
                             qPrintable(where));
                    // The strike covers exactly the original line, so the appended note stays
                    // unstruck.
                    QCOMPARE(paragraph.struck, line.size());
                }
            }
        }
        // Without the corrections, no row is struck and none says more.
        for (int row : {5, 4, 2})
            log.remove(row);
        QCOMPARE(log.count(), 3);
        const protocol::Document doc = protocol::buildProtocol(op);
        for (int row = 0; row < log.count(); ++row) {
            QCOMPARE(rowParagraph(doc, row).text, protocol::rowLine(log.row(row)));
            QCOMPARE(rowParagraph(doc, row).struck, 0);
        }
    }

    void buildingTwiceGivesTheSameDocument()
    {
        testing::SmallOperation op;
        auto& log = op.radioLog();
        testing::fillSmallRecord(log);
        const auto first = protocol::buildProtocol(op);
        const auto second = protocol::buildProtocol(op);
        // Two builds of one operation give equal documents, and the second still matches the
        // expected text, so building does not change what the next build sees.
        QVERIFY(first == second);
        QCOMPARE(second.text(), testing::expectedSmallRecord());
    }

    void noLengthLimit()
    {
        // Far beyond the 64 KB a plain rich-text control would take.
        testing::SmallOperation op;
        auto& log = op.radioLog();
        const QString text = QString(300, 'x') + QStringLiteral(" Ende");
        // Twenty thousand rows of 305 characters each give more than six million characters of
        // text.
        for (int i = 0; i < 20000; ++i)
            journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m", text);
        const auto doc = protocol::buildProtocol(op);
        QCOMPARE(doc.paragraphCount(), 12 + 20000);
        QVERIFY(doc.text().size() > 20000 * 300);
        // The last number, 20000, takes five of the ten columns of its field, so five blanks
        // follow it.
        QCOMPARE(doc.paragraph(doc.paragraphCount() - 1).text.toString(),
                 "20000     14:05:33  Spruch          2m        " + text);
    }

    void charactersWrittenAsCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        // Not fromUcs4 alone, which takes U+FEFF for a byte order mark and drops it.
        const auto u = [](char32_t code) {
            // Up to 0xFFFF the code becomes a single QChar, which also lets a lone surrogate half
            // through, as the "half a character" row needs.
            return code <= 0xFFFF ? QString(QChar(char16_t(code))) : QString::fromUcs4(&code, 1);
        };
        QTest::addRow("right-to-left override") << "Lage " + u(0x202E) + "kralb"
                                                << "Lage [U+202E]kralb";
        QTest::addRow("NUL") << QString("a") + QChar(0) + "b"
                             << "a[U+0000]b";
        QTest::addRow("tab and line break") << "a\tb\nc\r"
                                            << "a[U+0009]b[U+000A]c[U+000D]";
        // Codes always have at least four upper-case hexadecimal digits, as "[U+001B]" for escape.
        QTest::addRow("escape, delete, C1")
            << QString("\x1b") + QChar(0x7f) + QChar(0x85) << "[U+001B][U+007F][U+0085]";
        QTest::addRow("bidi isolates, marks, embeddings")
            << u(0x2066) + u(0x2067) + u(0x2068) + u(0x2069) + u(0x200E) + u(0x200F) + u(0x061C) +
                   u(0x202A) + u(0x202B) + u(0x202C) + u(0x202D)
            << "[U+2066][U+2067][U+2068][U+2069][U+200E][U+200F][U+061C][U+202A][U+202B]"
               "[U+202C][U+202D]";
        QTest::addRow("invisible space, byte order mark")
            << u(0x200B) + "x" + u(0xFEFF) << "[U+200B]x[U+FEFF]";
        QTest::addRow("line and paragraph separators")
            << "a" + u(0x2028) + "b" + u(0x2029) << "a[U+2028]b[U+2029]";
        QTest::addRow("half a character") << QString("a") + QChar(0xD83D) + "b"
                                          << "a[U+D83D]b";
        // Above 0xFFFF the code has as many digits as the value needs, here six for U+10FFFE,
        // while the character itself is one code.
        QTest::addRow("non-characters")
            << u(0xFFFF) + u(0xFDD0) + u(0x10FFFE) << "[U+FFFF][U+FDD0][U+10FFFE]";
        QTest::addRow("tag characters") << "x" + u(0xE0041) << "x[U+E0041]";
        // A typed "[" that opens "U+" is itself written as [U+005B], so reading back can tell
        // typed text from a code.
        QTest::addRow("typed like a code") << "[U+202E]"
                                           << "[U+005B]U+202E]";
        QTest::addRow("typed introducer alone") << "a [U+ b"
                                                << "a [U+005B]U+ b";
        // A bracket not followed by an upper-case "U+" stays as typed, so everyday brackets are
        // not touched.
        QTest::addRow("brackets of every day") << "[Florian 1] [u+1] [U 1]"
                                               << "[Florian 1] [u+1] [U 1]";
        QTest::addRow("umlauts, euro, emoji") << "Grüße € 🚒 Ж"
                                              << "Grüße € 🚒 Ж";
        // The zero-width joiner and the soft hyphen are written as they are, unlike the zero-width
        // space in the row above.
        QTest::addRow("emoji joined, soft hyphen")
            << "👨" + u(0x200D) + "🚒 Feuer" + u(0x00AD) + "wehr"
            << "👨" + u(0x200D) + "🚒 Feuer" + u(0x00AD) + "wehr";
        QTest::addRow("empty") << ""
                               << "";
    }

    // One rule for every output: what a reader would not see, or what would reorder the line,
    // is written as its code; the rest exactly as it is; and the text comes back from it.
    void charactersWrittenAsCodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(protocol::visible(text), written);
        // Reading the written form must give back the exact text, including the empty one.
        QCOMPARE(protocol::fromVisible(written), std::optional<QString>(text));
    }

    void notCodesOfTheRule_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addRow("unfinished") << "a [U+202E";
        QTest::addRow("too few digits") << "[U+20E]";
        // Each of these is a text visible could not have written: a code not in its one canonical
        // form, past U+10FFFF, for a character written plainly, or a raw character the rule would
        // have coded.
        QTest::addRow("too many digits") << "[U+0202E0E]";
        QTest::addRow("lower case") << "[U+202e]";
        QTest::addRow("leading zero beyond four") << "[U+0202E]";
        QTest::addRow("not hexadecimal") << "[U+ZZZZ]";
        QTest::addRow("beyond Unicode") << "[U+110000]";
        QTest::addRow("a letter the rule writes as it is") << "[U+0041]";
        // "[U+005B]x" would come from "[x", which is written plainly because no "U+" follows the
        // bracket, so this form is rejected.
        QTest::addRow("a bracket code before other text") << "[U+005B]x";
        QTest::addRow("a raw override") << QString("a") + QChar(0x202E);
        QTest::addRow("a raw NUL") << QString(QChar(0));
    }

    // An output that holds any of these was not written by the rule.
    void notCodesOfTheRule()
    {
        QFETCH(QString, written);
        // Rejection is an empty optional, not a best-effort text.
        QCOMPARE(protocol::fromVisible(written), std::nullopt);
    }

    // Any text, also one made of what the rule cares about, comes back whole from its written
    // form, and the written form holds nothing that reorders a line.
    void anyTextComesBack()
    {
        // The pieces include every character of the code syntax, controls, bidi marks, both
        // surrogate halves, a whole astral character, the byte order mark, an accented letter and
        // the joiner, so random strings also form fake codes and lone or paired surrogates.
        const char32_t pieces[] = {'a',    ' ',    '[',     'U',    '+',    '0',
                                   'F',    ']',    0,       '\t',   0x202E, 0x2067,
                                   0xD83D, 0xDE92, 0x1F692, 0xFEFF, 0xE9,   0x200D};
        // A fixed seed makes every run build the same strings, so a failure repeats.
        QRandomGenerator random(4711);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            // Lengths from 0 to 11, the empty text included.
            const int length = random.bounded(12);
            for (int i = 0; i < length; ++i) {
                const char32_t code = pieces[random.bounded(int(std::size(pieces)))];
                if (code <= 0xFFFF)
                    text += QChar(char16_t(code));
                else
                    text += QString::fromUcs4(&code, 1);
            }
            const QString written = protocol::visible(text);
            QCOMPARE(protocol::fromVisible(written), std::optional<QString>(text));
            // Besides the round trip, the written form holds no control character, no
            // right-to-left override or isolate and no byte order mark.
            for (const QChar c : written)
                QVERIFY(c.category() != QChar::Other_Control && c != QChar(0x202E) &&
                        c != QChar(0x2067) && c != QChar(0xFEFF));
        }
    }

    // In the protocol the codes stand in the row's fields and in the header, and push the
    // columns on as any longer field does; the record keeps the characters.
    void theProtocolWritesCodesTheRecordKeepsTheCharacters()
    {
        testing::SmallOperation op;
        const QString text = QString("Lage ") + QChar(0x202E) + "kralb" + QChar(0) + " Ende";
        op.setField(journal::Operation::Field::Location, QString("Haupt\tstraße"));
        journal::appendRadioLogRow(op.radioLog(), "14:05:33",
                                   QString("Spr") + QChar(0x200B) + "uch", "2m", text);
        const auto doc = protocol::buildProtocol(op);
        // A tab in the location is coded in the header line just as in the rows.
        QCOMPARE(doc.paragraph(4).text.toString(), "Einsatzort               Haupt[U+0009]straße");
        QCOMPARE(doc.paragraph(12).text.toString(),
                 "1         14:05:33  Spr[U+200B]uch  2m        Lage [U+202E]kralb[U+0000] Ende");
        // The stored row and the location keep the raw characters; only the protocol writes codes.
        QCOMPARE(op.radioLog().subItem(0, 3), text);
        QCOMPARE(op.location(), QString("Haupt\tstraße"));
    }

    // An operation at one desk, within one day and without initials, entered as the window
    // enters it (with the instants every row keeps now), prints every line as before.
    void operationWithoutAdditionsKeepsEveryLine()
    {
        // Dates in the protocol follow LC_TIME, so the German locale must be present; without it
        // the test fails rather than skips.
        if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
            QFAIL("locale missing (generated by scripts/test.sh): de_DE.UTF-8");
        testing::FakeClocks clocks(14, 5, 33);
        testing::SmallOperation op;
        journal::Applier apply(op);
        const QList<RadioMessage> messages = {
            {"14:05:33", "Spruch", "2m", "Lage: Brand im Erdgeschoss, 2 Personen vermisst"},
            {"14:07:10", "Rückmeldung Lage", "4m",
             QStringLiteral("Grüße an {Florian 1} – C:\\Einsatz\\ 100 € Maß")},
        };
        for (const RadioMessage& message : messages) {
            // Each message must apply; the clocks then move one minute before the next one.
            QCOMPARE(apply.apply("hier:1", message), journal::Outcome::Applied);
            clocks.pass(std::chrono::minutes(1));
        }
        const QStringList lines = protocol::buildProtocol(op).text().split('\n');
        const QStringList expected = testing::expectedSmallRecord().split('\n');
        // Header and both rows match the older expected text line by line: no date line, no
        // initials or desks, and no signature block after them.
        QCOMPARE(lines.mid(0, 14), expected.mid(0, 14));
        QCOMPARE(lines.size(), 15);
        QCOMPARE(lines.last(), QString());
        std::setlocale(LC_TIME, "C");
    }

    // A row whose day differs from the one before it (the start for the first) has the date
    // before it; rows of an older record, without an instant, belong to the day before them.
    void dateLineWhereTheDayChanges()
    {
        if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
            QFAIL("locale missing (generated by scripts/test.sh): de_DE.UTF-8");
        testing::FakeClocks clocks(23, 50);
        testing::SmallOperation op;
        journal::Applier apply(op);
        apply.apply("hier:1", RadioMessage{"23:50:00", "Spruch", "2m", "Vor Mitternacht"});
        // This row is appended without an instant, so it belongs to the day of the row before it
        // and gets no date line.
        journal::appendRadioLogRow(op.radioLog(), "23:55:00", "Spruch", "2m", "Ohne Zeitpunkt");
        clocks.pass(std::chrono::minutes(25));
        apply.apply("hier:2", RadioMessage{"00:15:00", "Spruch", "2m", "Nach Mitternacht"});
        apply.apply("hier:3", RadioMessage{"00:16:00", "Spruch", "2m", "Gleicher Tag"});
        // A full day later the next row falls on a third day and gets its own date line, although
        // its time of day equals that of the row before.
        clocks.pass(std::chrono::hours(24));
        apply.apply("hier:4", RadioMessage{"00:16:00", "Spruch", "2m", "Dritter Tag"});
        // The twelve header lines are skipped, leaving the rows and the date lines between them.
        const QStringList lines = protocol::buildProtocol(op).text().split('\n').mid(12);
        QCOMPARE(lines, (QStringList{
                            "1         23:50:00  Spruch          2m        Vor Mitternacht",
                            "2         23:55:00  Spruch          2m        Ohne Zeitpunkt",
                            "Datum: 20.06.2004",
                            "3         00:15:00  Spruch          2m        Nach Mitternacht",
                            "4         00:16:00  Spruch          2m        Gleicher Tag",
                            "Datum: 21.06.2004",
                            "5         00:16:00  Spruch          2m        Dritter Tag",
                            "",
                        }));
        std::setlocale(LC_TIME, "C");
    }

    // Who wrote each row ends its line where initials or desks are in use; the operators and
    // the signature lines end the protocol.
    void rowsSayWhoWroteThem()
    {
        if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
            QFAIL("locale missing (generated by scripts/test.sh): de_DE.UTF-8");
        testing::FakeClocks clocks(14, 0);
        testing::SmallOperation op;
        journal::Applier apply(op);
        // Two origins mean two desks, numbered in the order in which they first appear in the
        // record, as the expected lines show.
        const journal::Origin one{"0b1c9d6e-seat-one"}, two{"7f00aa11-seat-two"};
        apply.apply("a:1", RadioMessage{"14:00:00", "Spruch", "2m", "Vor der Ablösung"}, one);
        apply.apply("a:2", HandOver{"14:01:00", "AB"}, one);
        apply.apply("b:1", HandOver{"14:02:00", "C.D."}, two);
        apply.apply("a:3", RadioMessage{"14:03:00", "Spruch", "2m", "Von AB"}, one);
        apply.apply("b:2", RadioMessage{"14:04:00", "Notruf", "4m", "Von CD"}, two);
        apply.apply("a:4", HandOver{"14:05:00", "EF"}, one);
        apply.apply("a:5", RadioMessage{"14:06:00", "Spruch", "2m", "Von EF"}, one);
        const QStringList lines = protocol::buildProtocol(op).text().split('\n').mid(12);
        const QString signature(30, '_');
        // A handover row has the type "Ablösung" and "-" as channel; a takeover at a desk that
        // already had initials names the one relieved. Each operator's span runs from the handover
        // to the handover that relieved them, or to their last row: AB from 14:01 to 14:05, C.D.
        // from 14:02 to 14:04, EF from 14:05 to 14:06.
        QCOMPARE(lines,
                 (QStringList{
                     "1         14:00:00  Spruch          2m        Vor der Ablösung [Platz 1]",
                     "2         14:01:00  Ablösung        -         Ablösung: AB übernimmt [AB, "
                     "Platz 1]",
                     "3         14:02:00  Ablösung        -         Ablösung: C.D. übernimmt "
                     "[C.D., Platz 2]",
                     "4         14:03:00  Spruch          2m        Von AB [AB, Platz 1]",
                     "5         14:04:00  Notruf          4m        Von CD [C.D., Platz 2]",
                     "6         14:05:00  Ablösung        -         Ablösung: EF übernimmt von AB "
                     "[EF, Platz 1]",
                     "7         14:06:00  Spruch          2m        Von EF [EF, Platz 1]",
                     "",
                     "",
                     "N A M E N S Z E I C H E N",
                     "",
                     "AB        Platz 1   19.06.2004 14:01:00 bis 19.06.2004 14:05:00",
                     "C.D.      Platz 2   19.06.2004 14:02:00 bis 19.06.2004 14:04:00",
                     "EF        Platz 1   19.06.2004 14:05:00 bis 19.06.2004 14:06:00",
                     "",
                     "",
                     "Unterschrift Protokollführer  " + signature,
                     "",
                     "Unterschrift Einsatzleiter    " + signature,
                     "",
                 }));
        std::setlocale(LC_TIME, "C");
    }

    // At a single seat the rows name the initials alone.
    void singleSeatRowsNameTheInitials()
    {
        if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
            QFAIL("locale missing (generated by scripts/test.sh): de_DE.UTF-8");
        testing::FakeClocks clocks(14, 1);
        testing::SmallOperation op;
        journal::Applier apply(op);
        apply.apply("hier:1", HandOver{"14:01:00", "AB"});
        apply.apply("hier:2", RadioMessage{"14:03:00", "Spruch", "2m", "Lage"});
        const auto doc = protocol::buildProtocol(op);
        // Paragraph 13 is the second row, twelve header paragraphs on.
        QCOMPARE(doc.paragraph(13).text.toString(),
                 "2         14:03:00  Spruch          2m        Lage [AB]");
        QVERIFY(doc.text().contains("\nAB        "));
        // With one origin no desk is named anywhere, neither in the rows nor in the list of
        // initials.
        QVERIFY(!doc.text().contains("Platz"));
        std::setlocale(LC_TIME, "C");
    }
};

// The builder needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestProtocolBuilder)
#include "tst_protocolbuilder.moc"
