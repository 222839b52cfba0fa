// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Printing.h"

#include "journal/Error.h"

#include <algorithm>
#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace protocol
{

namespace
{

QFont baseFont()
{
    QFont font(QString::fromLatin1(kFontFamily), kBaseSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QTextCharFormat charFormat(const CharFormat& format)
{
    QTextCharFormat result;
    result.setFont(baseFont());
    result.setFontPointSize(format.pointSize);
    result.setFontWeight(format.style.bold ? QFont::Bold : QFont::Normal);
    result.setFontItalic(format.style.italic);
    result.setFontUnderline(format.style.underline);
    result.setFontStrikeOut(format.style.strikeOut);
    return result;
}

QTextBlockFormat blockFormat(const ParagraphFormat& format, qreal dotsPerPoint)
{
    QTextBlockFormat result;
    result.setAlignment(format.alignment == Alignment::Centre ? Qt::AlignHCenter : Qt::AlignLeft);
    const qreal indent = format.hangingIndent * dotsPerPoint;
    result.setLeftMargin(indent);
    result.setTextIndent(-indent);
    return result;
}

QString printableText(QStringView view)
{
    QString text = view.toString();
    // A line break inside a paragraph stays one, as in the saved file.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return text;
}

} // namespace

QRectF printableArea(const QPagedPaintDevice& device)
{
    QPageLayout layout = device.pageLayout();
    if (layout.mode() != QPageLayout::FullPageMode)
        return QRectF(0, 0, device.width(), device.height());
    layout.setMode(QPageLayout::StandardMode);
    layout.setMargins(layout.minimumMargins());
    return layout.paintRectPixels(device.logicalDpiX());
}

std::unique_ptr<QTextDocument> layOutForPrinting(const Document& doc, QPagedPaintDevice& device,
                                                 qsizetype first, qsizetype count)
{
    auto text = std::make_unique<QTextDocument>();
    text->setUndoRedoEnabled(false);
    // Sizes in the device's own dots, so points come out as points on paper.
    text->documentLayout()->setPaintDevice(&device);
    text->setDefaultFont(baseFont());
    text->setDocumentMargin(0);
    text->setPageSize(printableArea(device).size());

    const qreal dotsPerPoint = device.logicalDpiX() / 72.0;
    QTextCursor cursor(text.get());
    const qsizetype end =
        count < 0 ? doc.paragraphCount() : std::min(doc.paragraphCount(), first + count);
    for (qsizetype i = first; i < end; ++i) {
        const Document::Paragraph paragraph = doc.paragraph(i);
        const QTextBlockFormat block = blockFormat(paragraph.paragraphFormat, dotsPerPoint);
        const QTextCharFormat chars = charFormat(paragraph.format);
        if (i == first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(chars);
        } else {
            cursor.insertBlock(block, chars);
        }
        cursor.insertText(printableText(paragraph.text), chars);
    }
    return text;
}

namespace
{

// How much of the document one layout takes: Qt's text layout counts in fixed point and goes
// wrong beyond some 2,000 pages at printer resolution, and a whole protocol laid out at once
// would need several times the memory of the protocol itself.
constexpr qsizetype kPieceParagraphs = 1500;
constexpr qsizetype kPieceCharacters = 200000;

qsizetype pieceLength(const Document& doc, qsizetype first)
{
    qsizetype count = 0;
    qsizetype characters = 0;
    while (first + count < doc.paragraphCount() && count < kPieceParagraphs &&
           (count == 0 || characters < kPieceCharacters))
        characters += doc.paragraph(first + count++).text.size();
    return count;
}

struct Cut {
    int pages;            // printed from this piece
    qsizetype paragraphs; // taken from the document by them
};

// Where a piece that does not end the document stops: before the last of its pages that begins
// with the first line of a paragraph. The next piece starts with that paragraph on a fresh
// page, which lays it out exactly as one long layout would.
Cut cutPiece(const QTextDocument& text, qsizetype count)
{
    const qreal pageHeight = text.pageSize().height();
    const auto* layout = text.documentLayout();
    const auto pageOf = [&](const QTextBlock& block, bool lastLine) {
        const qreal top = layout->blockBoundingRect(block).top();
        const QTextLayout* lines = block.layout();
        if (lines->lineCount() == 0)
            return static_cast<int>(top / pageHeight);
        const QTextLine line = lines->lineAt(lastLine ? lines->lineCount() - 1 : 0);
        return static_cast<int>((top + line.y() + line.height() / 2) / pageHeight);
    };
    for (QTextBlock block = text.lastBlock(); block.isValid() && block != text.firstBlock();
         block = block.previous()) {
        const int page = pageOf(block, false);
        if (page >= 1 && pageOf(block.previous(), true) < page)
            return {page, block.blockNumber()};
    }
    return {text.pageCount(), count};
}

void drawPage(QPainter& painter, const QTextDocument& text, int page, QPointF origin)
{
    const QSizeF size = text.pageSize();
    const QRectF view(QPointF(0, page * size.height()), size);
    painter.save();
    painter.translate(origin.x(), origin.y() - view.top());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    context.palette.setColor(QPalette::Text, Qt::black);
    text.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace

void printDocument(const Document& doc, QPagedPaintDevice& device)
{
    const QPointF origin = printableArea(device).topLeft();
    QPainter painter;
    if (!painter.begin(&device))
        throw journal::Error(QStringLiteral("Der Drucker kann nicht gestartet werden"));
    bool firstPage = true;
    qsizetype next = 0;
    do {
        const qsizetype count = pieceLength(doc, next);
        const std::unique_ptr<QTextDocument> text = layOutForPrinting(doc, device, next, count);
        const bool last = next + count >= doc.paragraphCount();
        const Cut cut = last ? Cut{text->pageCount(), count} : cutPiece(*text, count);
        for (int page = 0; page < cut.pages; ++page) {
            if (!firstPage && !device.newPage())
                throw journal::Error(QStringLiteral("Der Druck ist mißlungen"));
            firstPage = false;
            drawPage(painter, *text, page, origin);
        }
        next += cut.paragraphs;
    } while (next < doc.paragraphCount());
    if (!painter.end())
        throw journal::Error(QStringLiteral("Der Druck ist mißlungen"));
}

} // namespace protocol
