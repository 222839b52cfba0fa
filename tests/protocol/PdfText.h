// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Reading a PDF back with poppler's tools: the printout, and a saved protocol that a word
// processor turned into one.
namespace testing
{

struct Word {
    QString text;
    int page = 0;
    QRectF box; // points, origin top left of the page
};

inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QList<Word> pdfWords(const QString& pdf)
{
    const QString html = run("pdftotext", {"-bbox", pdf, "-"});
    // Words off the paper too: above it, their top is negative.
    static const QRegularExpression tag(
        QStringLiteral(R"re(<page |<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" )re"
                       R"re(yMax="([-\d.]+)">([^<]*)</word>)re"));
    QList<Word> words;
    int page = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.append({m.captured(5), page, QRectF(topLeft, bottomRight)});
    }
    return words;
}

inline Word firstWord(const QList<Word>& words, const QString& text)
{
    for (const Word& w : words)
        if (w.text == text)
            return w;
    return {QStringLiteral("<no %1>").arg(text), 0, {}};
}

inline int pdfPages(const QString& pdf)
{
    static const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    return pages.match(run("pdfinfo", {pdf})).captured(1).toInt();
}

// The text of each page, as pdftotext ends every page with a form feed.
inline QStringList pageTexts(const QString& pdf)
{
    QStringList pages = run("pdftotext", {"-layout", pdf, "-"}).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The last line of a page's text, blanks run together.
inline QString lastLine(const QString& page)
{
    QStringList lines = page.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    return lines.isEmpty() ? QString() : lines.back().simplified();
}

struct PageParts {
    QList<Word> body;
    QMap<int, QList<Word>> footers; // by page
};

// The footer of a page is the line of its last "Seite" and what is below it.
inline PageParts splitFooters(const QList<Word>& words)
{
    QMap<int, qreal> footerTop;
    for (const Word& w : words)
        if (w.text == QLatin1String("Seite"))
            footerTop[w.page] = w.box.top();
    PageParts parts;
    for (const Word& w : words) {
        if (footerTop.contains(w.page) && w.box.top() >= footerTop[w.page] - 0.5)
            parts.footers[w.page].append(w);
        else
            parts.body.append(w);
    }
    return parts;
}

// The font families a PDF uses, without subset prefixes and styles.
inline QStringList pdfFontFamilies(const QString& pdf)
{
    QStringList families;
    const QStringList lines = run("pdffonts", {pdf}).split(QLatin1Char('\n'));
    for (const QString& line : lines.mid(2)) {
        QString name = line.section(QLatin1Char(' '), 0, 0);
        if (name.isEmpty())
            continue;
        name = name.section(QLatin1Char('+'), -1).section(QLatin1Char('-'), 0, 0);
        if (!families.contains(name))
            families.append(name);
    }
    return families;
}

} // namespace testing
