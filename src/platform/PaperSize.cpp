// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PaperSize.h"

#include <clocale>
#include <cstdint>
#include <langinfo.h>
#include <locale.h>
#include <QFile>
#include <QSizeF>

namespace platform
{

namespace
{

bool saysNothingOfPaper(const QString& locale)
{
    const QString name = locale.section(QLatin1Char('.'), 0, 0);
    return name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX");
}

std::optional<QPageSize> paperOfLocale(const QString& name)
{
    const locale_t paper = newlocale(LC_PAPER_MASK, name.toLocal8Bit().constData(), locale_t(0));
    if (paper == locale_t(0))
        return std::nullopt;
    // glibc hands these numbers out in place of a string.
    const auto millimetres = [paper](nl_item item) {
        return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(nl_langinfo_l(item, paper)));
    };
    const unsigned width = millimetres(_NL_PAPER_WIDTH);
    const unsigned height = millimetres(_NL_PAPER_HEIGHT);
    freelocale(paper);
    if (width == 0 || height == 0 || width > 10000 || height > 10000)
        return std::nullopt;
    // The locale rounds to whole millimetres (Letter: 216 x 279); the standard size it means is
    // the one it rounds from.
    const QPageSize size(QSizeF(width, height), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    return size.isValid() ? std::optional(size) : std::nullopt;
}

std::optional<QPageSize> paperOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // The first word that is not a comment.
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
            const auto pageId = QPageSize::PageSizeId(id);
            if (pageId != QPageSize::Custom &&
                QPageSize::key(pageId).compare(name, Qt::CaseInsensitive) == 0)
                return QPageSize(pageId);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QPageSize> localePaperSize(const QString& paperLocale, const QString& systemFile)
{
    if (!saysNothingOfPaper(paperLocale)) {
        if (auto size = paperOfLocale(paperLocale))
            return size;
    }
    return paperOfFile(systemFile);
}

std::optional<QPageSize> localePaperSize()
{
    // Qt has set the locale from the environment at start.
    const char* paper = std::setlocale(LC_PAPER, nullptr);
    return localePaperSize(QString::fromLocal8Bit(paper ? paper : ""),
                           QStringLiteral("/etc/papersize"));
}

} // namespace platform
