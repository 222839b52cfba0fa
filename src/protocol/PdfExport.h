// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/Document.h"
#include "protocol/Seal.h"

#include <optional>
#include <QByteArray>
#include <QPageSize>
#include <QString>
#include <vector>

class QIODevice;

namespace protocol
{

class SigningKey;

// The margins of every PDF page: a PDF has no unprintable border, so they are fixed.
inline constexpr qreal kPdfMarginMillimetres = 7.0;
// The name of the seal's attachment in a PDF.
inline const QString kPdfSealAttachment = QStringLiteral("Sprechkladde-Siegel.txt");

// The printed protocol as a PDF on `paper`, page for page, with the seal in the footers and,
// whole, as an attachment. Returns false when the device refused a write.
bool writePdf(const Document& doc, QIODevice& device, const SigningKey& key,
              const QPageSize& paper);
// The same with a seal made elsewhere: the footers show `footerHash` and `fingerprint`.
bool writePdf(const Document& doc, QIODevice& device, const Seal& seal,
              const RunningHash& footerHash, const QString& fingerprint, const QPageSize& paper);
// The same into a file, atomically (saveFileSet). Throws journal::Error.
void savePdf(const Document& doc, const QString& fileName, const SigningKey& key,
             const QPageSize& paper);

// The name the PDF is saved under: ".pdf" is added unless the name already ends in it.
QString withPdfSuffix(const QString& name);

// What a reader of the PDF finds again: the rows (the lines after the rule, each row with its
// continuation lines), each page's footer and the seal's attachment.
struct PdfFooter {
    int page = 0;
    bool readable = false;
    int rows = 0;
    quint64 code = 0;
    QString fingerprint;
};
struct PdfContent {
    std::vector<QStringList> rows;
    std::vector<PdfFooter> footers;
    QString seal;
};
// Nothing when it cannot be read as a PDF.
std::optional<PdfContent> readPdf(const QString& fileName);

} // namespace protocol
