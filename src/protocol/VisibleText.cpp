// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/VisibleText.h"

#include <QChar>

namespace protocol
{

namespace
{

constexpr char16_t kOpen = u'[';
const QString kIntroducer = QStringLiteral("[U+");

bool isNonCharacter(char32_t code)
{
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

void appendCode(QString& out, char32_t code)
{
    out += kIntroducer;
    out += QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    out += QLatin1Char(']');
}

// Whether the code unit at `i` starts something written otherwise, and how many units it spans.
qsizetype special(QStringView text, qsizetype i, char32_t& code)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        code = QChar::surrogateToUcs4(c, text[i + 1]);
        return isWrittenAsCode(code) ? 2 : 0;
    }
    code = c.unicode();
    if (c.unicode() == kOpen)
        return text.sliced(i).startsWith(kIntroducer) ? 1 : 0;
    return isWrittenAsCode(code) ? 1 : 0;
}

} // namespace

bool isWrittenAsCode(char32_t code)
{
    if (code >= 0xD800 && code <= 0xDFFF)
        return true; // half of a character, alone
    if (isNonCharacter(code))
        return true;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Other_Format:
        // The soft hyphen shows at most as a hyphen; the joiners shape the letters and emoji
        // they stand between.
        return code != 0x00AD && code != 0x200C && code != 0x200D;
    default:
        return false;
    }
}

void appendVisible(QString& out, QStringView text)
{
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Nearly every character is plain: decided by a comparison or two.
        const char16_t u = text[i].unicode();
        if (u >= 0x20 && u < 0x7F && u != kOpen)
            continue;
        char32_t code = 0;
        const qsizetype units = special(text, i, code);
        if (units == 0) {
            if (text[i].isHighSurrogate() && i + 1 < text.size())
                ++i;
            continue;
        }
        out += text.sliced(copied, i - copied);
        appendCode(out, code);
        i += units - 1;
        copied = i + 1;
    }
    out += text.sliced(copied);
}

QString visible(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendVisible(out, text);
    return out;
}

std::optional<QString> fromVisible(QStringView visible)
{
    QString text;
    text.reserve(visible.size());
    qsizetype copied = 0;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const char16_t u = visible[i].unicode();
        if (u >= 0x20 && u < 0x7F && u != kOpen)
            continue;
        char32_t code = 0;
        const qsizetype units = special(visible, i, code);
        if (units == 0) {
            if (visible[i].isHighSurrogate() && i + 1 < visible.size())
                ++i;
            continue;
        }
        // Only a code of the rule may stand here: the rule writes none of these characters.
        if (u != kOpen)
            return std::nullopt;
        const qsizetype digits = i + kIntroducer.size();
        const qsizetype close = visible.indexOf(QLatin1Char(']'), digits);
        if (close < 0 || close - digits < 4 || close - digits > 6)
            return std::nullopt;
        const QStringView hex = visible.sliced(digits, close - digits);
        bool ok = false;
        const char32_t value = hex.toUInt(&ok, 16);
        // Exactly as the rule writes it, and only for what it writes so.
        if (!ok || value > 0x10FFFF ||
            hex != QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0')))
            return std::nullopt;
        if (value == kOpen ? !visible.sliced(close + 1).startsWith(u"U+") : !isWrittenAsCode(value))
            return std::nullopt;
        text += visible.sliced(copied, i - copied);
        // Half a character stays half a character: no decoding that would replace it.
        if (value <= 0xFFFF)
            text += QChar(char16_t(value));
        else
            text += QString::fromUcs4(&value, 1);
        i = close;
        copied = close + 1;
    }
    text += visible.sliced(copied);
    return text;
}

} // namespace protocol
