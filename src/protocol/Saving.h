// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/Operation.h"
#include "protocol/Document.h"
#include "protocol/Seal.h"

#include <functional>
#include <QDateTime>
#include <vector>

class QIODevice;

namespace protocol
{

// The name the protocol is saved under: ".rtf" is added unless the name already ends in it, in
// any case.
QString withRtfSuffix(const QString& name);

// Refuses a file name that holds a control character (a line break, a tab, …) rather than
// create such a file. Throws journal::Error.
void checkFileName(const QString& name);

// Writes the document as an RTF file. The file is replaced whole or not at all: after a failure
// an earlier file of that name is untouched and no partial file is left; it succeeds only once
// every byte is on the disk. Throws journal::Error: "Datei … kann nicht erstellt werden" or
// "Das Speichern des Streams ist mißlungen", each followed by the reason where the system gave
// one (a full disk, no right to write, a read-only disk).
// A seal goes into the file's document properties.
void saveRtf(const Document& doc, const QString& fileName, const Seal* seal = nullptr);
// The protocol of the operation saved the same way, each row written to the file as it is
// built: a protocol of any length is never held whole.
void saveProtocol(const journal::Operation& operation, const QString& fileName,
                  const Seal* seal = nullptr);

// One file of a set and what writes it; the writer returns false when the device refused.
struct FileToSave {
    QString fileName;
    std::function<bool(QIODevice&)> write;
};

// Writes the files as one set: each is written whole and on the disk before any takes its name,
// and when one cannot be put in place, those already put in place get their earlier content
// back (or go, where there was none). After a failure no file of the set is changed. Throws
// journal::Error with the texts of saveRtf.
void saveFileSet(const std::vector<FileToSave>& files);

// Saves the document into `folder`, made when missing, under a new name after the moment:
// "Protokoll-2004-06-19-140533.rtf". Returns the path. Throws journal::Error.
QString saveIntoArchive(const Document& doc, const QString& folder, const QDateTime& moment);
QString saveIntoArchive(const journal::Operation& operation, const QString& folder,
                        const QDateTime& moment);

} // namespace protocol
