// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/SealCheck.h"

#include "protocol/CsvExport.h"
#include "protocol/PdfExport.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/RtfReading.h"
#include "protocol/VisibleText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <vector>

namespace protocol
{

namespace
{

const QString kRule = QString(92, u'-');
// Rows with more joins than this are tried with the first ones open only: 4,096 hashes at most.
constexpr int kMaxOpenJoins = 12;

// What a copy holds: its rows as printed lines, its seal's text and, for a PDF, each row's
// lines as the page shows them, and its footers.
struct Copy {
    std::vector<QString> rows;
    std::vector<QStringList> lines;
    QString sealText;
    std::vector<PdfFooter> footers;
};

Verdict unreadable(const QString& why)
{
    return {CheckStatus::NoSeal, QStringLiteral("nicht lesbar: %1").arg(why)};
}

std::optional<Copy> readCsvCopy(const QByteArray& bytes, QString& why)
{
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    const QString text = QString::fromUtf8(data);
    const std::optional<CsvContent> csv = readCsv(text);
    if (!csv || csv->records.empty() || csv->records.front().join(u';') != kRadioLogCsvHeader) {
        why = QStringLiteral("keine Datei des Funkprotokolls (PDF, RTF oder CSV)");
        return std::nullopt;
    }
    Copy copy;
    copy.sealText = csv->comment;
    for (std::size_t i = 1; i < csv->records.size(); ++i) {
        const QStringList& cells = csv->records[i];
        if (cells.size() != 9) {
            // A record that lost or gained cells no longer gives its row.
            copy.rows.push_back(cells.join(u' '));
            continue;
        }
        std::array<QString, 9> fields;
        bool readable = true;
        for (int c = 0; c < 9; ++c) {
            const std::optional<QString> field = fromCsvCell(cells.at(c));
            readable = readable && field.has_value();
            fields[std::size_t(c)] = field.value_or(cells.at(c));
        }
        const ProtocolRow row{fields[0], fields[1], fields[2], fields[3], fields[4],
                              fields[5], fields[6], fields[7], fields[8]};
        copy.rows.push_back(readable ? printedLine(row) : cells.join(u' '));
    }
    return copy;
}

std::optional<Copy> readRtfCopy(const QByteArray& bytes, QString& why)
{
    const std::optional<RtfContent> rtf = readRtf(bytes);
    if (!rtf) {
        why = QStringLiteral("kein RTF");
        return std::nullopt;
    }
    Copy copy;
    copy.sealText = rtf->comment;
    bool afterRule = false;
    for (const QString& paragraph : rtf->paragraphs) {
        const QString line = paragraph.simplified();
        if (!afterRule) {
            afterRule = line == kRule;
            continue;
        }
        if (isOperatorsHeading(line))
            break;
        if (!line.isEmpty() && !isDateLine(line))
            copy.rows.push_back(line);
    }
    return copy;
}

// A PDF writes a character that no font of the machine could draw as its code, as it writes
// those no reader would see: each code becomes its character again, and the row is then written
// as every output writes it. A code of a plain ASCII character is no code of ours and stays.
QString asPrinted(const QString& pdfRow)
{
    static const QRegularExpression code(QStringLiteral("\\[U\\+([0-9A-F]{4,6})\\]"));
    QString raw;
    qsizetype copied = 0;
    for (auto it = code.globalMatch(pdfRow); it.hasNext();) {
        const auto m = it.next();
        const char32_t value = m.captured(1).toUInt(nullptr, 16);
        if ((value >= 0x20 && value < 0x7F && value != u'[') || value > 0x10FFFF)
            continue;
        raw += QStringView(pdfRow).sliced(copied, m.capturedStart() - copied);
        raw += value <= 0xFFFF ? QString(QChar(char16_t(value))) : QString::fromUcs4(&value, 1);
        copied = m.capturedEnd();
    }
    raw += QStringView(pdfRow).sliced(copied);
    return visible(raw);
}

// Whether a line may have been broken right after this character, with no blank: after a
// hyphen or dash, or a slash.
bool breaksWithoutBlank(QChar c)
{
    return c == u'-' || c == u'/' || c == QChar(0x2010) || c == QChar(0x2013) ||
           c == QChar(0x2014) || c == QChar(0x00AD);
}

// A row's lines joined: a line break stands for a blank unless the line ends in a character
// after which the page may break without one. `flipped` turns the choice around at the joins
// whose bits are set, counted over those where the choice is open.
QString joinedLines(const QStringList& lines, quint32 flipped)
{
    QString row = lines.value(0);
    int open = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        bool blank = row.isEmpty() || !breaksWithoutBlank(row.back());
        // A long word is broken anywhere, so every join is open; the likely ones come first.
        if (open < 32 && (flipped >> open++) & 1u)
            blank = !blank;
        if (blank)
            row += u' ';
        row += lines.at(i);
    }
    return row;
}

std::optional<Copy> readPdfCopy(const QString& fileName, QString& why)
{
    const std::optional<PdfContent> pdf = readPdf(fileName);
    if (!pdf) {
        why = QStringLiteral("kein lesbares PDF");
        return std::nullopt;
    }
    Copy copy{{}, {}, pdf->seal, pdf->footers};
    copy.rows.reserve(pdf->rows.size());
    for (const QStringList& lines : pdf->rows)
        copy.rows.push_back(asPrinted(joinedLines(lines, 0)));
    copy.lines = pdf->rows;
    return copy;
}

QString quoted(const QString& row)
{
    const QString text = canonicalRow(row);
    return QStringLiteral("„%1“").arg(text.size() > 60 ? text.left(57) + QStringLiteral("…")
                                                       : text);
}

// A wrapped row of a PDF whose joins were guessed wrong: the page does not show whether a line
// was broken at a blank or inside a word. Another choice of joins that gives the sealed row
// takes its place; it can only ever differ from the first guess in white space at a break.
void tryOtherJoins(Copy& copy, int row, quint32 tag, const RunningHash& hash)
{
    const QStringList& lines = copy.lines[std::size_t(row - 1)];
    QString& text = copy.rows[std::size_t(row - 1)];
    if (lines.size() < 2 || quint32(hash.codeWith(text) >> 32) == tag)
        return;
    const int joins = std::min<int>(int(lines.size()) - 1, kMaxOpenJoins);
    for (quint32 flipped = 1; flipped < (1u << joins); ++flipped) {
        const QString candidate = asPrinted(joinedLines(lines, flipped));
        if (quint32(hash.codeWith(candidate) >> 32) == tag) {
            text = candidate;
            return;
        }
    }
}

// Where the rows leave the seal, or nothing when they match it.
std::optional<QString> firstDifference(Copy& copy, const Seal& seal, RunningHash& hash)
{
    const int read = int(copy.rows.size());
    for (int row = 1; row <= read; ++row) {
        if (row <= seal.rows && row <= int(copy.lines.size()))
            tryOtherJoins(copy, row, tagAt(seal.tags, row), hash);
        hash.add(copy.rows[std::size_t(row - 1)]);
        if (row <= seal.rows && quint32(hash.codeAfter(row) >> 32) != tagAt(seal.tags, row))
            return QStringLiteral("verändert ab der %1. Zeile: %2 stimmt nicht mit dem Siegel "
                                  "überein")
                .arg(row)
                .arg(quoted(copy.rows[std::size_t(row - 1)]));
    }
    if (read > seal.rows)
        return QStringLiteral("verändert: nach der %1. Zeile folgen Zeilen, die das Siegel nicht "
                              "enthält, zuerst %2")
            .arg(seal.rows)
            .arg(quoted(copy.rows[std::size_t(seal.rows)]));
    if (read < seal.rows)
        return QStringLiteral("verändert: es fehlen Zeilen ab der %1. Zeile; das Siegel umfasst "
                              "%2 Zeilen")
            .arg(read + 1)
            .arg(seal.rows);
    if (hash.digest() != seal.digest)
        return QStringLiteral("verändert: die Zeilen stimmen nicht mit dem Siegel überein");
    for (const PdfFooter& footer : copy.footers) {
        if (!footer.readable || footer.rows > read || footer.code != hash.codeAfter(footer.rows) ||
            footer.fingerprint != fingerprint(seal.publicKey))
            return QStringLiteral("verändert: die Fußzeile der Seite %1 passt nicht zu den "
                                  "Zeilen und dem Siegel")
                .arg(footer.page);
    }
    return std::nullopt;
}

// Whose key signed, or nothing for an unknown one.
std::optional<QString> signer(const Seal& seal, const KnownKeys& keys)
{
    if (keys.own && *keys.own == seal.publicKey)
        return QStringLiteral("dieser Funkplatz");
    for (const TrustedKey& key : keys.trusted)
        if (key.publicKey == seal.publicKey)
            return key.name.isEmpty() ? QStringLiteral("vertrauter Schlüssel") : key.name;
    return std::nullopt;
}

} // namespace

