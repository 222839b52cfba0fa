// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeClocks.h"
#include "FileSystemFaults.h"
#include "PdfText.h"
#include "SmallRecord.h"

#include "journal/Applier.h"
#include "journal/Error.h"
#include "protocol/CsvExport.h"
#include "protocol/PdfExport.h"
#include "protocol/Printing.h"
#include "protocol/RtfWriter.h"
#include "protocol/Saving.h"
#include "protocol/SealCheck.h"
#include "protocol/SigningKey.h"

#include <chrono>
#include <clocale>
#include <QBuffer>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace
{

using protocol::CheckStatus;
using protocol::ProtocolRow;

// The small record with the texts that outputs write otherwise, and cells a spreadsheet or a
// CSV reader would take apart.
void fillTricky(journal::JournalTable& log)
{
    // The small record's rows come first, so the four rows added here become rows eight to eleven;
    // the tampered cases count on eleven rows in all, for example "das Siegel umfasst 11 Zeilen".
    testing::fillSmallRecord(log);
    testing::addRow(log, "8", {"14:20:00", "Spruch", "-", testing::kTrickyText});
    // A type that starts with "=" and a channel that starts with "+" are the cases that csvCells
    // expects to get a leading apostrophe in the CSV.
    testing::addRow(log, "9", {"14:21:00", "=SUMME(A1)", "+49", testing::kDeceivingText});
    // This text holds a bare line feed, a CRLF, quotes, a ";" and a tab, so one cell covers every
    // character that the CSV quoting has to keep.
    testing::addRow(log, "10",
                    {"14:22:00", "@Typ", "-2m",
                     QStringLiteral("Zeile 1\nZeile 2 \"zitiert\"; danach\r\nEnde\tTab")});
    // The leading apostrophe is doubled in the CSV ("'x" becomes "''x"), so a reader can tell it
    // apart from an added prefix. The text holds marker-like content of the same form that the
    // writer uses for a carriage return, and it must come back as written.
    testing::addRow(log, "11", {"14:23:00", "'Apostroph", "-", QStringLiteral("[U+0041] echt")});
}

// Two desks with their operators, a correction and a day that changes: rows that end with who
// wrote them and the note of their correction, date lines between them and the operators after.
void fillSigned(journal::Operation& op, const QString& lastText)
{
    using namespace journal::command;
    // The fake clock starts at 23:50. The 20 minutes passed below move it past midnight, so the
    // rows from 00:13 onwards fall on a new day, and the protocol puts a date line before them.
    testing::FakeClocks clocks(23, 50);
    // Each apply adds one row to the radio log. signedRowsAcrossDays relies on this: a change of
    // lastText shows up in the 7th line, and the correction "a:4" is reported as Nr. 6 on row 4.
    journal::Applier apply(op);
    // Two origins stand for the two desks. A row's author and desk become part of its printed
    // line.
    const journal::Origin one{"0b1c9d6e-seat-one"}, two{"7f00aa11-seat-two"};
    apply.apply("a:1", RadioMessage{"23:50:00", "Spruch", "2m", "Vor Mitternacht"}, one);
    apply.apply("a:2", HandOver{"23:51:00", "AB"}, one);
    apply.apply("b:1", HandOver{"23:52:00", "C.D."}, two);
    apply.apply("a:3", RadioMessage{"23:53:00", "Spruch", "2m", "Von AB"}, one);
    clocks.pass(std::chrono::minutes(20));
    apply.apply("b:2", RadioMessage{"00:13:00", "Notruf", "4m", "Von CD"}, two);
    // Correct targets row "4" ("Von AB"). The protocol then prints that row with "(berichtigt
    // durch Nr. 6)", which signedRowsAcrossDays checks.
    apply.apply("a:4", Correct{"00:14:00", "4", "Von AB, berichtigt"}, one);
    apply.apply("a:5", RadioMessage{"00:15:00", "Spruch", "2m", lastText}, one);
}

QByteArray readAll(const QString& path)
{
    return testing::fileBytes(path);
}

// The forms a copy of the protocol takes, each written from rows and a seal, as someone who
// changed the rows but kept the seal (or signed anew) would write it.
enum class Format { Csv, Rtf, Pdf };

// The rows and the seal are passed in separately, so a caller can pair changed rows with an old
// seal. For PDF, a non-null seal also needs a non-null footerHash. Returns an empty path only when
// the PDF file cannot be opened.
QString writeCopy(Format format, const journal::Operation& op, const protocol::Seal* seal,
                  const protocol::RunningHash* footerHash, const QString& fingerprint,
                  const QString& folder)
{
    switch (format) {
    case Format::Csv: {
        const QString path = QDir(folder).filePath("kopie.csv");
        // The CSV without a seal holds just the BOM and the header line, so the checker has no
        // rows and no seal line to read.
        testing::writeFile(path, seal ? protocol::radioLogCsv(protocol::protocolRows(op), *seal)
                                      : QByteArray("\xEF\xBB\xBF") +
                                            protocol::kRadioLogCsvHeader.toUtf8() + "\r\n");
        return path;
    }
    case Format::Rtf: {
        const QString path = QDir(folder).filePath("kopie.rtf");
        // saveRtf gets the seal pointer as it is, so a null seal gives an RTF with no seal.
        protocol::saveRtf(protocol::buildProtocol(op), path, seal);
        return path;
    }
    case Format::Pdf: {
        const QString path = QDir(folder).filePath("kopie.pdf");
        const protocol::Document doc = protocol::buildProtocol(op);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // With a seal, the page footers come from footerHash and fingerprint, not from the rows. A
        // copy with changed rows can therefore show the original codes.
        if (seal) {
            protocol::writePdf(doc, file, *seal, *footerHash, fingerprint,
                               QPageSize(QPageSize::A4));
        } else {
            // Without a seal, the document is only printed through a QPdfWriter, so the file has
            // no footer codes or seal.
            QPdfWriter writer(&file);
            protocol::printDocument(doc, writer);
        }
        return path;
    }
    }
    // Reached only with a value outside the three enumerators.
    return {};
}

// Takes a plain copy of every row (caption and sub-items), so tests can edit, drop or swap rows
// and then write them back with fill.
std::vector<journal::Row> rowsOf(const journal::JournalTable& log)
{
    std::vector<journal::Row> rows;
    for (int i = 0; i < log.count(); ++i) {
        journal::Row row{log.caption(i), {}};
        for (int item = 0; item < log.subItemCount(i); ++item)
            row.subItems.append(log.subItem(i, item));
        rows.push_back(row);
    }
    return rows;
}

// Replaces the log's contents entirely. It removes from the last index down to empty, then adds
// the given rows in order.
void fill(journal::JournalTable& log, const std::vector<journal::Row>& rows)
{
    while (log.count() > 0)
        log.remove(log.count() - 1);
    for (const journal::Row& row : rows)
        testing::addRow(log, row.caption, row.subItems);
}

} // namespace

