#pragma once

#include "protocol/Document.h"

namespace protocol
{

// The name the protocol is saved under: ".rtf" is added unless the name already ends in it, in
// any case.
QString withRtfSuffix(const QString& name);

// Writes the document as an RTF file. The file is replaced whole or not at all: after a failure
// an earlier file of that name is untouched and no partial file is left. Throws ProtocolError.
void saveRtf(const Document& doc, const QString& fileName);

} // namespace protocol
