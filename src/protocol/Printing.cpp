// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/Printing.h"

#include "journal/Error.h"
#include "protocol/OutputJob.h"

#include <algorithm>
#include <malloc.h>
#include <optional>
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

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

// The foot of each page holds the page number: its line and a blank line above it, so the body
// never runs into it.
qreal footerReserve(QPagedPaintDevice& device)
{
    return 2 * QFontMetricsF(baseFont(), &device).lineSpacing();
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

namespace
{

// Where each page begins: Qt's own pagination leaves now and then a line across a page's edge
// (where its layout took a break on the way), so the text is laid out in one long column and cut
// into pages here, line by line.
std::vector<PrintLayout::Page> paginate(const QTextDocument& text, qreal pageHeight)
{
    std::vector<PrintLayout::Page> pages;
    qreal pageTop = 0;
    for (QTextBlock block = text.firstBlock(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal top = lines->position().y() + line.y();
            const bool overflows = top + line.height() - pageTop > pageHeight && top > pageTop;
            if (pages.empty() || overflows) {
                pages.push_back({top, block.blockNumber(), i == 0});
                pageTop = top;
            }
        }
    }
    if (pages.empty())
        pages.push_back({0, 0, true});
    return pages;
}

} // namespace

PrintLayout layOutForPrinting(const Document& doc, QPagedPaintDevice& device, qsizetype first,
                              qsizetype count)
{
    auto text = std::make_unique<QTextDocument>();
    text->setUndoRedoEnabled(false);
    // Sizes in the device's own dots, so points come out as points on paper.
    text->documentLayout()->setPaintDevice(&device);
    text->setDefaultFont(baseFont());
    text->setDocumentMargin(0);
    // No layout while the text grows: it is laid out once, when it is whole.
    text->setPageSize(QSizeF(0, 0));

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
        if (paragraph.struck > 0) {
            QTextCharFormat struck = chars;
            struck.setFontStrikeOut(true);
            cursor.insertText(printableText(paragraph.text.first(paragraph.struck)), struck);
            cursor.insertText(printableText(paragraph.text.sliced(paragraph.struck)), chars);
        } else {
            cursor.insertText(printableText(paragraph.text), chars);
        }
    }
    const QRectF area = printableArea(device);
    text->setPageSize(QSizeF(area.width(), -1));
    text->documentLayout()->documentSize(); // all of it now, not lazily
    const qreal pageHeight = area.height() - footerReserve(device);
    std::vector<PrintLayout::Page> pages = paginate(*text, pageHeight);
    return {std::move(text), std::move(pages), pageHeight};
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
Cut cutPiece(const PrintLayout& layout, qsizetype count)
{
    for (int page = layout.pageCount() - 1; page >= 1; --page)
        if (layout.pages[page].startsParagraph)
            return {page, layout.pages[page].block};
    return {layout.pageCount(), count};
}

void drawPage(QPainter& painter, const PrintLayout& layout, int page, QPointF origin)
{
    const qreal top = layout.pages[page].top;
    const qreal bottom =
        page + 1 < layout.pageCount() ? layout.pages[page + 1].top : layout.pageHeight + top;
    painter.save();
    painter.translate(origin.x(), origin.y() - top);
    painter.setPen(Qt::black);
    for (QTextBlock block = layout.text->findBlockByNumber(layout.pages[page].block);
         block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        const QPointF at = lines->position();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal y = at.y() + line.y();
            if (y >= bottom) {
                painter.restore();
                return;
            }
            if (y >= top)
                line.draw(&painter, at);
        }
    }
    painter.restore();
}

void drawFooter(QPainter& painter, const QRectF& area, int page, int pages, const FooterSeal* seal,
                int rows)
{
    painter.save();
    painter.setFont(baseFont());
    painter.setPen(Qt::black);
    const qreal line = QFontMetricsF(baseFont(), painter.device()).lineSpacing();
    const QRectF foot(area.left(), area.bottom() - line, area.width(), line);
    painter.drawText(foot, Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("Seite %1 von %2").arg(page).arg(pages));
    if (seal) {
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignBottom,
                         footerSealLeft(rows, seal->hash.codeAfter(rows)));
        painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                         footerSealRight(seal->fingerprint));
    }
    painter.restore();
}

// For each paragraph, how many rows come before it.
std::vector<int> rowsBefore(const Document& doc)
{
    std::vector<int> counts(static_cast<std::size_t>(doc.paragraphCount()) + 1, 0);
    for (qsizetype i = 0; i < doc.paragraphCount(); ++i)
        counts[std::size_t(i) + 1] = counts[std::size_t(i)] + (doc.paragraph(i).row ? 1 : 0);
    return counts;
}

// A piece of the document and the pages it prints. Its layout is kept from counting the pages
// to drawing them while the kept pieces stay small; a piece beyond that is laid out again,
// which gives the same pages.
struct Piece {
    qsizetype first;
    qsizetype laidOut;    // paragraphs in its layout
    qsizetype paragraphs; // of them, printed on its pages
    int pages;
    std::optional<PrintLayout> layout;
};