// Every test shares one signing key, made in initTestCase under a temporary configuration folder.
class TestSeal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;
    // Filled in initTestCase, which QtTest runs before any test, so the tests dereference it
    // without checking.
    std::optional<protocol::SigningKey> m_key;

    // Read from the default folder each time. The own key is listed there, which gives the
    // "(dieser Funkplatz)" verdicts.
    protocol::KnownKeys keys() const
    {
        return protocol::knownKeys(protocol::SigningKey::defaultFolder());
    }

private slots:
    void initTestCase()
    {
        // This must come before defaultFolder is first used. The key folder then lies under
        // m_config, which keyMadeOnceAndPrivate checks.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // pdfReadBack reads page texts back from the PDFs, so the whole case fails early without
        // pdftotext.
        QVERIFY(!QStandardPaths::findExecutable("pdftotext").isEmpty());
        m_key = protocol::SigningKey::loadOrCreate(protocol::SigningKey::defaultFolder());
    }

    // Made once, in the user's configuration, readable by the user only; every later start
    // takes the same key.
    void keyMadeOnceAndPrivate()
    {
        const QString folder = m_config.filePath("sprechkladde");
        QCOMPARE(protocol::SigningKey::defaultFolder(), folder);
        struct stat file {
        };
        // The key file sits in the default folder under a fixed name. Only the owner may read or
        // write it: mode 0600.
        QCOMPARE(::stat(QFile::encodeName(folder + "/siegel-schluessel").constData(), &file), 0);
        QCOMPARE(file.st_mode & 0777, 0600u);
        struct stat dir {
        };
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &dir), 0);
        // The folder must give no rights to the group or to others: the low six bits are zero.
        QCOMPARE(dir.st_mode & 077, 0u);
        // Loading again must not make a second key; the public key stays the same.
        const protocol::SigningKey again = protocol::SigningKey::loadOrCreate(folder);
        QCOMPARE(again.publicKey(), m_key->publicKey());
        QCOMPARE(protocol::SigningKey::publicKeyIn(folder), m_key->publicKey());
        // A freshly generated key differs, so the comparison above is not true by chance.
        QVERIFY(protocol::SigningKey::generate().publicKey() != m_key->publicKey());
        // The fingerprint is four groups of four uppercase hex digits joined by "-".
        QVERIFY(QRegularExpression("^[0-9A-F]{4}(-[0-9A-F]{4}){3}$")
                    .match(m_key->fingerprint())
                    .hasMatch());
        // A check never makes a key.
        QTemporaryDir empty;
        // Asking for a public key in an empty folder yields nothing. The following line makes sure
        // no key file was created.
        QVERIFY(!protocol::SigningKey::publicKeyIn(empty.path()));
        QVERIFY(QDir(empty.path()).isEmpty());
    }

    // The seal covers the rows as printed: the exports' rows and the protocol's agree, and
    // wrapping and white space do not count, every other character does.
    void rowsAsPrinted()
    {
        testing::SmallOperation op;
        fillTricky(op.radioLog());
        const protocol::Document doc = protocol::buildProtocol(op);
        const std::vector<ProtocolRow> rows = protocol::protocolRows(op);
        protocol::RunningHash fromRows;
        for (const ProtocolRow& row : rows)
            fromRows.add(protocol::printedLine(row));
        // The hash over the built document and the hash over each row's printedLine must match.
        // The seal can then be made from either side.
        QCOMPARE(protocol::runningHashOf(doc).digest(), fromRows.digest());
        // One hash entry per log row: date lines and other non-row text are not counted.
        QCOMPARE(fromRows.count(), op.radioLog().count());

        protocol::RunningHash a, b, c;
        a.add(u"3         14:05:33  Spruch          2m        Lage");
        b.add(u" 3 14:05:33\nSpruch \t 2m  Lage ");
        c.add(u"3         14:05:33  Spruch          2m        Lagf");
        // a and b differ only in spaces, a tab and a line feed. Equal digests show that white
        // space and wrapping are ignored.
        QCOMPARE(a.digest(), b.digest());
        // c differs from a only in its last letter ("Lagf" against "Lage"), and that alone changes
        // the digest.
        QVERIFY(a.digest() != c.digest());
        // The code after the first row must survive formatCode and then parseCode unchanged.
        QCOMPARE(protocol::parseCode(protocol::formatCode(a.codeAfter(1))), a.codeAfter(1));
    }

    void csvCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cell");
        QTest::addRow("plain") << "Lage"
                               << "\"Lage\"";
        QTest::addRow("empty") << ""
                               << "\"\"";
        QTest::addRow("quotes and separator") << "a \"b\"; c"
                                              << "\"a \"\"b\"\"; c\"";
        // The carriage return is written as the marker text shown, while line feeds and tabs stay
        // as they are. fromCsvCell has to turn the marker back into the CR.
        QTest::addRow("line feeds and tabs stay") << "a\nb\r\nc\td"
                                                  << "\"a\nb[U+000D]\nc\td\"";
        // A leading "=", "+", "@" or "-" followed by more text gets an apostrophe in front, so a
        // spreadsheet does not evaluate the cell.
        QTest::addRow("formula") << "=1+2"
                                 << "\"'=1+2\"";
        QTest::addRow("plus") << "+49 171"
                              << "\"'+49 171\"";
        QTest::addRow("at") << "@Typ"
                            << "\"'@Typ\"";
        QTest::addRow("minus and more") << "-5"
                                        << "\"'-5\"";
        // A lone "-" stays as it is; only a "-" followed by more text gets the apostrophe.
        QTest::addRow("minus alone") << "-"
                                     << "\"-\"";
        QTest::addRow("apostrophe") << "'x"
                                    << "\"''x\"";
        QTest::addRow("right-to-left override")
            << testing::kDeceivingText << QString("\"" + testing::kDeceivingTextWritten + "\"");
    }

    // Every cell quoted; what a spreadsheet would run is not a formula; what the cell held
    // comes back whole.
    void csvCells()
    {
        QFETCH(QString, text);
        QFETCH(QString, cell);
        QCOMPARE(protocol::csvCell(text), cell);
        // The cell plus a CRLF must parse as exactly one record with one field. This proves that
        // the quoting keeps separators and line breaks inside the cell.
        const auto read = protocol::readCsv(cell + "\r\n");
        QVERIFY(read && read->records.size() == 1 && read->records[0].size() == 1);
        QCOMPARE(protocol::fromCsvCell(read->records[0][0]), std::optional(text));
    }

    // The radio log's file: BOM, the header line, a record per row with every field, the seal
    // as the last line; the other two files beside it.
    void csvFiles()
    {
        QTemporaryDir dir;
        testing::SmallOperation op;
        fillTricky(op.radioLog());
        const auto snapshot = protocol::csvSnapshot(op);
        protocol::exportCsv(snapshot, dir.filePath("Einsatz.csv"), *m_key);
        const QByteArray bytes = readAll(dir.filePath("Einsatz.csv"));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                                 "Lfd. Nr.;Datum;Uhrzeit;Typ;\xC3\x9C"
                                 "ber;Text;"
                                 "Zeichen;Platz;Berichtigt durch\r\n"));
        // mid(3) drops the three BOM bytes before parsing.
        const QString text = QString::fromUtf8(bytes.mid(3));
        const auto csv = protocol::readCsv(text);
        QVERIFY(csv);
        // One record per log row plus the header. The "#" seal line does not count as a record.
        QCOMPARE(int(csv->records.size()), op.radioLog().count() + 1);
        for (int row = 0; row < op.radioLog().count(); ++row) {
            // The +1 skips the header record.
            const QStringList& cells = csv->records[std::size_t(row) + 1];
            // Nine fields, as in the header line.
            QCOMPARE(cells.size(), 9);
            const ProtocolRow expected = protocol::protocolRow(op, row);
            QCOMPARE(*protocol::fromCsvCell(cells[0]), expected.number);
            QCOMPARE(*protocol::fromCsvCell(cells[2]), expected.time);
            QCOMPARE(*protocol::fromCsvCell(cells[3]), expected.type);
            QCOMPARE(*protocol::fromCsvCell(cells[4]), expected.channel);
            QCOMPARE(*protocol::fromCsvCell(cells[5]), expected.text);
            // The three extra fields are empty for every row here, because fillTricky's rows have
            // no author or correction. The joined string is empty only if all three are.
            QCOMPARE(cells[6] + cells[7] + cells[8], QString());
        }
        QVERIFY(text.endsWith("\r\n"));
        // chopped(2) removes the final CRLF, and section(-1) takes the line after the last CRLF,
        // which is the seal line.
        const QString last = text.chopped(2).section("\r\n", -1);
        QVERIFY2(last.startsWith("#Sprechkladde-Siegel-1 "), qPrintable(last.left(40)));
        // mid(1) drops the "#" before parsing the seal.
        QVERIFY(protocol::Seal::fromText(last.mid(1)));

        QVERIFY(readAll(dir.filePath("Einsatz-Auftraege.csv"))
                    .startsWith("\xEF\xBB\xBFUhrzeit;Priorit\xC3\xA4t;Auftrag\r\n"));
        QVERIFY(readAll(dir.filePath("Einsatz-Fahrzeuge.csv"))
                    .startsWith("\xEF\xBB\xBFLfd. Nr.;Uhrzeit;Rufname;Bewegung\r\n"));
        // Exactly three files, hidden ones included, so the export leaves no temporary files
        // behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // A full disk while the set is written leaves every earlier file as it was and no new or
    // partial file; a file that cannot take its name puts back the ones that already had.
    void csvSetWholeOrNothing()
    {
        // A small mounted file system, so that writing the set runs out of space. The case is
        // skipped where no such disk can be mounted.
        testing::SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        testing::SmallOperation op;
        // 2000 rows make the radio log too large for what remains on the disk.
        testing::fillNumberedRecord(op.radioLog(), 2000, 3, 2);
        const auto names = protocol::csvFileNames(disk.filePath("E"));
        testing::writeFile(names.radioLog, "alt 1");
        testing::writeFile(names.orders, "alt 2");
        disk.fill(64 * 1024);
        // A failed write must surface as journal::Error, not as a partial set.
        QVERIFY_THROWS_EXCEPTION(journal::Error, protocol::exportCsv(protocol::csvSnapshot(op),
                                                                     disk.filePath("E"), *m_key));
        QCOMPARE(readAll(names.radioLog), QByteArray("alt 1"));
        QCOMPARE(readAll(names.orders), QByteArray("alt 2"));
        QVERIFY(!QFile::exists(names.vehicles));
        // Only the two earlier files remain, with no temporary or partial file beside them.
        QCOMPARE(disk.entries().size(), 2);

        // The third name is a folder: the first two get their earlier files back.
        QTemporaryDir dir;
        const auto other = protocol::csvFileNames(dir.filePath("F"));
        testing::writeFile(other.radioLog, "alt 1");
        // A folder takes the vehicles file's name, so that name cannot be given to the new file.
        QVERIFY(QDir().mkpath(other.vehicles));
        QVERIFY_THROWS_EXCEPTION(journal::Error, protocol::exportCsv(protocol::csvSnapshot(op),
                                                                     dir.filePath("F"), *m_key));
        // The radio log file already had its new contents in place, and it gets "alt 1" back.
        QCOMPARE(readAll(other.radioLog), QByteArray("alt 1"));
        QVERIFY(!QFile::exists(other.orders));
        // Only the restored radio log and the blocking folder are left.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 2);
    }

    // The PDF is the printed protocol: pdftotext reads every row, and each page's footer
    // names the rows it closes, their code and the key beside "Seite x von y".
    void pdfReadBack()
    {
        QTemporaryDir dir;
        testing::SmallOperation op;
        // 300 rows fill at least five A4 pages, so footers on middle pages are tested too.
        testing::fillNumberedRecord(op.radioLog(), 300, 7, 4);
        const protocol::Document doc = protocol::buildProtocol(op);
        const QString pdf = dir.filePath("Einsatz.pdf");
        protocol::savePdf(doc, pdf, *m_key, QPageSize(QPageSize::A4));
        const int pages = testing::pdfPages(pdf);
        QCOMPARE_GE(pages, 5);
        const QStringList texts = testing::pageTexts(pdf);
        QCOMPARE(texts.size(), pages);
        const protocol::RunningHash hash = protocol::runningHashOf(doc);
        static const QRegularExpression footer(
            "^bis Nr\\. (\\d+): (\\S+) Seite (\\d+) von (\\d+) Schlüssel (\\S+)$");
        int previous = 0;
        QString body;
        for (int k = 1; k <= pages; ++k) {
            const auto m = footer.match(testing::lastLine(texts.at(k - 1)));
            QVERIFY2(m.hasMatch(), qPrintable(testing::lastLine(texts.at(k - 1))));
            // The row number a footer names is the count of rows its code covers. For example,
            // "bis Nr. 60" must show formatCode(hash.codeAfter(60)).
            const int rows = m.captured(1).toInt();
            QCOMPARE(m.captured(3).toInt(), k);
            QCOMPARE(m.captured(4).toInt(), pages);
            QCOMPARE(m.captured(5), m_key->fingerprint());
            QCOMPARE(m.captured(2), protocol::formatCode(hash.codeAfter(rows)));
            // Each page must close more rows than the page before.
            QCOMPARE_GT(rows, previous);
            previous = rows;
            // The rows it names end on it: the last of them is on the page, the next is not
            // whole on it.
            const QString page = texts.at(k - 1).simplified();
            QVERIFY2(page.contains(QString("Ende-%1").arg(rows)) ||
                         page.contains(QString("Meldung-%1").arg(rows)),
                     qPrintable(QString::number(rows)));
            // simplified() joins the page into one line. The space added after each page keeps the
            // last word of one page apart from the first word of the next.
            body += page + u' ';
        }
        // The last page must close the final row.
        QCOMPARE(previous, 300);
        for (int i = 1; i <= 300; ++i)
            QVERIFY2(body.contains(QString("Meldung-%1 ").arg(i)), qPrintable(QString::number(i)));
        QVERIFY(QFileInfo(pdf).size() > 0);
        const protocol::Verdict verdict = protocol::checkFile(pdf, keys());
        QVERIFY2(verdict.status == CheckStatus::Unchanged, qPrintable(verdict.message));
    }

    void tampered_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        // Three formats times ten changes make thirty rows of data. In says, %1 stands for the own
        // key's fingerprint.
        const std::pair<Format, const char*> formats[] = {
            {Format::Csv, "CSV"}, {Format::Rtf, "RTF"}, {Format::Pdf, "PDF"}};
        for (const auto& [format, name] : formats) {
            const auto row = [&](const char* change, CheckStatus status, const QString& says) {
                QTest::addRow("%s, %s", name, change)
                    << int(format) << QString(change) << int(status) << says;
            };
            row("true copy", CheckStatus::Unchanged,
                "unverändert, unterschrieben von %1 (dieser Funkplatz)");
            // rows[1] is the second row, so the verdict names the 2nd line.
            row("one character", CheckStatus::Changed, "verändert ab der 2. Zeile: „2 14:07:10");
            // Erasing the third row means the 3rd line now starts with row 4.
            row("row removed", CheckStatus::Changed, "verändert ab der 3. Zeile: „4 14:10:00");
            // Swapping the 4th and 5th rows puts row 5 on the 4th line.
            row("two rows swapped", CheckStatus::Changed, "verändert ab der 4. Zeile: „5 14:11:00");
            row("row added at the end", CheckStatus::Changed,
                "verändert: nach der 11. Zeile folgen Zeilen, die das Siegel nicht enthält, "
                "zuerst „12 15:00:00 Spruch 2m nachgetragen“");
            row("last row removed", CheckStatus::Changed,
                "verändert: es fehlen Zeilen ab der 11. Zeile; das Siegel umfasst 11 Zeilen");
            row("re-signed with another key", CheckStatus::UnknownKey,
                "unverändert, aber unterschrieben von einem unbekannten Schlüssel");
            // Only the key's name is given here; tampered puts the verdict words and the other
            // fingerprint in front of it.
            row("trusted key", CheckStatus::Unchanged, "(Funkplatz Nord)");
            row("signature broken", CheckStatus::Changed,
                "verändert: die Unterschrift passt nicht zum Siegel");
            row("no seal", CheckStatus::NoSeal, "kein Siegel:");
        }
    }

    // Every change of a row gives "verändert" and names the first row that changed; a true
    // copy is never called changed; who signed decides between a known and an unknown key.
    void tampered()
    {
        QFETCH(int, format);
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        testing::SmallOperation original;
        fillTricky(original.radioLog());
        // The seal is made once from the untouched rows. Every change below is then written with
        // this seal, unless the case signs anew.
        const protocol::RunningHash originalHash =
            protocol::runningHashOf(protocol::buildProtocol(original));
        protocol::Seal seal = m_key->sign(originalHash);
        // The PDF footers keep the original codes unless a case signs anew, so the checker cannot
        // rely on them.
        const protocol::RunningHash* footerHash = &originalHash;
        QString fingerprint = m_key->fingerprint();

        testing::SmallOperation copy;
        fillTricky(copy.radioLog());
        auto& log = copy.radioLog();
        std::vector<journal::Row> rows = rowsOf(log);
        // Holds the re-signed hash for as long as footerHash points into it.
        std::optional<protocol::RunningHash> ownHash;
        const protocol::SigningKey other = protocol::SigningKey::generate();
        QTemporaryDir trustedConfig;
        protocol::KnownKeys known = keys();
        const journal::Row added{"12", {"15:00:00", "Spruch", "2m", "nachgetragen"}};
        if (change == "one character") {
            rows[1].subItems[3].replace("Florian", "Florjan");
        } else if (change == "row removed") {
            rows.erase(rows.begin() + 2);
        } else if (change == "two rows swapped") {
            std::swap(rows[3], rows[4]);
        } else if (change == "row added at the end") {
            rows.push_back(added);
        } else if (change == "last row removed") {
            rows.pop_back();
        } else if (change == "re-signed with another key" || change == "trusted key") {
            // The copy's rows and its new seal match here, so only who signed decides the verdict.
            rows.push_back(added);
            fill(log, rows);
            ownHash = protocol::runningHashOf(protocol::buildProtocol(copy));
            seal = other.sign(*ownHash);
            footerHash = &*ownHash;
            fingerprint = other.fingerprint();
            if (change == "trusted key") {
                // Naming the other key in known makes the same re-signed copy count as unchanged,
                // with that name.
                known.trusted.append({other.publicKey(), "Funkplatz Nord"});
                says = "unverändert, unterschrieben von " + other.fingerprint() + " " + says;
            }
        } else if (change == "signature broken") {
            // Flipping one bit of the signature leaves the rows and the hashes alone. The checker
            // must still report a change.
            seal.signature[10] = char(seal.signature[10] ^ 1);
        }
        // Writes the edited rows into the copy's log. For the re-signed cases this repeats the
        // earlier fill with the same rows.
        fill(log, rows);
        const bool sealed = change != "no seal";
        const QString path = writeCopy(Format(format), copy, sealed ? &seal : nullptr,
                                       sealed ? footerHash : nullptr, fingerprint, dir.path());
        const protocol::Verdict verdict = protocol::checkFile(path, known);
        // %1 is replaced with the own fingerprint before matching, so the expected text for the
        // true copy names the signing key.
        QVERIFY2(verdict.message.contains(QString(says).replace("%1", m_key->fingerprint())),
                 qPrintable(verdict.message));
        QCOMPARE(int(verdict.status), status);
    }

    void signedRowsAcrossDays_data()
    {
        QTest::addColumn<int>("format");
        QTest::addRow("CSV") << int(Format::Csv);
        QTest::addRow("RTF") << int(Format::Rtf);
        QTest::addRow("PDF") << int(Format::Pdf);
    }

    // Date lines and the operators at the end are no rows; who wrote a row and the note of its
    // correction are part of it, in every form of the copy.
    void signedRowsAcrossDays()
    {
        QFETCH(int, format);
        // The protocol's date lines are written in this locale; without it the case fails instead
        // of checking other text.
        if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
            QFAIL("locale missing (generated by scripts/test.sh): de_DE.UTF-8");
        testing::SmallOperation original;
        fillSigned(original, "Zuletzt");
        const protocol::Document doc = protocol::buildProtocol(original);
        QVERIFY(doc.text().contains("Datum: "));
        QVERIFY(doc.text().contains("[AB, Platz 1] (berichtigt durch Nr. 6)"));
        const protocol::RunningHash hash = protocol::runningHashOf(doc);
        // Only journal rows are hashed: the date line and the operators at the end add nothing to
        // the count.
        QCOMPARE(hash.count(), original.radioLog().count());
        protocol::RunningHash fromRows;
        for (const ProtocolRow& row : protocol::protocolRows(original))
            fromRows.add(protocol::printedLine(row));
        QCOMPARE(fromRows.digest(), hash.digest());
        const protocol::Seal seal = m_key->sign(hash);

        QTemporaryDir dir;
        const QString path =
            writeCopy(Format(format), original, &seal, &hash, m_key->fingerprint(), dir.path());
        const protocol::Verdict verdict = protocol::checkFile(path, keys());
        QVERIFY2(verdict.status == CheckStatus::Unchanged, qPrintable(verdict.message));

        testing::SmallOperation changed;
        // Only the last row's text differs, by one "!". Written with the old seal and hash, this
        // must be found in the 7th line.
        fillSigned(changed, "Zuletzt!");
        QTemporaryDir other;
        const QString changedPath =
            writeCopy(Format(format), changed, &seal, &hash, m_key->fingerprint(), other.path());
        const protocol::Verdict found = protocol::checkFile(changedPath, keys());
        // The locale goes back to "C" before the comparisons that may end the test, so later tests
        // do not run in German.
        std::setlocale(LC_TIME, "C");
        QCOMPARE(int(found.status), int(CheckStatus::Changed));
        QVERIFY2(found.message.contains("7. Zeile"), qPrintable(found.message));
    }

    // A page of paper checked against a signed copy: its footer's code for "bis Nr. N".
    void sheetOfPaper()
    {
        QTemporaryDir dir;
        testing::SmallOperation op;
        // 40 rows, so "--bis 41" below points past the sealed rows.
        testing::fillNumberedRecord(op.radioLog(), 40, 5, 2);
        const QString csv = dir.filePath("E.csv");
        protocol::exportCsv(protocol::csvSnapshot(op), csv, *m_key);
        const protocol::RunningHash hash = protocol::runningHashOf(protocol::buildProtocol(op));
        const QString code = protocol::formatCode(hash.codeAfter(17));
        QString out;
        // Exit status 0 when the sheet's code for row 17 matches the signed copy.
        QCOMPARE(protocol::runCheck({csv, "--bis", "17", "--code", code}, keys(), out), 0);
        QVERIFY2(out.contains("unverändert bis Nr. 17 wie die Kopie"), qPrintable(out));
        const QString wrong = protocol::formatCode(hash.codeAfter(16));
        // A code for row 16 given as row 17's gives 1, and the message quotes the code the sheet
        // bears.
        QCOMPARE(protocol::runCheck({csv, "--bis", "17", "--code", wrong}, keys(), out), 1);
        QVERIFY2(out.contains("das Blatt bis Nr. 17 trägt " + wrong), qPrintable(out));
        QCOMPARE(protocol::runCheck({csv, "--bis", "41", "--code", code}, keys(), out), 1);
        // Exit status 2 stands for a wrong call, such as a missing --code or a malformed code, or
        // for an unreadable file. The usage text goes to out.
        QCOMPARE(protocol::runCheck({csv, "--bis", "17"}, keys(), out), 2);
        QVERIFY(out.startsWith("Aufruf: sprechkladde --pruefen DATEI"));
        QCOMPARE(protocol::runCheck({csv, "--bis", "17", "--code", "12"}, keys(), out), 2);
        QCOMPARE(protocol::runCheck({dir.filePath("fehlt.csv")}, keys(), out), 2);
        QVERIFY2(out.contains("nicht lesbar"), qPrintable(out));
    }

    // The program itself, with no display at all: the verdict on the terminal and the exit
    // status, for a true copy, a changed one and a file without a seal.
    void checkFromTheCommandLine()
    {
        QTemporaryDir dir;
        testing::SmallOperation op;
        fillTricky(op.radioLog());
        const QString csv = dir.filePath("E.csv");
        protocol::exportCsv(protocol::csvSnapshot(op), csv, *m_key);
        QByteArray changed = testing::fileBytes(csv);
        changed.replace("Nachalarmierung DLK", "Nachalarmierung DLL");
        testing::writeFile(dir.filePath("F.csv"), changed);
        testing::writeFile(dir.filePath("G.rtf"), protocol::toRtf(protocol::buildProtocol(op)));
        // Display variables are removed, so the program must check and print without any graphical
        // platform. A run that hangs for 60 seconds gives -1, a crash gives -2.
        const auto run = [&](const QString& file, QString& out) {
            QProcess program;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove("DISPLAY");
            environment.remove("WAYLAND_DISPLAY");
            environment.remove("QT_QPA_PLATFORM");
            program.setProcessEnvironment(environment);
            program.start(SPRECHKLADDE_PROGRAM, {"--pruefen", file});
            if (!program.waitForFinished(60000))
                return -1;
            out = QString::fromUtf8(program.readAllStandardOutput());
            return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
        };
        QString out;
        QCOMPARE(run(csv, out), 0);
        // The whole output is "path: verdict" and one line feed.
        QCOMPARE(out, csv + ": unverändert, unterschrieben von " + m_key->fingerprint() +
                          " (dieser Funkplatz)\n");
        // Changing one letter in the raw file bytes gives exit status 1 and names the row that
        // holds the text.
        QCOMPARE(run(dir.filePath("F.csv"), out), 1);
        QVERIFY2(out.contains("verändert ab der 4. Zeile: „4 14:10:00 Alarmierung Ost 2m "
                              "Nachalarmierung DLL“"),
                 qPrintable(out));
        // toRtf without a seal gives a file that the program reports with exit status 2.
        QCOMPARE(run(dir.filePath("G.rtf"), out), 2);
        QVERIFY2(out.contains("kein Siegel"), qPrintable(out));
    }

    // Trusted keys: one a line, Base64 and a name, comments and broken lines ignored.
    void trustedKeysFile()
    {
        QTemporaryDir folder;
        const protocol::SigningKey a = protocol::SigningKey::generate();
        // A comment line, one valid line and one line that cannot be read as a key.
        testing::writeFile(protocol::trustedKeysFile(folder.path()),
                           ("# Funkplätze des Kreises\n" +
                            protocol::trustedKeyLine(a.publicKey(), "Platz Süd") +
                            "\nkaputt Zeile\n")
                               .toUtf8());
        const auto trusted = protocol::readTrustedKeys(folder.path());
        // Only the valid line yields a key; the comment and the broken line are skipped.
        QCOMPARE(trusted.size(), 1);
        QCOMPARE(trusted[0].publicKey, a.publicKey());
        QCOMPARE(trusted[0].name, "Platz Süd");
    }
};

QTEST_MAIN(TestSeal)
#include "tst_seal.moc"