KnownKeys knownKeys(const QString& configFolder)
{
    return {SigningKey::publicKeyIn(configFolder), readTrustedKeys(configFolder),
            trustedKeysFile(configFolder)};
}

Verdict checkFile(const QString& fileName, const KnownKeys& keys,
                  const std::optional<SheetFooter>& sheet)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(QStringLiteral("%1 (%2)").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();
    QString why;
    std::optional<Copy> copy;
    if (bytes.startsWith("%PDF"))
        copy = readPdfCopy(fileName, why);
    else if (bytes.startsWith("{\\rtf"))
        copy = readRtfCopy(bytes, why);
    else
        copy = readCsvCopy(bytes, why);
    if (!copy)
        return unreadable(QStringLiteral("%1 ist %2").arg(fileName, why));
    const std::optional<Seal> seal = Seal::fromText(copy->sealText);
    if (!seal)
        return {CheckStatus::NoSeal, QStringLiteral("kein Siegel: %1 trägt kein Siegel, das "
                                                    "sich prüfen ließe")
                                         .arg(fileName)};
    if (!seal->signatureValid())
        return {CheckStatus::Changed,
                QStringLiteral("verändert: die Unterschrift passt nicht zum Siegel")};
    RunningHash hash;
    if (const std::optional<QString> difference = firstDifference(*copy, *seal, hash))
        return {CheckStatus::Changed, *difference};
    const QString print = fingerprint(seal->publicKey);
    const std::optional<QString> who = signer(*seal, keys);
    if (!who)
        return {CheckStatus::UnknownKey,
                QStringLiteral("unverändert, aber unterschrieben von einem unbekannten Schlüssel "
                               "%1: weder dieser Funkplatz noch in %2")
                    .arg(print, keys.trustedFile)};
    if (sheet) {
        if (sheet->rows < 0 || sheet->rows > seal->rows)
            return {CheckStatus::Changed,
                    QStringLiteral("verändert: das Blatt nennt Nr. %1, die Kopie hat nur %2 "
                                   "Zeilen")
                        .arg(sheet->rows)
                        .arg(seal->rows)};
        if (hash.codeAfter(sheet->rows) != sheet->code)
            return {CheckStatus::Changed,
                    QStringLiteral("verändert: das Blatt bis Nr. %1 trägt %2, die unterschriebene "
                                   "Kopie ergibt %3")
                        .arg(sheet->rows)
                        .arg(formatCode(sheet->code), formatCode(hash.codeAfter(sheet->rows)))};
        return {CheckStatus::Unchanged,
                QStringLiteral("unverändert bis Nr. %1 wie die Kopie, unterschrieben von %2 (%3)")
                    .arg(sheet->rows)
                    .arg(print, *who)};
    }
    return {CheckStatus::Unchanged,
            QStringLiteral("unverändert, unterschrieben von %1 (%2)").arg(print, *who)};
}

