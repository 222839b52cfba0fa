// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSystemFaults.h"
#include "PdfText.h"
#include "SmallRecord.h"
#include "WorkingFolder.h"

#include "journal/Error.h"
#include "protocol/RtfWriter.h"
#include "protocol/Saving.h"

#include <csignal>
#include <fcntl.h>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/file.h>
#include <unistd.h>

namespace
{

constexpr qreal kA4Width = 595.276;
constexpr qreal kA4Height = 841.89;

protocol::Document smallProtocol()
{
    testing::SmallOperation op;
    auto& log = op.radioLog();
    testing::fillSmallRecord(log);
    testing::addRow(log, "8", {"14:20:00", "Spruch", "2m", testing::kTrickyText});
    return protocol::buildProtocol(op);
}

// The paragraphs of an HTML page written by unrtf, entities decoded.
QStringList unrtfParagraphs(const QString& rtfPath)
{
    // Runs unrtf synchronously with a 30 s limit. On a timeout or a nonzero exit, the result is
    // one marker paragraph that carries the process error, so a QCOMPARE against expected
    // paragraphs fails and shows why instead of comparing empty lists.
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), rtfPath});
    if (!unrtf.waitForFinished(30000) || unrtf.exitCode() != 0)
        return {QStringLiteral("<unrtf failed: %1>").arg(unrtf.errorString())};
    QString html = QString::fromUtf8(unrtf.readAllStandardOutput());
    // Cuts everything before <body>, so text from the page head does not turn into paragraphs.
    html = html.mid(html.indexOf(QLatin1String("<body>")));
    // Line ends in HTML are blanks; only <br> ends a paragraph.
    html.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Once newlines are blanks, each <br> becomes the only separator that the split further down
    // breaks on.
    html.replace(QLatin1String("<br>"), QLatin1String("\n"));
    // Strips every remaining tag with a non-greedy bracket match, leaving only text and entity
    // references.
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));

    // Names this decoder knows. An unknown name falls back to m.captured(0), so it stays as
    // written, e.g. "&foo;", and shows up in a failing comparison.
    static const QHash<QString, QString> named{
        {"amp", "&"},    {"lt", "<"},    {"gt", ">"},    {"quot", "\""}, {"nbsp", "\u00a0"},
        {"auml", "ä"},   {"ouml", "ö"},  {"uuml", "ü"},  {"Auml", "Ä"},  {"Ouml", "Ö"},
        {"Uuml", "Ü"},   {"szlig", "ß"}, {"euro", "€"},  {"ndash", "–"}, {"Omega", "Ω"},
        {"permil", "‰"}, {"rsquo", "’"}, {"lsquo", "‘"}, {"rdquo", "”"}, {"ldquo", "“"}};
    QString text;
    // Matches both "&name;" and "&#1046;". Group 1 is "#" only for numeric references, and group 2
    // is the name or the number.
    static const QRegularExpression entity(QStringLiteral("&(#?)(\\w+);"));
    qsizetype last = 0;
    // Rebuilds the text piece by piece: the literal stretch since the previous match, then the
    // decoded entity. last marks where the next literal stretch starts.
    for (auto it = entity.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        text += html.mid(last, m.capturedStart() - last);
        // toUInt() reads base 10, so only decimal references decode. For example, "&#1046;"
        // becomes Ж (U+0416).
        if (m.captured(1) == QLatin1String("#"))
            text += QChar(char16_t(m.captured(2).toUInt())); // surrogates come one by one
        else
            text += named.value(m.captured(2), m.captured(0));
        last = m.capturedEnd();
    }
    // Appends the text after the last entity, or the whole text when there was none.
    text += html.mid(last);
    QStringList paragraphs = text.split(QLatin1Char('\n'));
    // unrtf writes a run of blanks as one.
    for (QString& p : paragraphs)
        p = p.simplified();
    // Only trailing empty paragraphs are dropped, such as those after a final <br>. Inner empty
    // ones stay, so blank lines must sit at the same positions as in paragraphTexts.
    while (!paragraphs.isEmpty() && paragraphs.back().isEmpty())
        paragraphs.removeLast();
    return paragraphs;
}

// The runs of an HTML page inside <tag>…</tag>, tags and blanks as unrtfParagraphs treats them.
QStringList taggedRuns(const QString& html, const QString& tag)
{
    // Each run is matched non-greedily, so it ends at the first closing tag.
    // DotMatchesEverythingOption lets a run span line breaks, which simplified() later turns into
    // blanks.
    QStringList runs;
    const QRegularExpression run(QStringLiteral("<%1>(.*?)</%1>").arg(tag),
                                 QRegularExpression::DotMatchesEverythingOption);
    for (auto it = run.globalMatch(html); it.hasNext();) {
        QString text = it.next().captured(1);
        // Tags nested inside the run, such as a font change, are dropped, leaving only its text.
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        runs.append(text.simplified());
    }
    return runs;
}

// The expected side of the read-back comparisons. Each paragraph is simplified the same way the
// unrtf and PDF texts are, so a reader's spacing does not count.
QStringList paragraphTexts(const protocol::Document& doc)
{
    QStringList texts;
    for (qsizetype i = 0; i < doc.paragraphCount(); ++i)
        texts.append(doc.paragraph(i).text.toString().simplified());
    return texts;
}

