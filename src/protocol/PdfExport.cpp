// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/PdfExport.h"

#include "protocol/Printing.h"
#include "protocol/Saving.h"
#include "protocol/SigningKey.h"

#include <algorithm>
#include <poppler-qt6.h>
#include <QBuffer>
#include <QPdfWriter>
#include <QRegularExpression>

namespace protocol
{

bool writePdf(const Document& doc, QIODevice& device, const SigningKey& key, const QPageSize& paper)
{
    const RunningHash hash = runningHashOf(doc);
    const Seal seal = key.sign(hash);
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
        writer.addFileAttachment(kPdfSealAttachment, seal.toText().toUtf8() + '\n',
                                 QStringLiteral("text/plain"));
        const FooterSeal footer{hash, key.fingerprint()};
        printDocument(doc, writer, &footer);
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
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        return a.box.center().y() < b.box.center().y();
    });
    std::vector<Line> lines;
    std::vector<Word> current;
    const auto flush = [&] {
        if (current.empty())
            return;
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
    return text.size() >= 92 && text.count(u'-') == text.size();
}

PdfFooter readFooter(int page, const QString& text)
{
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
    footer.code = parseCode(match.captured(2)).value_or(0);
    footer.fingerprint = match.captured(3);
    return footer;
}

} // namespace

std::optional<PdfContent> readPdf(const QString& fileName)
{
    const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(fileName);
    if (!pdf || pdf->isLocked())
        return std::nullopt;
    PdfContent content;
    for (Poppler::EmbeddedFile* file : pdf->embeddedFiles())
        if (file->name() == kPdfSealAttachment)
            content.seal = QString::fromUtf8(file->data()).trimmed();
    bool afterRule = false;
    qreal rowLeft = 0;
    for (int number = 0; number < pdf->numPages(); ++number) {
        const std::unique_ptr<Poppler::Page> page = pdf->page(number);
        if (!page)
            return std::nullopt;
        std::vector<Line> lines = linesOf(*page);
        if (lines.empty())
            continue;
        // The last line of every page is its footer.
        content.footers.push_back(readFooter(number + 1, lines.back().text));
        lines.pop_back();
        for (const Line& line : lines) {
            if (!afterRule) {
                if (isRule(line.text)) {
                    afterRule = true;
                    rowLeft = line.left;
                }
                continue;
            }
            // A row begins at the left edge; its further lines start further right.
            if (content.rows.empty() || std::abs(line.left - rowLeft) < 1.0)
                content.rows.push_back(line.text);
            else
                content.rows.back() += u' ' + line.text;
        }
    }
    return content;
}

} // namespace protocol
