// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/Document.h"
#include "protocol/Seal.h"

#include <QByteArray>

class QIODevice;

namespace protocol
{

// Writes the document as RTF that declares Windows-1252. Characters of that code page go in as
// \'hh, all others as \uN? (UTF-16 units), so any text comes through whole. Returns false when
// the device refuses a write. A seal goes whole into the comment of the document properties.
bool writeRtf(const Document& doc, QIODevice& device, const Seal* seal = nullptr);

QByteArray toRtf(const Document& doc, const Seal* seal = nullptr);

} // namespace protocol
