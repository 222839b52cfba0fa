// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/Document.h"
#include "protocol/Seal.h"

#include <memory>
#include <QByteArray>

class QIODevice;

namespace protocol
{

class RtfStream;

// Writes the RTF of a protocol as its paragraphs come, so that a protocol of any length is
// written without being held whole: the head when made, then each paragraph, then the end.
class RtfWriter
{
public:
    // A seal goes whole into the comment of the document properties.
    explicit RtfWriter(QIODevice& device, const Seal* seal = nullptr);
    ~RtfWriter();
    RtfWriter(const RtfWriter&) = delete;
    RtfWriter& operator=(const RtfWriter&) = delete;

    // Each returns false once the device refused a write; nothing more is written then.
    bool add(const Document::Paragraph& paragraph);
    bool finish();

private:
    std::unique_ptr<RtfStream> m_out;
    bool m_failed = false;
};

// Writes the document as RTF that declares Windows-1252. Characters of that code page go in as
// \'hh, all others as \uN? (UTF-16 units), so any text comes through whole. Returns false when
// the device refuses a write. A seal goes whole into the comment of the document properties.
bool writeRtf(const Document& doc, QIODevice& device, const Seal* seal = nullptr);

QByteArray toRtf(const Document& doc, const Seal* seal = nullptr);

} // namespace protocol
