// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Error.h"
#include "protocol/Document.h"
#include "protocol/Seal.h"

#include <memory>
#include <QRectF>
#include <QTextDocument>
#include <vector>

class QPagedPaintDevice;

namespace protocol
{

class JobControl;

// Where the device can put ink, in its own dots. A full-page printer starts at the paper's
// edge, but only the area inside its unprintable border may be used.
QRectF printableArea(const QPagedPaintDevice& device);

// Text laid out for a device in one column as wide as its printable area, and cut into pages as
// high as that area less the foot, which is left free for the page number. In the device's dots.
struct PrintLayout {
    struct Page {
        qreal top;            // of its first line in the column
        int block;            // that line's paragraph
        bool startsParagraph; // with that paragraph's first line
    };

    std::unique_ptr<QTextDocument> text;
    std::vector<Page> pages;
    qreal pageHeight = 0;

    int pageCount() const { return static_cast<int>(pages.size()); }
};

// Paragraphs of the document (from `first`, `count` of them or all the rest) laid out for the
// device: page after page of its printable area, no margins of its own. Only printing needs
// this; the protocol itself stays lean.
PrintLayout layOutForPrinting(const Document& doc, QPagedPaintDevice& device, qsizetype first = 0,
                              qsizetype count = -1);

// What the footers print of the seal: the running hash over the document's rows, and the key.
struct FooterSeal {
    const RunningHash& hash;
    QString fingerprint;
};

// The seal's part of a page's footer: the rows that end on the page or before it, the first 64
// bits of the running hash after them, and the key.
QString footerSealLeft(int rows, quint64 code);
QString footerSealRight(const QString& fingerprint);

// Prints the whole document over as many pages as it needs, "Seite x von y" centred at the foot
// of each, with a seal beside it: on the left "bis Nr. N: code", on the right the key's
// fingerprint. Throws journal::Error when the device cannot be started or fails on the way. With a
// control it reports the pages printed (none of none while they are counted) and throws
// JobCancelled at the next page once it is asked to stop; the painter is ended by then.
void printDocument(const Document& doc, QPagedPaintDevice& device, const FooterSeal* seal = nullptr,
                   JobControl* control = nullptr);

// After a print into a PDF file: throws journal::Error unless the file is whole (it ends as a
// PDF ends), naming a full disk where that is the reason. The PDF engine reports a failed write
// only at the next page, and one in the last page or the file's end not at all.
void checkPdfFile(const QString& path);
// A print into a PDF file failed: the reason to give, a full disk where that is it.
journal::Error pdfFileFailure(const QString& path, const journal::Error& failure);

} // namespace protocol
