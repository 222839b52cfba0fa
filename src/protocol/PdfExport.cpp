// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/PdfExport.h"

#include "protocol/Printing.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "protocol/SigningKey.h"

#include <algorithm>
#include <mutex>
#include <poppler-qt6.h>
#include <QBuffer>
#include <QFontDatabase>
#include <QHash>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>

namespace protocol
{

namespace
{

// Whether some font of this machine can draw the character. Latin text always can.
bool drawable(char32_t code)
{
    // Codes below U+0250 (Basic Latin up to Latin Extended-B) skip the font scan.
    if (code < 0x250)
        return true;
    // The cache is shared by all threads and guarded by the mutex. Each code's answer is found
    // once per process by scanning every installed family, stopping at the first one that has it.
    static std::mutex guard;
    static QHash<char32_t, bool> known;
    const std::lock_guard lock(guard);
    const auto it = known.constFind(code);
    if (it != known.cend())
        return *it;
    bool found = false;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (QRawFont::fromFont(QFont(family)).supportsCharacter(code)) {
            found = true;
            break;
        }
    }
    known.insert(code, found);
    return found;
}

// The text with each character that no font here can draw written as its code, as the
// characters that no reader would see are: a PDF without the character would lose it.
std::optional<QString> withUndrawableAsCodes(QStringView text)
{
    // Stays empty while every character so far is drawable, so an empty result means the text is
    // unchanged. At the first undrawable character it is seeded with everything before it. For
    // example, if U+1D11E cannot be drawn, "x𝄞" becomes "x[U+1D11E]", and a code such as 0x3A9 is
    // padded to "[U+03A9]".
    std::optional<QString> result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        qsizetype units = 1;
        // A surrogate pair is checked as one code point, while a lone surrogate is checked as
        // itself.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        if (drawable(code)) {
            if (result)
                result->append(text.sliced(i, units));
        } else {
            if (!result)
                result = text.first(i).toString();
            result->append(QStringLiteral("[U+%1]").arg(
                QString::number(code, 16).toUpper().rightJustified(4, u'0')));
        }
        // Skips the low surrogate of a pair.
        i += units - 1;
    }
    return result;
}

// The document as the PDF shows it.
std::optional<Document> drawableCopy(const Document& doc)
{
    // First pass. A copy is built only when some paragraph changed; otherwise the caller prints
    // the document itself.
    std::vector<std::optional<QString>> changed(std::size_t(doc.paragraphCount()));
    bool any = false;
    for (qsizetype i = 0; i < doc.paragraphCount(); ++i) {
        changed[std::size_t(i)] = withUndrawableAsCodes(doc.paragraph(i).text);
        any = any || changed[std::size_t(i)].has_value();
    }
    if (!any)
        return std::nullopt;
    Document copy;
    for (qsizetype i = 0; i < doc.paragraphCount(); ++i) {
        const Document::Paragraph paragraph = doc.paragraph(i);
        // The paragraph's formats are set before its line is added, as the copy is built line by
        // line in order.
        copy.setStyle(paragraph.format.style);
        copy.setSize(paragraph.format.pointSize);
        copy.setAlignment(paragraph.paragraphFormat.alignment);
        copy.setHangingIndent(paragraph.paragraphFormat.hangingIndent);
        const QStringView text =
            changed[std::size_t(i)] ? QStringView(*changed[std::size_t(i)]) : paragraph.text;
        if (paragraph.row)
            copy.addRowLine(text);
        else
            copy.addLine(text);
    }
    return copy;
}

} // namespace

bool writePdf(const Document& doc, QIODevice& device, const SigningKey& key, const QPageSize& paper)
{
    // The hash and its signature cover the document as given, not the copy with codes that the PDF
    // shows.
    const RunningHash hash = runningHashOf(doc);
    return writePdf(doc, device, key.sign(hash), hash, key.fingerprint(), paper);
}

bool writePdf(const Document& doc, QIODevice& device, const Seal& seal,
              const RunningHash& footerHash, const QString& fingerprint, const QPageSize& paper)
{
    // The PDF goes into memory first. The inner scope ends the writer before its bytes are copied,
    // so the device gets the file in one write, and a short write yields false.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("Sprechkladde"));
        writer.setCreator(QStringLiteral("Sprechkladde"));
        const qreal margin = kPdfMarginMillimetres;
        writer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait,
                                         QMarginsF(margin, margin, margin, margin),
                                         QPageLayout::Millimeter));
        // The attachment holds the whole seal text with a trailing newline, which readPdf trims
        // off.
        writer.addFileAttachment(kPdfSealAttachment, seal.toText().toUtf8() + '\n',
                                 QStringLiteral("text/plain"));
        const FooterSeal footer{footerHash, fingerprint};
        const std::optional<Document> shown = drawableCopy(doc);
        printDocument(shown ? *shown : doc, writer, &footer);
    }
    return device.write(buffer.data()) == buffer.data().size();
}

void savePdf(const Document& doc, const QString& fileName, const SigningKey& key,
             const QPageSize& paper)
{
    saveFileSet({{fileName, [&](QIODevice& device) { return writePdf(doc, device, key, paper); }}});
}

