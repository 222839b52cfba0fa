// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/Document.h"

#include <memory>
#include <QRectF>

class QPagedPaintDevice;
class QTextDocument;

namespace protocol
{

// Where the device can put ink, in its own dots. A full-page printer starts at the paper's
// edge, but only the area inside its unprintable border may be used.
QRectF printableArea(const QPagedPaintDevice& device);

// Paragraphs of the document (from `first`, `count` of them or all the rest) laid out for the
// device: page after page of its printable area, no margins or page numbers of its own. Only
// printing needs this; the protocol itself stays lean.
std::unique_ptr<QTextDocument> layOutForPrinting(const Document& doc, QPagedPaintDevice& device,
                                                 qsizetype first = 0, qsizetype count = -1);

// Prints the whole document over as many pages as it needs. Throws journal::Error when the device
// cannot be started or fails on the way.
void printDocument(const Document& doc, QPagedPaintDevice& device);

} // namespace protocol
