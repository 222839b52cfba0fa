// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace masterdata
{

// The text of a master data file: everything before the first NUL byte, read as UTF-8 when it
// is valid UTF-8 (without a leading byte-order mark) and as Windows-1252 otherwise, so that
// files written on older installations keep their umlauts.
QString decodeText(QByteArrayView bytes);

// One entry per line. CR LF, a lone LF and a lone CR each close an entry; the text after the
// last line end is one more entry only if it is not empty. Nothing is trimmed, and empty
// entries and duplicates stay.
QStringList splitEntries(QStringView text);

// The entries of a file's bytes: decodeText, then splitEntries.
QStringList readEntries(QByteArrayView bytes);

} // namespace masterdata