// The paragraphs that end on the piece's page or before it.
qsizetype paragraphsEndedBy(const Piece& piece, int page)
{
    if (page + 1 < piece.pages)
        return piece.first + piece.layout->pages[std::size_t(page) + 1].block;
    return piece.first + piece.paragraphs;
}

// Laid out, a character takes some 12 bytes: the pieces kept take at most some 12 MB. Keeping
// all pieces of 100,000 rows (some 100 MB) was measured slower, not faster, than laying the
// pieces beyond out again.
constexpr qsizetype kKeptCharacters = 1000000;

void checkCancel(const JobControl* control)
{
    if (control && control->cancelRequested())
        throw JobCancelled{};
}

std::vector<Piece> cutIntoPieces(const Document& doc, QPagedPaintDevice& device,
                                 JobControl* control)
{
    std::vector<Piece> pieces;
    qsizetype kept = 0;
    qsizetype next = 0;
    do {
        checkCancel(control);
        const qsizetype count = pieceLength(doc, next);
        std::optional<PrintLayout> layout = layOutForPrinting(doc, device, next, count);
        const bool last = next + count >= doc.paragraphCount();
        const Cut cut = last ? Cut{layout->pageCount(), count} : cutPiece(*layout, count);
        const qsizetype characters = layout->text->characterCount();
        if (kept + characters > kKeptCharacters)
            layout.reset();
        else
            kept += characters;
        pieces.push_back({next, count, cut.paragraphs, cut.pages, std::move(layout)});
        next += cut.paragraphs;
    } while (next < doc.paragraphCount());
    return pieces;
}

} // namespace

QString footerSealLeft(int rows, quint64 code)
{
    return QStringLiteral("bis Nr. %1: %2").arg(rows).arg(formatCode(code));
}

QString footerSealRight(const QString& fingerprint)
{
    return QStringLiteral("Schlüssel %1").arg(fingerprint);
}

namespace
{

// Qt's PDF engine takes buffers of 10 MB and more for every page it writes and frees them again.
// With glibc's own policy each page then hands that memory back to the system and has it
// faulted in anew, which costs more than drawing the page; kept in the process, the buffers
// are reused page after page. Set once: glibc offers no way back to its moving thresholds.
void keepPageBuffers()
{
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    (void)kept;
}

} // namespace

void printDocument(const Document& doc, QPagedPaintDevice& device, const FooterSeal* seal,
                   JobControl* control)
{
    keepPageBuffers();
    const QRectF area = printableArea(device);
    QPainter painter;
    if (!painter.begin(&device))
        throw journal::Error(QStringLiteral("Der Drucker kann nicht gestartet werden"));
    // The foot of the first page names the last one: every page is counted before any is drawn.
    if (control)
        control->report(0, 0);
    std::vector<Piece> pieces = cutIntoPieces(doc, device, control);
    int pages = 0;
    for (const Piece& piece : pieces)
        pages += piece.pages;
    const std::vector<int> sealedRows = seal ? rowsBefore(doc) : std::vector<int>{};
    int printed = 0;
    for (Piece& piece : pieces) {
        if (!piece.layout)
            piece.layout = layOutForPrinting(doc, device, piece.first, piece.laidOut);
        for (int page = 0; page < piece.pages; ++page) {
            checkCancel(control);
            if (control)
                control->report(printed, pages);
            if (printed > 0 && !device.newPage())
                throw journal::Error(QStringLiteral("Der Druck ist mißlungen"));
            drawPage(painter, *piece.layout, page, area.topLeft());
            // A hash over fewer rows than the document holds names no more than it covers.
            const int rows = seal
                                 ? std::min(sealedRows[std::size_t(paragraphsEndedBy(piece, page))],
                                            seal->hash.count())
                                 : 0;
            drawFooter(painter, area, ++printed, pages, seal, rows);
        }
        piece.layout.reset();
    }
    if (!painter.end())
        throw journal::Error(QStringLiteral("Der Druck ist mißlungen"));
    if (control)
        control->report(printed, pages);
}

namespace
{

bool diskFull(const QString& path)
{
    struct statvfs disk {
    };
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // A page's worth of room or less counts as full: the write that failed wanted more.
    return ::statvfs(folder.constData(), &disk) == 0 &&
           qint64(disk.f_bavail) * qint64(disk.f_frsize) < 64 * 1024;
}

journal::Error diskFullError()
{
    return journal::Error(QStringLiteral("Der Datenträger der Druckdatei ist voll"));
}

} // namespace

void checkPdfFile(const QString& path)
{
    // A pipe to another program has no end to read back.
    struct stat named {
    };
    if (::stat(QFile::encodeName(path).constData(), &named) == 0 && !S_ISREG(named.st_mode))
        return;
    QFile file(path);
    bool whole = false;
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
        file.seek(std::max<qint64>(0, file.size() - 32));
        whole = file.read(32).trimmed().endsWith("%%EOF");
    }
    if (whole)
        return;
    if (diskFull(path))
        throw diskFullError();
    throw journal::Error(QStringLiteral("Die Druckdatei %1 ist unvollständig").arg(path));
}

journal::Error pdfFileFailure(const QString& path, const journal::Error& failure)
{
    return diskFull(path) ? diskFullError() : failure;
}

} // namespace protocol
