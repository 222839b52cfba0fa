// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemFaults.h"
#include "PdfText.h"
#include "SmallRecord.h"

#include "journal/Error.h"
#include "journal/RadioLog.h"
#include "protocol/Printing.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace
{

using testing::firstWord;
using testing::pageTexts;
using testing::pdfPages;
using testing::pdfWords;
using testing::run;
using testing::Word;

// A4 and nothing held back at the edges, as QPrinter::setFullPage gives it.
void fullPageA4(QPdfWriter& writer)
{
    // Zero margins in points, A4 portrait: the device can paint from the paper's edge, so anything
    // kept off the edge comes from printDocument.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(),
                                     QPageLayout::Point));
}

// A4 in points: 210 mm × 72 / 25.4 = 595.276 and 297 mm × 72 / 25.4 = 841.89.
constexpr qreal kA4Width = 595.276;
constexpr qreal kA4Height = 841.89;

// Drops the "Seite k von N" lines, so checks on order and on how far a page is filled see only the
// body.
QList<Word> withoutFooters(const QList<Word>& words)
{
    return testing::splitFooters(words).body;
}

// Builds a protocol whose rows come from fillNumberedRecord: "Meldung-i", with every longEvery-th
// row wrapped.
protocol::Document numberedProtocol(int rows, int longEvery, int repeats)
{
    testing::SmallOperation op;
    testing::fillNumberedRecord(op.radioLog(), rows, longEvery, repeats);
    return protocol::buildProtocol(op);
}

// The protocol of the small record, whose expected text is kept in small-record.txt.
protocol::Document smallProtocol()
{
    testing::SmallOperation op;
    auto& log = op.radioLog();
    testing::fillSmallRecord(log);
    return protocol::buildProtocol(op);
}

} // namespace