int runCheck(const QStringList& arguments, const KnownKeys& keys, QString& out)
{
    const QString usage =
        QStringLiteral("Aufruf: sprechkladde --pruefen DATEI [--bis N --code XXXX-XXXX-XXXX-XXXX]");
    QString fileName;
    std::optional<int> rows;
    std::optional<quint64> code;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasValue = i + 1 < arguments.size();
        if (argument == u"--bis" && hasValue) {
            bool ok = false;
            rows = arguments.at(++i).toInt(&ok);
            if (!ok)
                rows = -1;
        } else if (argument == u"--code" && hasValue) {
            code = parseCode(arguments.at(++i));
            if (!code) {
                out = QStringLiteral("Der Code hat die Form XXXX-XXXX-XXXX-XXXX (16 "
                                     "Hexadezimalziffern).\n") +
                      usage + u'\n';
                return int(CheckStatus::NoSeal);
            }
        } else if (fileName.isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            fileName = argument;
        } else {
            out = usage + u'\n';
            return int(CheckStatus::NoSeal);
        }
    }
    if (fileName.isEmpty() || rows.has_value() != code.has_value() || (rows && *rows < 0)) {
        out = usage + u'\n';
        return int(CheckStatus::NoSeal);
    }
    const Verdict verdict =
        checkFile(fileName, keys, rows ? std::optional(SheetFooter{*rows, *code}) : std::nullopt);
    out = fileName + QStringLiteral(": ") + verdict.message + u'\n';
    return int(verdict.status);
}

} // namespace protocol