// The RTF paragraphs: the writer puts each on a line of its own.
QStringList rtfParagraphs(const QByteArray& rtf)
{
    // Relies on the writer starting each body paragraph on its own line with \pard. The header,
    // the font table and the footer group start otherwise and are left out.
    QStringList lines;
    for (const QByteArray& line : rtf.split('\n'))
        if (line.startsWith("\\pard"))
            lines.append(QString::fromLatin1(line));
    return lines;
}

// One group from the first byte to the last, every brace inside escaped or matched.
bool oneBalancedGroup(const QByteArray& rtf)
{
    // Trimming first lets a trailing newline after the closing brace pass.
    const QByteArray body = rtf.trimmed();
    int depth = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == '\\') {
            ++i;
        } else if (body[i] == '{') {
            ++depth;
        } else if (body[i] == '}') {
            // A closing brace that brings the depth back to zero must be the last byte. For
            // example, "{a}{b}" fails at its first '}' (i = 2, size 6), as does a stray '}' that
            // would push the depth below zero.
            if (--depth < 0 || (depth == 0 && i != body.size() - 1))
                return false;
        } else if (depth == 0) {
            // Any byte outside the braces fails, for instance text before the first '{' or between
            // two groups.
            return false;
        }
    }
    // An unclosed group fails. For example, "{a" ends at depth 1.
    return depth == 0;
}

} // namespace