class TestPrinting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // pdftotext is needed by nearly every test. A failure in initTestCase stops the whole run,
        // not a single test.
        QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "poppler-utils needed");
    }

    void wholeDocumentOnThePage()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("druck.pdf");
        const protocol::Document doc = smallProtocol();
        {
            QPdfWriter writer(pdf);
            fullPageA4(writer);
            protocol::printDocument(doc, writer);
        }
        // With -layout each printed line stays one text line. Collapsing runs of spaces lets every
        // non-blank paragraph be found as a whole line, padding between columns aside.
        QCOMPARE(pdfPages(pdf), 1);
        QStringList printed = run("pdftotext", {"-layout", pdf, "-"}).split('\n');
        for (QString& line : printed)
            line = line.simplified();
        for (qsizetype i = 0; i < doc.paragraphCount(); ++i) {
            const QString text = doc.paragraph(i).text.toString();
            if (!text.trimmed().isEmpty())
                QVERIFY2(printed.contains(text.simplified()), qPrintable(text));
        }
    }

    // On paper too, the codes stand where the characters were.
    void hiddenCharactersArePrintedAsCodes()
    {
        // A single row whose text holds the right-to-left override and the NUL. It is numbered 1,
        // so its printed line starts with "1 14:05:33".
        testing::SmallOperation op;
        journal::appendRadioLogRow(op.radioLog(), "14:05:33", "Spruch", "2m",
                                   testing::kDeceivingText);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("druck.pdf");
        {
            QPdfWriter writer(pdf);
            fullPageA4(writer);
            protocol::printDocument(protocol::buildProtocol(op), writer);
        }
        QStringList printed = run("pdftotext", {"-layout", pdf, "-"}).split('\n');
        for (QString& line : printed)
            line = line.simplified();
        QVERIFY2(printed.contains(QStringLiteral("1 14:05:33 Spruch 2m ") +
                                  testing::kDeceivingTextWritten),
                 qPrintable(printed.join('\n')));
    }

    void straightColumnsFromTheEdge()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("druck.pdf");
        {
            QPdfWriter writer(pdf);
            fullPageA4(writer);
            protocol::printDocument(smallProtocol(), writer);
        }
        const QList<Word> words = pdfWords(pdf);

        // No margin of its own: the first column starts at the paper's edge.
        const Word lfd = firstWord(words, "Lfd.");
        // Under one point from the left edge means the first column has no margin of its own.
        QVERIFY2(lfd.box.left() < 1.0, qPrintable(lfd.text));
        QVERIFY(firstWord(words, "+").box.top() < 10.0);

        // Each column's left edge is taken from its heading, and the values below it must start
        // within half a point of it.
        const qreal timeColumn = firstWord(words, "Uhrzeit").box.left();
        const qreal channelColumn = firstWord(words, "Über").box.left();
        const qreal textColumn = firstWord(words, "Text").box.left();
        QCOMPARE_GT(timeColumn, 50.0);
        for (const char* time : {"14:05:33", "14:07:10", "14:10:00"})
            QVERIFY2(qAbs(firstWord(words, time).box.left() - timeColumn) < 0.5, qPrintable(time));
        // In the small record "2m" stands in rows 1, 4 and 7 and "Draht" in row 3, which gives the
        // 4 counted here; rows 2, 5 and 6 have other channels or none.
        int channels = 0;
        for (const Word& w : words)
            if (w.text == "2m" || w.text == "Draht") {
                QVERIFY2(qAbs(w.box.left() - channelColumn) < 0.5, qPrintable(w.text));
                ++channels;
            }
        QCOMPARE(channels, 4);
        for (const char* text : {"Lage:", "Grüße", "Nachalarmierung"})
            QVERIFY2(qAbs(firstWord(words, text).box.left() - textColumn) < 0.5, qPrintable(text));

        // The heading: centred on the page and larger than the rows.
        QList<Word> heading;
        // The heading is every word printed above "Einsatzbeginn".
        for (const Word& w : words)
            if (w.box.top() < firstWord(words, "Einsatzbeginn").box.top())
                heading.append(w);
        QCOMPARE(heading.size(), 18);
        // The middle of the heading, from its first word's left to its last word's right, must lie
        // within 4 points of 297.6, half the A4 width.
        const qreal middle = (heading.front().box.left() + heading.back().box.right()) / 2;
        QVERIFY2(qAbs(middle - kA4Width / 2) < 4.0, qPrintable(QString::number(middle)));
        QCOMPARE_GT(heading.front().box.height(), 1.3 * lfd.box.height());
    }

    void fullPageKeepsToThePrintableArea()
    {
        // A full-page printer whose border of 5 mm takes no ink.
        QTemporaryDir dir;
        const QString pdf = dir.filePath("rand.pdf");
        // 5 mm in points: 5 × 72 / 25.4 ≈ 14.17.
        const qreal border = 5 * 72 / 25.4;
        {
            QPdfWriter writer(pdf);
            // The margins and the minimum margins are both 5 mm, and full-page mode is set.
            QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                               QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter,
                               QMarginsF(5, 5, 5, 5));
            layout.setMode(QPageLayout::FullPageMode);
            QVERIFY(writer.setPageLayout(layout));
            // The device itself paints from the paper's edge.
            QCOMPARE_GT(writer.width(), (kA4Width - 1) / 72 * writer.resolution());
            protocol::printDocument(smallProtocol(), writer);
        }
        const QList<Word> words = pdfWords(pdf);
        QVERIFY(!words.isEmpty());
        // The first column starts at the border and no word reaches into the right-hand border.
        QCOMPARE_LT(qAbs(firstWord(words, "Lfd.").box.left() - border), 0.5);
        QCOMPARE_GE(firstWord(words, "+").box.top(), border - 0.5);
        for (const Word& w : words)
            QVERIFY2(w.box.right() <= kA4Width - border + 0.5, qPrintable(w.text));
    }

    void longLogOverSeveralPages()
    {
        testing::SmallOperation op;
        auto& log = op.radioLog();
        // 400 rows of one line each, enough for at least five pages.
        for (int i = 1; i <= 400; ++i)
            journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m",
                                       QStringLiteral("Meldung-%1").arg(i));
        const auto doc = protocol::buildProtocol(op);

        QTemporaryDir dir;
        const QString pdf = dir.filePath("lang.pdf");
        int laidOutPages = 0;
        {
            QPdfWriter writer(pdf);
            fullPageA4(writer);
            // The page count from layOutForPrinting is taken on the same writer before printing,
            // and the PDF must have exactly that many pages.
            laidOutPages = protocol::layOutForPrinting(doc, writer).pageCount();
            protocol::printDocument(doc, writer);
        }
        QCOMPARE_GE(laidOutPages, 5);
        QCOMPARE(pdfPages(pdf), laidOutPages);

        // Every row once, in order, and whole on the paper.
        const QList<Word> words = pdfWords(pdf);
        // expected walks Meldung-1 to Meldung-400 in printed order. It ends at 401 only if every
        // row appears once and in sequence.
        int expected = 1;
        for (const Word& w : words) {
            // No word may stand even partly off the paper.
            QVERIFY2(w.box.bottom() <= kA4Height + 0.5 && w.box.top() >= 0, qPrintable(w.text));
            if (w.text.startsWith("Meldung-")) {
                QCOMPARE(w.text, QStringLiteral("Meldung-%1").arg(expected));
                ++expected;
            }
        }
        QCOMPARE(expected, 401);
        // The last row lands on the last laid-out page.
        QCOMPARE(firstWord(words, "Meldung-400").page, laidOutPages);
    }

    void veryLongLogPagedLikeOneLayout()
    {
        // Long enough to be laid out in several pieces, with rows of one and of three lines.
        testing::SmallOperation op;
        auto& log = op.radioLog();
        const QString filler = QStringLiteral("Wasserversorgung über zwei B-Leitungen aufgebaut, ");
        // With i % 5, rows 5, 10, … 4000 carry three filler clauses and wrap, 800 in all; the
        // other 3200 take one line.
        for (int i = 1; i <= 4000; ++i)
            journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m",
                                       i % 5 ? QStringLiteral("Meldung-%1").arg(i)
                                             : QStringLiteral("Meldung-%1 ").arg(i) +
                                                   filler.repeated(3) +
                                                   QStringLiteral("Ende-%1").arg(i));
        const auto doc = protocol::buildProtocol(op);

        QTemporaryDir dir;
        const QString pdf = dir.filePath("sehrlang.pdf");
        int oneLayoutPages = 0;
        {
            QPdfWriter writer(pdf);
            fullPageA4(writer);
            oneLayoutPages = protocol::layOutForPrinting(doc, writer).pageCount();
            protocol::printDocument(doc, writer);
        }
        QCOMPARE(pdfPages(pdf), oneLayoutPages);

        const QList<Word> words = pdfWords(pdf);
        int meldung = 1;
        // The long rows are the multiples of 5, so ende starts at 5, steps by 5 and ends at 4005
        // after Ende-4000.
        int ende = 5;
        QMap<int, qreal> pageBottom;
        QMap<int, qreal> footerTop;
        // The top of each page's footer, found by its word "Seite".
        for (const Word& w : words)
            if (w.text == "Seite")
                footerTop[w.page] = w.box.top();
        for (const Word& w : withoutFooters(words)) {
            pageBottom[w.page] = qMax(pageBottom.value(w.page), w.box.bottom());
            if (w.text.startsWith("Meldung-"))
                QCOMPARE(w.text, QStringLiteral("Meldung-%1").arg(meldung++));
            else if (w.text.startsWith("Ende-")) {
                QCOMPARE(w.text, QStringLiteral("Ende-%1").arg(ende));
                ende += 5;
            }
        }
        QCOMPARE(meldung, 4001);
        QCOMPARE(ende, 4005);
        // No page left half empty where one piece ends and the next begins: the body reaches
        // down to the blank line above the footer.
        const qreal line = firstWord(words, "Meldung-1").box.height();
        // The last page is left out because the body may end anywhere on it. Every other page must
        // reach to within 3.5 lines of its footer.
        for (int page = 1; page < oneLayoutPages; ++page)
            QVERIFY2(pageBottom.value(page) > footerTop.value(page) - 3.5 * line,
                     qPrintable(QString::number(page)));
    }

    void wrappedRowHangsBy70Points()
    {
        testing::SmallOperation op;
        auto& log = op.radioLog();
        QStringList parts;
        // w001 to w060: zero padding to three digits keeps every word the same width and starting
        // with 'w'.
        for (int i = 1; i <= 60; ++i)
            parts.append(QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0')));
        journal::appendRadioLogRow(log, "14:05:33", "Spruch", "2m", parts.join(' '));
        const auto doc = protocol::buildProtocol(op);

        QTemporaryDir dir;
        const QString pdf = dir.filePath("umbruch.pdf");
        {
            QPdfWriter writer(pdf);
            fullPageA4(writer);
            protocol::printDocument(doc, writer);
        }
        QMap<qreal, qreal> lineStarts; // top of each line -> left of its first word
        for (const Word& w : withoutFooters(pdfWords(pdf))) {
            // Only the row number "1" and the w-words are kept. Lines are keyed by top edge
            // rounded to 0.1 pt so that words on one line share a key, and the smallest left per
            // line is its start.
            if (!w.text.startsWith('w') && w.text != "1")
                continue;
            const qreal top = qRound(w.box.top() * 10) / 10.0;
            lineStarts[top] =
                lineStarts.contains(top) ? qMin(lineStarts[top], w.box.left()) : w.box.left();
        }
        const QList<qreal> starts = lineStarts.values();
        QCOMPARE_GE(starts.size(), 3);
        // The first line starts at the paper's edge with the row number. At least two wrapped
        // lines follow, each starting 70 points in.
        QVERIFY2(starts.at(0) < 1.0, qPrintable(QString::number(starts.at(0))));
        for (qreal start : starts.mid(1))
            QVERIFY2(qAbs(start - 70.0) < 0.5, qPrintable(QString::number(start)));
    }

    // On paper a corrected row has a line through it from its first character to its last,
    // in the middle of its letters, and the number of its correction after it has none; nor
    // has any other row.
    void correctedRowsStruckOnPaper()
    {
        // Only this test needs pdftoppm, so it is skipped here instead of failing the run in
        // initTestCase.
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("pdftoppm (poppler-utils) is needed to look at the printed page");
        testing::SmallOperation op;
        testing::fillCorrectedRecord(op.radioLog());
        QTemporaryDir dir;
        const QString pdf = dir.filePath("druck.pdf");
        {
            QPdfWriter writer(pdf);
            fullPageA4(writer);
            protocol::printDocument(protocol::buildProtocol(op), writer);
        }
        // 144 dpi gives 2 pixels per point.
        constexpr int kDpi = 144;
        // With -singlefile the image is written as seite.png, with no page number added.
        run("pdftoppm", {"-r", QString::number(kDpi), "-gray", "-png", "-singlefile", pdf,
                         dir.filePath("seite")});
        const QImage page(dir.filePath("seite.png"));
        QVERIFY(!page.isNull());
        const qreal scale = kDpi / 72.0;
        // The rows of the radio log: words by the line they stand on.
        QMap<int, QList<Word>> lines;
        // Words are grouped by their top edge rounded to a quarter point, one group per printed
        // line; QMap keeps the groups top to bottom.
        for (const Word& w : withoutFooters(pdfWords(pdf)))
            lines[qRound(w.box.top() * 4)].append(w);
        // Whether a line runs across the band of `words` from the first one's left to the last
        // one's right, in the middle half of their height.
        const auto lineThrough = [&](const QList<Word>& words) {
            // The band is the union of the words' boxes, narrowed by a pixel at each side, and
            // only its middle half in height is scanned. A pixel row counts as a line when more
            // than 95 % of its pixels are darker than 128. For a band from 100 to 200 pt, x runs
            // from 201 to 399, 199 pixels, so at least 190 must be dark.
            QRectF band = words.front().box;
            for (const Word& w : words)
                band |= w.box;
            const int left = qCeil(band.left() * scale) + 1;
            const int right = qFloor(band.right() * scale) - 1;
            const int top = qCeil((band.top() + band.height() / 4) * scale);
            const int bottom = qFloor((band.bottom() - band.height() / 4) * scale);
            for (int y = top; y <= bottom; ++y) {
                int dark = 0;
                for (int x = left; x <= right; ++x)
                    dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
                if (dark > (right - left + 1) * 95 / 100)
                    return true;
            }
            return false;
        };
        // Each row with the lines it wraps onto, which start at the hanging indent.
        QList<QList<QList<Word>>> rows;
        bool inRow = false;
        for (const QList<Word>& words : lines) {
            // A row starts at a line of at least five words whose second word has two colons, its
            // time. Lines starting at the 70 pt indent continue that row, and any other line ends
            // it.
            if (words.size() >= 5 && words.at(1).text.count(':') == 2) {
                rows.append({words});
                inRow = true;
            } else if (inRow && qAbs(words.front().box.left() - 70) < 1) {
                rows.back().append(words);
            } else {
                inRow = false;
            }
        }
        QStringList struck;
        for (const QList<QList<Word>>& row : rows) {
            const QString number = row.front().front().text;
            // A row counts as corrected if "(berichtigt" stands on any of its lines.
            bool corrected = false;
            for (const QList<Word>& line : row)
                for (const Word& w : line)
                    corrected = corrected || w.text == "(berichtigt";
            if (corrected)
                struck.append(number);
            bool suffixSeen = false;
            for (const QList<Word>& line : row) {
                // suffix is the index of "(berichtigt" on this line, or the line's size if it is
                // absent. Once the suffix has appeared, every later line of the row is all suffix,
                // so from becomes 0.
                qsizetype suffix = 0;
                while (suffix < line.size() && line.at(suffix).text != "(berichtigt")
                    ++suffix;
                // What stands before the suffix, and the suffix from where it starts.
                const qsizetype from = suffixSeen ? 0 : suffix;
                // Words before from must be struck exactly when the row is corrected. Words from
                // from onwards must never be, which covers the correction's number. On a line with
                // no suffix yet, from equals the size and only the first check runs.
                if (from > 0)
                    QVERIFY2(lineThrough(line.mid(0, from)) == corrected, qPrintable(number));
                if (from < line.size())
                    QVERIFY2(!lineThrough(line.mid(from)), qPrintable(number));
                suffixSeen = suffixSeen || suffix < line.size();
            }
        }
        // One row is found for each of the six rows appended by fillCorrectedRecord.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(struck, (QStringList{"1", "2", "5"}));
    }

    void everyPageNumbered_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("longEvery");
        QTest::addColumn<int>("repeats");
        // The same border is also used as minimum margins, in full-page mode, as in
        // fullPageKeepsToThePrintableArea.
        QTest::addColumn<qreal>("border"); // mm on every side that take no ink
        QTest::addColumn<int>("minPages");
        QTest::addRow("one page") << 20 << 5 << 3 << 0.0 << 1;
        QTest::addRow("several pages") << 400 << 5 << 3 << 0.0 << 5;
        QTest::addRow("several pages, printer with a border") << 400 << 5 << 3 << 5.0 << 5;
        QTest::addRow("laid out in pieces") << 4000 << 5 << 3 << 0.0 << 60;
        // With longEvery 1, each of the 1000 rows carries 20 filler clauses, which should give at
        // least 150 pages.
        QTest::addRow("more than is kept laid out") << 1000 << 1 << 20 << 0.0 << 150;
    }

    // "Seite k von N" at the foot of page k of N, centred, in the base font, inside the
    // printable area and clear of the body; the body over the pages whole and in order.
    void everyPageNumbered()
    {
        QFETCH(int, rows);
        QFETCH(int, longEvery);
        QFETCH(int, repeats);
        QFETCH(qreal, border);
        QFETCH(int, minPages);
        const protocol::Document doc = numberedProtocol(rows, longEvery, repeats);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("seiten.pdf");
        {
            QPdfWriter writer(pdf);
            QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                               QMarginsF(border, border, border, border), QPageLayout::Millimeter,
                               QMarginsF(border, border, border, border));
            layout.setMode(QPageLayout::FullPageMode);
            QVERIFY(writer.setPageLayout(layout));
            protocol::printDocument(doc, writer);
        }
        const int pages = pdfPages(pdf);
        QCOMPARE_GE(pages, minPages);

        const QStringList texts = pageTexts(pdf);
        QCOMPARE(texts.size(), pages);
        for (int k = 1; k <= pages; ++k) {
            // Trailing blank lines are dropped, so the last line left is page k's footer.
            QStringList lines = texts.at(k - 1).split(QLatin1Char('\n'));
            while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
                lines.removeLast();
            QVERIFY2(!lines.isEmpty(), qPrintable(QString::number(k)));
            QCOMPARE(lines.back().simplified(),
                     QStringLiteral("Seite %1 von %2").arg(k).arg(pages));
            // "Seite" occurs once per page, so it appears nowhere but in the footer.
            QCOMPARE(texts.at(k - 1).count(QLatin1String("Seite")), 1);
        }

        // The border in points; 0 for the rows without one.
        const qreal edge = border * 72 / 25.4;
        const QList<Word> words = pdfWords(pdf);
        // footers is keyed by page, so its size equal to the page count means one footer on every
        // page.
        const auto [body, footers] = testing::splitFooters(words);
        QCOMPARE(footers.size(), pages);
        // A character of the rows: the footer's must be the same, fixed pitch and 10 pt.
        const Word row = firstWord(words, "Meldung-1");
        // The width per character of "Meldung-1", nine characters. Footer words matching it within
        // 0.05 pt, and in height within 0.1 pt, show the same fixed-pitch font at the same size.
        const qreal advance = row.box.width() / row.text.size();
        QMap<int, qreal> bodyBottom;
        for (const Word& w : body)
            bodyBottom[w.page] = qMax(bodyBottom.value(w.page), w.box.bottom());
        for (auto it = footers.cbegin(); it != footers.cend(); ++it) {
            const QList<Word>& foot = it.value();
            const QString where = QStringLiteral("page %1").arg(it.key());
            // Four words: "Seite", k, "von", N.
            QCOMPARE(foot.size(), 4);
            const qreal middle = (foot.front().box.left() + foot.back().box.right()) / 2;
            QVERIFY2(qAbs(middle - kA4Width / 2) < 1.0, qPrintable(where));
            for (const Word& w : foot) {
                // The footer's bottom lies within the last two points above the printable area's
                // bottom edge, neither lower nor higher.
                QVERIFY2(w.box.bottom() <= kA4Height - edge + 0.5, qPrintable(where));
                QVERIFY2(w.box.bottom() > kA4Height - edge - 2.0, qPrintable(where));
                QVERIFY2(qAbs(w.box.height() - row.box.height()) < 0.1, qPrintable(where));
                QVERIFY2(qAbs(w.box.width() / w.text.size() - advance) < 0.05,
                         qPrintable(where + ": " + w.text));
            }
            // The body on each page ends above its footer.
            QVERIFY2(bodyBottom.value(it.key()) < foot.front().box.top(), qPrintable(where));
        }

        int meldung = 1;
        // Long rows are the multiples of longEvery. For 400 rows with longEvery 5 that makes 80 of
        // them, and ende ends at (80 + 1) × 5 = 405.
        int ende = longEvery;
        for (const Word& w : body) {
            // No body word starts above the top border.
            QVERIFY2(w.box.top() >= edge - 0.5, qPrintable(w.text));
            if (w.text.startsWith("Meldung-"))
                QCOMPARE(w.text, QStringLiteral("Meldung-%1").arg(meldung++));
            else if (w.text.startsWith("Ende-")) {
                QCOMPARE(w.text, QStringLiteral("Ende-%1").arg(ende));
                ende += longEvery;
            }
        }
        QCOMPARE(meldung, rows + 1);
        QCOMPARE(ende, (rows / longEvery + 1) * longEvery);
    }

    // The PDF is to go into "fehlt", a folder that was never made, so printing cannot start and
    // must throw journal::Error with this message; QFAIL catches a return without one.
    void printerThatCannotStart()
    {
        QTemporaryDir dir;
        QPdfWriter writer(dir.filePath("fehlt/druck.pdf"));
        try {
            protocol::printDocument(smallProtocol(), writer);
            QFAIL("printed");
        } catch (const journal::Error& error) {
            QCOMPARE(error.message(), "Der Drucker kann nicht gestartet werden");
        }
    }
};

// QTEST_MAIN makes a full application for the page rendering these tests use.
QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
