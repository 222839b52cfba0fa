// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace protocol
{

// The text of an RTF file as a reader sees it: its body's paragraphs (no header, footer, field
// instructions, tables of fonts or styles), and the comment of its document properties.
struct RtfContent {
    QStringList paragraphs;
    QString comment;
};

// Nothing when it is no RTF.
std::optional<RtfContent> readRtf(const QByteArray& rtf);

} // namespace protocol