// Qt Test runs the private slots in declaration order. Each test builds its own document, and
// tests that save do so into a folder of their own.
class TestRtfSaving : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // If initTestCase fails, Qt Test runs none of the test functions, so a missing unrtf stops
        // the run here instead of failing each read-back separately.
        QVERIFY2(!QStandardPaths::findExecutable("unrtf").isEmpty(),
                 "unrtf is needed to read the saved files back");
    }

    void documentFrame()
    {
        const QByteArray rtf = protocol::toRtf(smallProtocol());
        // The declared code page 1252 is what gives the \'xx escapes in characters_data their
        // meaning, e.g. € as \'80.
        QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1252"));
        // Font 0 must be a modern Courier New with charset 0. Further control words such as \fprq1
        // may sit between \fmodern and \fcharset0.
        QVERIFY(QString::fromLatin1(rtf).contains(QRegularExpression(
            QStringLiteral(R"(\{\\fonttbl\{\\f0\\fmodern(\\\w+)*\\fcharset0 Courier New;\}\})"))));
        QVERIFY(rtf.contains("\\fprq1")); // fixed pitch
        QVERIFY(rtf.contains("\\deff0"));
        // The page leaves room for the 92-column rule: 10 pt Courier is 120 twips a column.
        const auto number = [&](const char* word) {
            // Finds the first \word followed by digits. A missing word yields -1, which makes the
            // width checks fail.
            const auto m = QRegularExpression(QStringLiteral("\\\\%1(\\d+)").arg(word))
                               .match(QString::fromLatin1(rtf));
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        // 11906 twips is 210 mm, the A4 paper width.
        QCOMPARE(number("paperw"), 11906); // A4
        // 92 × 120 = 11040 twips of text width, so the left and right margins together may use at
        // most 866 twips.
        QCOMPARE_GE(number("paperw") - number("margl") - number("margr"), 92 * 120);
        QVERIFY(oneBalancedGroup(rtf));
        // Every character above ASCII has to reach the file escaped, as characters_data spells out
        // case by case.
        for (const char byte : rtf)
            QVERIFY2(static_cast<unsigned char>(byte) < 0x80, "raw 8-bit byte in the RTF");
    }

    void paragraphFormats()
    {
        // Positions below follow the small protocol: 0 is the heading, 1 the first body line, 8
        // the E I N S A T Z section heading, 10 the column header and 12 the first log row.
        const QStringList paragraphs = rtfParagraphs(protocol::toRtf(smallProtocol()));
        QCOMPARE(paragraphs.size(), 20);
        for (const QString& p : paragraphs) {
            // 1400 twips is 70 pt. The negative first-line indent pulls the first line back to the
            // margin, so continuation lines hang under the text column.
            QVERIFY2(p.contains("\\li1400\\fi-1400"), qPrintable(p)); // hanging 70 pt
            QVERIFY2(p.endsWith("\\par"), qPrintable(p));
        }
        const QString heading = paragraphs.at(0);
        QVERIFY(heading.contains(" + + + S P R E C H K L A D D E + + +\\par"));
        QVERIFY(heading.contains("\\qc"));
        QVERIFY(heading.contains("\\fs28"));
        // Requires \b to be followed by a blank or a backslash, so it is the bold control word
        // itself and not the start of a longer word.
        QVERIFY(heading.contains(QRegularExpression(R"(\\b[ \\])")));
        QVERIFY(paragraphs.at(1).contains("\\ql"));
        QVERIFY(paragraphs.at(8).contains("\\fs28\\b E I N S A T Z"));
        QVERIFY(paragraphs.at(10).contains("\\fs20\\b Lfd. Nr."));
        // \fs counts half-points, so \fs20 is 10 pt. The row text starts with its number padded
        // out to the time column.
        QVERIFY(paragraphs.at(12).contains("\\ql\\plain\\f0\\fs20 1         14:05:33"));
        // Only the heading is centred; every later paragraph is left-aligned.
        for (const QString& p : paragraphs.mid(1))
            QVERIFY2(!p.contains("\\qc"), qPrintable(p));
    }

    void characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("rtf");

        QTest::addRow("plain") << "Lage 2m" << QByteArray(" Lage 2m\\par");
        QTest::addRow("leading blank kept") << " x" << QByteArray("  x\\par");
        QTest::addRow("backslash and braces") << "a\\b{c}" << QByteArray(" a\\\\b\\{c\\}\\par");
        QTest::addRow("umlauts and sharp s") << "äÖüß" << QByteArray(" \\'e4\\'d6\\'fc\\'df\\par");
        QTest::addRow("euro, per mille, dash") << "€‰–" << QByteArray(" \\'80\\'89\\'96\\par");
        QTest::addRow("beyond the code page") << "ЖΩ" << QByteArray(" \\u1046?\\u937?\\par");
        QTest::addRow("high BMP is negative") << "\uFFFD" << QByteArray(" \\u-3?\\par");
        QTest::addRow("outside the BMP") << "🚒" << QByteArray(" \\u-10179?\\u-8558?\\par");
        QTest::addRow("undefined in the code page") << "\u0081" << QByteArray(" \\u129?\\par");
        // \tab is followed by a blank, so the digit 1 is not read as a parameter of the control
        // word.
        QTest::addRow("digit after a control word") << "\t1" << QByteArray(" \\tab 1\\par");
        // Both a bare \n and \r\n become one \line, so a line break stays inside the paragraph.
        QTest::addRow("line break kept") << "a\nb\r\nc" << QByteArray(" a\\line b\\line c\\par");
    }

    void characters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, rtf);
        // A document with only one line, searched anywhere in the output, so only the paragraph's
        // text bytes are checked, not the frame around them.
        protocol::Document doc;
        doc.addLine(text);
        const QByteArray written = protocol::toRtf(doc);
        QVERIFY2(written.contains(rtf), written.constData());
    }

    void longParagraphsComeThroughWhole_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("rtf");
        QTest::addRow("plain") << "a" << QByteArray("a");
        QTest::addRow("code page escape") << "€" << QByteArray("\\'80");
        QTest::addRow("unicode escape") << "Ж" << QByteArray("\\u1046?");
        QTest::addRow("mixed") << "x\\Ж🚒{" << QByteArray("x\\\\\\u1046?\\u-10179?\\u-8558?\\{");
    }

    void longParagraphsComeThroughWhole()
    {
        QFETCH(QString, unit);
        QFETCH(QByteArray, rtf);
        // Far more than the writer's buffer holds, in pieces that do not divide it evenly.
        protocol::Document doc;
        for (const int count : {1, 39999, 100003})
            doc.addLine(unit.repeated(count));
        const QStringList paragraphs = rtfParagraphs(protocol::toRtf(doc));
        QCOMPARE(paragraphs.size(), 3);
        for (const int count : {1, 39999, 100003}) {
            const QString expected = " " + QString::fromLatin1(rtf.repeated(count)) + "\\par";
            // Checked with contains(), so each of the three paragraphs must appear whole, whatever
            // their order.
            QVERIFY(paragraphs.contains(QStringLiteral("\\pard\\ql\\plain\\f0\\fs20") + expected));
        }
    }

    void readBackByUnrtf()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Protokoll.rtf");
        const protocol::Document doc = smallProtocol();
        // Unlike the other tests, this goes through saveRtf to a real file, so what unrtf reads is
        // the saved bytes.
        protocol::saveRtf(doc, path);
        const QStringList read = unrtfParagraphs(path);
        QCOMPARE(read, paragraphTexts(doc));
        // The extra row from smallProtocol must come back with its columns joined by single blanks
        // after simplification.
        QVERIFY(read.contains(QStringLiteral("8 14:20:00 Spruch 2m ") + testing::kTrickyText));
    }

    // The struck part of a corrected row is struck for both readers, and the number of its
    // correction after it is not; the text reads as the document has it.
    void struckRowsReadByTwoReaders()
    {
        testing::SmallOperation op;
        // p.struck counts the leading characters of a paragraph that are struck, and
        // first(p.struck) cuts out that prefix. The corrected record is expected to give three
        // such rows.
        testing::fillCorrectedRecord(op.radioLog());
        const protocol::Document doc = protocol::buildProtocol(op);
        QStringList struck;
        for (qsizetype i = 0; i < doc.paragraphCount(); ++i) {
            const protocol::Document::Paragraph p = doc.paragraph(i);
            if (p.struck > 0)
                struck.append(p.text.first(p.struck).toString().simplified());
        }
        QCOMPARE(struck.size(), 3);
        QTemporaryDir dir;
        const QString rtf = dir.filePath("Protokoll.rtf");
        protocol::saveRtf(doc, rtf);
        // Checks the generated bytes directly, without the saved file. The struck text sits
        // between \strike and \strike0 without any backslash in it. Of the two blanks that follow,
        // one ends \strike0 and the other belongs to the text.
        for (const QString& line : rtfParagraphs(protocol::toRtf(doc)))
            if (line.contains("berichtigt durch"))
                QVERIFY2(
                    line.contains(QRegularExpression(
                        R"(^\\pard.* \\strike [^\\]*\\strike0  \(berichtigt durch Nr\. \d+\)\\par$)")),
                    qPrintable(line));

        // unrtf drops the strike-through in plain paragraphs, so the text must read exactly as the
        // document has it.
        QCOMPARE(unrtfParagraphs(rtf), paragraphTexts(doc));
        // In its HTML, unrtf marks struck text with <s>. Runs are compared in order with the
        // struck prefixes collected above.
        QCOMPARE(taggedRuns(testing::run("unrtf", {"--html", rtf}), "s"), struck);

        const QString soffice = QStandardPaths::findExecutable("soffice");
        if (soffice.isEmpty())
            QSKIP("LibreOffice (soffice) is not installed: no word processor to open the file");
        QProcess office;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir.filePath("home")); // a profile of its own
        office.setProcessEnvironment(environment);
        // LibreOffice writes Protokoll.html beside the RTF, which the next lines open. It gets 180
        // s, as starting a fresh profile can be slow.
        office.start(soffice, {"--headless", "--convert-to", "html", "--outdir", dir.path(), rtf});
        QVERIFY(office.waitForFinished(180000));
        QFile html(dir.filePath("Protokoll.html"));
        QVERIFY2(html.open(QIODevice::ReadOnly), office.readAllStandardError().constData());
        const QString page = QString::fromUtf8(html.readAll());
        // LibreOffice's HTML marks the strike with <strike>, and must give the same three struck
        // prefixes.
        QCOMPARE(taggedRuns(page, "strike"), struck);
        QVERIFY(page.contains("(berichtigt durch Nr. 6)"));
    }

    // A struck part longer than the writer's buffer comes through whole, and so does the rest.
    void longStruckPartComesThroughWhole()
    {
        protocol::Document doc;
        const QString struck = QStringLiteral("Ж").repeated(100003);
        doc.addLine(struck + " (berichtigt durch Nr. 3)", struck.size());
        const QStringList paragraphs = rtfParagraphs(protocol::toRtf(doc));
        QCOMPARE(paragraphs.size(), 1);
        // The struck part must be one \strike … \strike0 pair with nothing inserted where a buffer
        // would fill, followed by the unstruck correction note.
        QCOMPARE(paragraphs.first(), "\\pard\\ql\\plain\\f0\\fs20 \\strike " +
                                         QStringLiteral("\\u1046?").repeated(100003) +
                                         "\\strike0  (berichtigt durch Nr. 3)\\par");
    }

    // A right-to-left override and a NUL reach the file as their codes, which any reader
    // shows as they stand.
    void hiddenCharactersAreWrittenAsCodes()
    {
        testing::SmallOperation op;
        journal::appendRadioLogRow(op.radioLog(), "14:05:33", "Spruch", "2m",
                                   testing::kDeceivingText);
        QTemporaryDir dir;
        const QString path = dir.filePath("Protokoll.rtf");
        protocol::saveRtf(protocol::buildProtocol(op), path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray rtf = file.readAll();
        // The right-to-left override and the NUL must appear as bracketed code points in the text,
        // so a reader shows them instead of acting on them.
        QVERIFY2(rtf.contains("Lage [U+202E]kralb[U+0000] Ende\\par"), rtf.constData());
        QVERIFY(!rtf.contains("\\u8238") && !rtf.contains("\\'00"));
        QVERIFY(unrtfParagraphs(path).contains(QStringLiteral("1 14:05:33 Spruch 2m ") +
                                               testing::kDeceivingTextWritten));
    }

    void footerOnEveryPage()
    {
        const QByteArray rtf = protocol::toRtf(smallProtocol());
        // Exactly one footer group. Placed in the section text, it applies to every page.
        QCOMPARE(rtf.count("{\\footer"), 1);
        const qsizetype at = rtf.indexOf("{\\footer");
        // Section text: the footer comes before the first paragraph, or readers drop it.
        QCOMPARE_LT(at, rtf.indexOf("\n\\pard"));
        // Cuts the footer from "{\footer" up to and including its closing "\par}" (5 bytes).
        const QByteArray footer = rtf.mid(at, rtf.indexOf("\\par}", at) + 5 - at);
        QVERIFY2(oneBalancedGroup(footer), footer.constData());
        QVERIFY2(footer.contains("\\qc") && footer.contains("\\f0\\fs20 "), footer.constData());
        // What a reader shows once it fills in the fields.
        const QString shown =
            QString::fromLatin1(footer)
                .replace(QRegularExpression(R"(\{\\field\{\\\*\\fldinst (\w+)\}\{\\fldrslt +\}\})"),
                         "<\\1>")
                .remove(QRegularExpression(R"(\\\w+ ?|[{}])"));
        QCOMPARE(shown, "Seite <PAGE> von <NUMPAGES>");

        // Room below the body for a line of 10 pt Courier (some 227 twips) and a blank line.
        const auto number = [&](const char* word) {
            // Finds the first \word followed by digits, or -1 when the word is missing.
            const auto m = QRegularExpression(QStringLiteral("\\\\%1(\\d+)").arg(word))
                               .match(QString::fromLatin1(rtf));
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        QCOMPARE_GT(number("footery"), 0);
        // \footery is the footer's distance from the bottom edge. The bottom margin must exceed it
        // by at least 454 twips, two lines of about 227 twips each.
        QCOMPARE_GE(number("margb") - number("footery"), 2 * 227);
    }

    void wordProcessorNumbersEveryPage_data()
    {
        // Zero rows means the small protocol from smallProtocol is used unchanged.
        QTest::addColumn<int>("rows"); // numbered rows; 0: the small record
        QTest::addColumn<int>("minPages");
        QTest::addRow("one page") << 0 << 1;
        QTest::addRow("several pages") << 400 << 5;
    }

    // Opened in a word processor, every page k of N ends in "Seite k von N", centred in the
    // base font below the body, and the body is the whole protocol in order.
    void wordProcessorNumbersEveryPage()
    {
        QFETCH(int, rows);
        QFETCH(int, minPages);
        const QString soffice = QStandardPaths::findExecutable("soffice");
        if (soffice.isEmpty())
            QSKIP("LibreOffice (soffice) is not installed: no word processor to open the file");
        QTemporaryDir dir;
        protocol::Document doc = smallProtocol();
        if (rows > 0) {
            testing::SmallOperation op;
            // The numbered record replaces the small protocol for the row count given in the test
            // data.
            testing::fillNumberedRecord(op.radioLog(), rows, 5, 3);
            doc = protocol::buildProtocol(op);
        }
        const QString rtf = dir.filePath("Protokoll.rtf");
        protocol::saveRtf(doc, rtf);

        QProcess office;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir.filePath("home")); // a profile of its own
        office.setProcessEnvironment(environment);
        // Converting to PDF makes LibreOffice lay out the pages, so page numbers and footer
        // positions can be measured.
        office.start(soffice, {"--headless", "--convert-to", "pdf", "--outdir", dir.path(), rtf});
        QVERIFY(office.waitForFinished(180000));
        const QString pdf = dir.filePath("Protokoll.pdf");
        QVERIFY2(QFile::exists(pdf), office.readAllStandardError().constData());

        const int pages = testing::pdfPages(pdf);
        QCOMPARE_GE(pages, minPages);
        const QStringList texts = testing::pageTexts(pdf);
        QCOMPARE(texts.size(), pages);
        // The last line of page k must read "Seite k von N", and "Seite" must appear only once per
        // page, so the body never contains the word.
        for (int k = 1; k <= pages; ++k) {
            QCOMPARE(testing::lastLine(texts.at(k - 1)),
                     QStringLiteral("Seite %1 von %2").arg(k).arg(pages));
            QCOMPARE(texts.at(k - 1).count(QLatin1String("Seite")), 1);
        }

        // Separates the PDF words into body words and footer words keyed by page number, with one
        // footer expected per page.
        const auto [body, footers] = testing::splitFooters(testing::pdfWords(pdf));
        QCOMPARE(footers.size(), pages);
        // The first "Lfd." of the column header serves as the height of a body line in the base
        // font.
        const testing::Word row = testing::firstWord(body, "Lfd.");
        for (auto it = footers.cbegin(); it != footers.cend(); ++it) {
            const QList<testing::Word>& foot = it.value();
            const QString where = QStringLiteral("page %1").arg(it.key());
            // Four words: Seite, k, von, N.
            QCOMPARE(foot.size(), 4);
            // The centre between the first word's left edge and the last word's right edge must
            // lie within 2 pt of 297.638, half the A4 width.
            const qreal middle = (foot.front().box.left() + foot.back().box.right()) / 2;
            QVERIFY2(qAbs(middle - kA4Width / 2) < 2.0, qPrintable(where));
            // The lowest body word on this page. Coordinates grow downward, so every footer word's
            // top must lie below it.
            qreal bodyBottom = 0;
            for (const testing::Word& w : body)
                if (w.page == it.key())
                    bodyBottom = qMax(bodyBottom, w.box.bottom());
            for (const testing::Word& w : foot) {
                QVERIFY2(w.box.top() > bodyBottom, qPrintable(where));
                // Must stay more than 10 pt above the lower edge of the paper.
                QVERIFY2(w.box.bottom() < kA4Height - 10, qPrintable(where)); // inside the paper
                // Footer words whose height is within half a point of a body word are in the same
                // font size.
                QVERIFY2(qAbs(w.box.height() - row.box.height()) < 0.5, qPrintable(where));
            }
        }
        // One family throughout: the page numbers are in the base font too.
        QCOMPARE(testing::pdfFontFamilies(pdf).size(), 1);

        // The body is the protocol, word for word, in the order it was written.
        QString printed = testing::run("pdftotext", {"-raw", pdf, "-"});
        // Footers and all whitespace are dropped from the PDF text, and blanks from the document
        // text. Only characters and their order are compared, not the line breaks of the layout.
        printed.remove(QRegularExpression(QStringLiteral("Seite \\d+ von \\d+")))
            .remove(QRegularExpression(QStringLiteral("\\s")));
        QString written = paragraphTexts(doc).join(QString());
        written.remove(QLatin1Char(' '));
        QCOMPARE(printed, written);

        // A reader that shows no footers shows none of it either.
        QCOMPARE(unrtfParagraphs(rtf), paragraphTexts(doc));
    }

    void rtfSuffix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fileName");
        // A case-insensitive ".rtf" ending is kept as typed. Any other name, including one ending
        // in "rtf" without a dot, gets ".rtf" appended, and folders in the path stay unchanged.
        QTest::addRow("appended") << "Protokoll"
                                  << "Protokoll.rtf";
        QTest::addRow("already there") << "Protokoll.rtf"
                                       << "Protokoll.rtf";
        QTest::addRow("other case") << "Protokoll.RtF"
                                    << "Protokoll.RtF";
        QTest::addRow("other suffix") << "Protokoll.txt"
                                      << "Protokoll.txt.rtf";
        QTest::addRow("suffix without dot") << "Protokollrtf"
                                            << "Protokollrtf.rtf";
        QTest::addRow("with folder") << "/tmp/x/Bericht"
                                     << "/tmp/x/Bericht.rtf";
    }

    void rtfSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, fileName);
        QCOMPARE(protocol::withRtfSuffix(typed), fileName);
    }

    void relativeNameLandsInCurrentFolder()
    {
        const testing::WorkingFolder dir;
        QVERIFY(dir.isValid());
        const protocol::Document doc = smallProtocol();
        // A bare file name with no folder. The file must land in the WorkingFolder's directory,
        // and no hidden temporary file may stay beside it.
        protocol::saveRtf(doc, "Bericht.rtf");
        QCOMPARE(dir.dir().entryList(QDir::Files | QDir::Hidden), QStringList{"Bericht.rtf"});
        // The saved bytes must be exactly what toRtf produces.
        QCOMPARE(testing::fileBytes(dir.filePath("Bericht.rtf")), protocol::toRtf(doc));
    }

    void cannotCreate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::addRow("missing folder") << "fehlt/Protokoll.rtf"
                                        << "Der Ordner fehlt";
        QTest::addRow("folder of that name") << "Ordner.rtf"
                                             << "Unter diesem Namen liegt ein Ordner";
        QTest::addRow("parent is a file") << "Datei/Protokoll.rtf"
                                          << "Ein Teil des Pfades ist kein Ordner";
    }

    void cannotCreate()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // Prepares the two obstacles that the data rows name: a folder called Ordner.rtf and a
        // plain file called Datei.
        QDir(dir.path()).mkdir("Ordner.rtf");
        testing::writeFile(dir.filePath("Datei"), "kein Ordner");
        const QString path = dir.filePath(name);
        try {
            protocol::saveRtf(smallProtocol(), path);
            QFAIL("saved");
        } catch (const journal::Error& error) {
            // The message is "Datei <path> kann nicht erstellt werden." followed by the reason
            // from the data row.
            QCOMPARE(error.message(), "Datei " + path + " kann nicht erstellt werden. " + reason);
        }
        // Only the two prepared entries may remain: no new file and no temporary one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"Datei", "Ordner.rtf"}));
    }

    void failedWriteKeepsEarlierFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Protokoll.rtf");
        const QByteArray earlier = protocol::toRtf(smallProtocol());
        testing::writeFile(path, earlier);

        testing::SmallOperation op;
        auto& log = op.radioLog();
        // 2000 rows make the new protocol far larger than the earlier file plus the 1000 bytes
        // that the limit allows.
        for (int i = 0; i < 2000; ++i)
            testing::addRow(log, QString::number(i + 1), {"14:05:33", "Spruch", "2m", "Lage"});
        const auto bigger = protocol::buildProtocol(op);
        QString message;
        {
            // The limit lives only inside these braces, so the file checks below run without it.
            const testing::FileSizeLimit limit(earlier.size() + 1000);
            try {
                protocol::saveRtf(bigger, path);
            } catch (const journal::Error& error) {
                message = error.message();
            }
        }
        // The error must name the file size as the cause.
        QCOMPARE(message, "Das Speichern des Streams ist mißlungen. Die Datei wird zu groß");
        // The earlier file must keep its old bytes, and no other entry may remain beside it.
        QCOMPARE(testing::fileBytes(path), earlier);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Protokoll.rtf"});
    }

    // Written as it is built, the file is the one the whole protocol gives, byte for byte.
    void streamedGivesTheSameFile()
    {
        QTemporaryDir dir;
        testing::SmallOperation op;
        // Every seventh row (i % 7 == 0) says "Rückmeldung". Each text carries braces, a
        // backslash, umlauts, a dash and 0 to 499 copies of QChar(0x263A), which lies beyond code
        // page 1252. The rows therefore differ widely in escaped length.
        for (int i = 0; i < 3000; ++i)
            testing::addRow(op.radioLog(), QString::number(i + 1),
                            {"14:05:33", i % 7 ? "Spruch" : "Rückmeldung", "2m",
                             QStringLiteral("Lage %1 {unverändert} \\ Kräfte – im Einsatz %2")
                                 .arg(i)
                                 .arg(QString(i % 500, QChar(0x263A)))});
        // saveProtocol writes as it builds. The bytes must equal toRtf of the fully built
        // protocol.
        protocol::saveProtocol(op, dir.filePath("a.rtf"));
        QCOMPARE(testing::fileBytes(dir.filePath("a.rtf")),
                 protocol::toRtf(protocol::buildProtocol(op)));
        // The archive file name is built from the time passed in, as
        // Protokoll-<date>-<hhmmss>.rtf. The Archiv folder does not exist beforehand.
        const QString archived = protocol::saveIntoArchive(
            op, dir.filePath("Archiv"), QDateTime(QDate(2004, 6, 19), QTime(14, 5, 33)));
        QCOMPARE(archived, dir.filePath("Archiv/Protokoll-2004-06-19-140533.rtf"));
        QCOMPARE(testing::fileBytes(archived), testing::fileBytes(dir.filePath("a.rtf")));
    }

    void fullDisk_data()
    {
        QTest::addColumn<bool>("earlierFile");
        QTest::addColumn<int>("leftFree");
        QTest::addColumn<bool>("streamed");
        // Eight rows in all: whether an earlier file exists, whether the disk is full or has 8192
        // bytes left, and whether the protocol is built whole or written row by row.
        for (bool streamed : {false, true}) {
            const char* how = streamed ? ", written row by row" : "";
            QTest::addRow("earlier file, disk full%s", how) << true << 0 << streamed;
            QTest::addRow("new name, disk full%s", how) << false << 0 << streamed;
            QTest::addRow("earlier file, a little space left%s", how) << true << 8192 << streamed;
            QTest::addRow("new name, a little space left%s", how) << false << 8192 << streamed;
        }
    }

    // On a real full file system: the error is reported, an earlier protocol stays as it was, and
    // nothing half-written is left behind.
    void fullDisk()
    {
        QFETCH(bool, earlierFile);
        QFETCH(int, leftFree);
        QFETCH(bool, streamed);
        // A 64 KiB file system of its own. If it cannot be mounted, whyNot() supplies the reason
        // for skipping.
        const testing::SmallDisk disk(64 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString path = disk.filePath("old.rtf");
        const QByteArray earlier = protocol::toRtf(smallProtocol());
        if (earlierFile)
            testing::writeFile(path, earlier);
        // Fills the disk until only leftFree bytes remain; the 100 rows below are expected to need
        // more than that.
        disk.fill(leftFree);

        testing::SmallOperation op;
        for (int i = 0; i < 100; ++i)
            testing::addRow(op.radioLog(), QString::number(i + 1),
                            {"14:05:33", "Spruch", "2m", "Lage unverändert, Kräfte im Einsatz"});
        QString message;
        try {
            if (streamed)
                protocol::saveProtocol(op, path);
            else
                protocol::saveRtf(protocol::buildProtocol(op), path);
        } catch (const journal::Error& error) {
            message = error.message();
        }
        // Both ways of saving must report a full disk with the same message.
        QCOMPARE(message, "Das Speichern des Streams ist mißlungen. Der Datenträger ist voll");
        // The earlier file keeps its bytes and stays the only entry. Under a new name, nothing at
        // all may remain.
        if (earlierFile) {
            QCOMPARE(testing::fileBytes(path), earlier);
            QCOMPARE(disk.entries(), QStringList{"old.rtf"});
        } else {
            QCOMPARE(disk.entries(), QStringList());
        }
    }

    void refusedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // A single message covers every character a reader would not see as it stands: controls,
        // line and paragraph separators, bidirectional overrides and isolates, zero-width
        // characters, a byte order mark and an unpaired surrogate.
        const QString control = "Der Dateiname enthält ein Steuerzeichen (etwa einen "
                                "Zeilenumbruch oder einen Tabulator). Das Protokoll wurde nicht "
                                "gespeichert.";
        QTest::addRow("line break") << "Proto\nkoll.rtf" << control;
        QTest::addRow("tab") << "Proto\tkoll.rtf" << control;
        QTest::addRow("escape") << "Proto\x1b"
                                   "koll.rtf"
                                << control;
        QTest::addRow("line separator") << QString("Proto") + QChar(0x2028) + "koll.rtf" << control;
        QTest::addRow("paragraph separator")
            << QString("Proto") + QChar(0x2029) + "koll.rtf" << control;
        QTest::addRow("right-to-left override")
            << QString("Protokoll-") + QChar(0x202E) + "ftr.exe" << control;
        QTest::addRow("right-to-left isolate") << QString("a") + QChar(0x2067) + "b.rtf" << control;
        QTest::addRow("zero-width space")
            << QString("Proto") + QChar(0x200B) + "koll.rtf" << control;
        QTest::addRow("byte order mark") << QString(QChar(0xFEFF)) + "Protokoll.rtf" << control;
        QTest::addRow("half of a character")
            << QString("Proto") + QChar(0xD83D) + "koll.rtf" << control;
        // 300 + 4 characters is too long for a file name. Only this message holds %1, which is
        // filled with the path.
        QTest::addRow("too long for the file system")
            << QString(300, 'x') + ".rtf"
            << "Datei %1 kann nicht erstellt werden. Der Dateiname ist zu lang";
    }

    void refusedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QString shown;
        try {
            protocol::saveRtf(smallProtocol(), path);
        } catch (const journal::Error& error) {
            shown = error.message();
        }
        QCOMPARE(shown, message.contains("%1") ? message.arg(path) : message);
        // A refused name must leave the folder empty.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Characters a reader sees as they are, beyond Latin-1 too, are no reason to refuse.
    void plainNamesAreSaved()
    {
        QTemporaryDir dir;
        // Umlauts, a complete surrogate pair and an en dash are all kept, unlike the lone
        // surrogate refused above.
        const QString name =
            QString("Übersicht ") + QChar(0xD83D) + QChar(0xDE92) + " Brand 3 – Einsatz.rtf";
        protocol::saveRtf(smallProtocol(), dir.filePath(name));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // A save killed while it writes leaves nothing half written: no partial file beside the
    // target, and an earlier protocol whole.
    void killedWhileSaving()
    {
        QTemporaryDir dir;
        const auto entries = [&dir] {
            return QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        QByteArray whole;
        // kill % 3 lets 0, 1 or 2 saves finish before the kill. Over the eight rounds this gives
        // 0, 1, 2, 0, 1, 2, 0, 1.
        for (int kill = 0; kill < 8; ++kill) {
            QProcess child;
            // SAVE_CHILD is the helper program, given to the build as a macro. It saves into the
            // folder passed as its argument, and its output is searched for "saved".
            child.setProgram(SAVE_CHILD);
            child.setArguments({dir.path()});
            child.start();
            QVERIFY(child.waitForStarted(10000));
            // Killed after some saves, the moment it holds a file in the folder open for
            // writing: a save midway.
            const QString fds = QStringLiteral("/proc/%1/fd").arg(child.processId());
            bool midway = false;
            QDeadlineTimer deadline(60000);
            int saves = 0;
            while (!midway && !deadline.hasExpired() && child.state() == QProcess::Running) {
                if (saves < kill % 3) {
                    child.waitForReadyRead(100);
                    // Counts the completed saves from the child's output, waiting up to 100 ms per
                    // pass.
                    saves += int(child.readAllStandardOutput().count("saved"));
                    continue;
                }
                const auto all = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
                // Reads the child's open descriptors through /proc. Any link that points into the
                // test folder means a file there is open, so a save is in progress.
                for (const QString& fd : QDir(fds).entryList(all)) {
                    const QString target = QFile::symLinkTarget(QDir(fds).filePath(fd));
                    if (target.startsWith(dir.path() + "/"))
                        midway = true;
                }
            }
            // Fails if the deadline passed or the child exited before a save was caught midway.
            QVERIFY(midway);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            const QStringList left = entries();
            // The only outcomes allowed: nothing at all, or the complete Protokoll.rtf with no
            // temporary file beside it.
            QVERIFY2(left.isEmpty() || left == QStringList{"Protokoll.rtf"},
                     qPrintable(left.join(", ")));
            if (!left.isEmpty()) {
                const QByteArray bytes = testing::fileBytes(dir.filePath("Protokoll.rtf"));
                QVERIFY(bytes.startsWith("{\\rtf1") && bytes.trimmed().endsWith('}'));
                // Every round that leaves a file must leave the same bytes as the first one that
                // did.
                if (!whole.isEmpty())
                    QCOMPARE(bytes, whole);
                whole = bytes;
            }
        }
    }

    // Where a file system has no files without a name, a killed save leaves its hidden file:
    // the next save into the folder clears it, but not one another save still writes.
    void staleTemporaryFilesAreCleared()
    {
        QTemporaryDir dir;
        // Three files with the shared prefix. The stale one is expected to be removed, the busy
        // one because it is locked and the foreign one are expected to stay.
        const QString stale = dir.filePath(".sprechkladde-Ab12Cd");
        const QString busy = dir.filePath(".sprechkladde-Xy34Zw");
        const QString foreign = dir.filePath(".sprechkladde-notes");
        testing::writeFile(stale, "{\\rtf1 halb");
        testing::writeFile(busy, "{\\rtf1 wird geschrieben");
        testing::writeFile(foreign, "nicht von uns");
        // Holding an exclusive flock on the busy file stands for a save that is still writing it.
        // O_CLOEXEC keeps the descriptor out of child processes.
        const int held = ::open(QFile::encodeName(busy).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        protocol::saveRtf(smallProtocol(), dir.filePath("Protokoll.rtf"));
        ::close(held);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left,
                 (QStringList{".sprechkladde-Xy34Zw", ".sprechkladde-notes", "Protokoll.rtf"}));
    }

    void readOnlyFolderKeepsEarlierFile()
    {
        QTemporaryDir dir;
        const QByteArray earlier = "{\\rtf1 alt}";
        // A folder holding Protokoll.rtf with the earlier bytes, made read-only.
        const testing::ReadOnlyFolder readOnly(dir.path(), "Protokoll.rtf", earlier);
        const QString folder = readOnly.path();
        const QString path = readOnly.filePath("Protokoll.rtf");
        QString message;
        {
            // Within this scope the test runs without the right to ignore permissions. If the
            // folder still accepts new files, the test is skipped.
            const testing::AsOrdinaryUser user;
            if (!testing::AsOrdinaryUser::refusesNewFiles(folder))
                QSKIP("cannot drop the right to write into a read-only folder");
            try {
                protocol::saveRtf(smallProtocol(), path);
            } catch (const journal::Error& error) {
                message = error.message();
            }
        }
        // A missing write permission must be named as the reason.
        QCOMPARE(message, "Datei " + path +
                              " kann nicht erstellt werden. Keine Berechtigung, dort zu "
                              "schreiben");
        QCOMPARE(testing::fileBytes(path), earlier);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Protokoll.rtf"});
    }

    // A disk mounted read-only, as one that failed is: the reason follows the described text.
    void readOnlyDiskKeepsEarlierFile()
    {
        const testing::SmallDisk disk(1024 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString path = disk.filePath("Protokoll.rtf");
        const QByteArray earlier = "{\\rtf1 alt}";
        testing::writeFile(path, earlier);
        // Remounts the small disk read-only. This needs the privilege to mount, which the test
        // requires to succeed.
        QCOMPARE(::mount(nullptr, QFile::encodeName(disk.path()).constData(), nullptr,
                         MS_REMOUNT | MS_RDONLY, nullptr),
                 0);
        QString message;
        try {
            protocol::saveRtf(smallProtocol(), path);
        } catch (const journal::Error& error) {
            message = error.message();
        }
        // A disk mounted read-only must be named as the reason, distinct from a folder without
        // write permission.
        QCOMPARE(message, "Datei " + path +
                              " kann nicht erstellt werden. Der Datenträger ist "
                              "schreibgeschützt");
        QCOMPARE(testing::fileBytes(path), earlier);
        // The earlier file is still there with its old bytes, and nothing was added beside it.
        QCOMPARE(disk.entries(), QStringList{"Protokoll.rtf"});
    }

    void savingTwiceGivesTheSameFile()
    {
        QTemporaryDir dir;
        protocol::saveRtf(smallProtocol(), dir.filePath("a.rtf"));
        // Two protocols built separately must give identical bytes, so the output contains nothing
        // that varies from one save to the next.
        protocol::saveRtf(smallProtocol(), dir.filePath("b.rtf"));
        QCOMPARE(testing::fileBytes(dir.filePath("a.rtf")),
                 testing::fileBytes(dir.filePath("b.rtf")));
    }
};

// Runs the tests with a QCoreApplication and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestRtfSaving)
#include "tst_rtfsaving.moc"