QString withPdfSuffix(const QString& name)
{
    // Checked without regard to case: "a.PDF" is kept, "a" becomes "a.pdf", and "a.pdf.txt"
    // becomes "a.pdf.txt.pdf".
    if (name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return name;
    return name + QLatin1String(".pdf");
}

namespace
{

struct Line {
    qreal left = 0;
    qreal top = 0;
    QString text;
};

// The page's words in lines, top to bottom, each line left to right.
std::vector<Line> linesOf(const Poppler::Page& page)
{
    struct Word {
        QRectF box;
        QString text;
    };
    std::vector<Word> words;
    for (const auto& box : page.textList())
        words.push_back({box->boundingBox(), box->text()});
    // A stable sort on vertical centres keeps the reading order of words at the same height for
    // the grouping below.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        return a.box.center().y() < b.box.center().y();
    });
    std::vector<Line> lines;
    std::vector<Word> current;
    const auto flush = [&] {
        if (current.empty())
            return;
        // The line's left and top come from its leftmost word, which readPdf compares with the
        // rule's left edge.
        std::sort(current.begin(), current.end(),
                  [](const Word& a, const Word& b) { return a.box.left() < b.box.left(); });
        Line line{current.front().box.left(), current.front().box.top(), {}};
        for (const Word& w : current) {
            if (!line.text.isEmpty())
                line.text += u' ';
            line.text += w.text;
        }
        lines.push_back(line);
        current.clear();
    };
    for (const Word& w : words) {
        // A word joins the line while its centre lies within half the height of the line's first
        // word. With a first word centred at 100 and 12 high, centres from 94 to 106 join.
        // Measuring from the first word keeps a slowly drifting run of words from chaining into
        // one line.
        if (!current.empty() && std::abs(w.box.center().y() - current.front().box.center().y()) >
                                    current.front().box.height() / 2)
            flush();
        current.push_back(w);
    }
    flush();
    return lines;
}

bool isRule(const QString& text)
{
    // A rule is a line of 92 or more hyphens and nothing else, so an empty line never counts.
    return text.size() >= 92 && text.count(u'-') == text.size();
}

PdfFooter readFooter(int page, const QString& text)
{
    // The words of a footer are joined left to right, so its left seal part, the centred page
    // number and the key follow one another. simplified() collapses the gaps between them.
    static const QRegularExpression pattern(QStringLiteral(
        "^bis Nr\\. (\\d+): ([0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}) Seite \\d+ von "
        "\\d+ Schlüssel ([0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4})$"));
    PdfFooter footer;
    footer.page = page;
    const auto match = pattern.match(text.simplified());
    if (!match.hasMatch())
        return footer;
    footer.readable = true;
    footer.rows = match.captured(1).toInt();
    // A code that does not parse reads as 0, while the footer still counts as readable.
    footer.code = parseCode(match.captured(2)).value_or(0);
    footer.fingerprint = match.captured(3);
    return footer;
}

} // namespace

std::optional<PdfContent> readPdf(const QString& fileName)
{
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(fileName);
    // A locked PDF is treated like one that cannot be read.
    if (!pdf || pdf->isLocked())
        return std::nullopt;
    PdfContent content;
    // If several attachments carry the seal's name, the last one wins.
    for (Poppler::EmbeddedFile* file : pdf->embeddedFiles())
        if (file->name() == kPdfSealAttachment)
            content.seal = QString::fromUtf8(file->data()).trimmed();
    // This state runs across pages, so rows continue over page breaks.
    bool afterRule = false;
    bool rowsEnded = false;
    qreal rowLeft = 0;
    for (int number = 0; number < pdf->numPages(); ++number) {
        const std::unique_ptr<Poppler::Page> page = pdf->page(number);
        // A single page that cannot be loaded fails the whole read.
        if (!page)
            return std::nullopt;
        std::vector<Line> lines = linesOf(*page);
        // A page without text adds no footer, so the footer list can be shorter than the page
        // count; each footer keeps its own page number.
        if (lines.empty())
            continue;
        // The last line of every page is its footer.
        content.footers.push_back(readFooter(number + 1, lines.back().text));
        lines.pop_back();
        for (const Line& line : lines) {
            // Everything before the first rule is skipped. The rule's left edge marks where rows
            // begin.
            if (!afterRule) {
                if (isRule(line.text)) {
                    afterRule = true;
                    rowLeft = line.left;
                }
                continue;
            }
            // From the operators' heading on, every remaining line of every page is ignored.
            if (rowsEnded || isOperatorsHeading(line.text)) {
                rowsEnded = true;
                continue;
            }
            // The tolerance of one unit absorbs rounding in the positions the text extraction
            // gives.
            const bool atLeft = std::abs(line.left - rowLeft) < 1.0;
            if (atLeft && isDateLine(line.text))
                continue;
            // A row begins at the left edge; its further lines start further right.
            if (content.rows.empty() || atLeft)
                content.rows.push_back({line.text});
            else
                content.rows.back().append(line.text);
        }
    }
    return content;
}

} // namespace protocol
