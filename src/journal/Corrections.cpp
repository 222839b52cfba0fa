// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Corrections.h"

#include "journal/Columns.h"
#include "journal/JournalTable.h"

#include <algorithm>

namespace journal
{

namespace
{

constexpr QStringView kPrefix = u"Berichtigung zu Nr. ";
constexpr QStringView kSeparator = u": ";

} // namespace

QString correctionText(QStringView number, QStringView text)
{
    QString written;
    written.reserve(kPrefix.size() + number.size() + kSeparator.size() + text.size());
    written.append(kPrefix).append(number).append(kSeparator).append(text);
    return written;
}

namespace
{

struct Named {
    int number = 0;
    // Where the text the row corrects to begins.
    qsizetype said = 0;
};

Named named(QStringView type, QStringView text)
{
    if (type != kCorrectionType || !text.startsWith(kPrefix))
        return {};
    const QStringView rest = text.sliced(kPrefix.size());
    const qsizetype end = rest.indexOf(kSeparator);
    const QStringView digits = rest.left(end);
    // Written as running numbers are: decimal, no sign, no leading zero.
    if (end <= 0 || digits.front() == u'0' ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok)
        return {};
    return {number, kPrefix.size() + end + kSeparator.size()};
}

} // namespace

int correctedNumber(QStringView type, QStringView text)
{
    return named(type, text).number;
}

QStringView saidText(QStringView type, QStringView text)
{
    return text.sliced(named(type, text).said);
}

Corrections::Corrections(const JournalTable& log, QObject* parent) : QObject(parent), m_log(log)
{
    connect(&log, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { appended(first, last); });
    // Rows built a field at a time are complete only with their text; a table tells of each
    // field once it has its columns, as the window's radio log has.
    connect(&log, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
                    reread(topLeft.row(), bottomRight.row());
            });
    connect(&log, &QAbstractItemModel::modelReset, this, &Corrections::rebuild);
    connect(&log, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { removed(first, last); });
    connect(&log, &QAbstractItemModel::rowsMoved, this, &Corrections::rebuild);
    connect(&log, &QAbstractItemModel::layoutChanged, this, &Corrections::rebuild);
    rebuild();
}

int Corrections::correctedBy(int row) const
{
    const int direct = m_lastOf.value(row, -1);
    const auto made = m_corrects.constFind(row);
    if (made == m_corrects.cend())
        return direct;
    // A correction that a later one of the same row follows is no longer in force.
    const int last = m_lastOf.value(made.value(), -1);
    return last > row ? std::max(direct, last) : direct;
}

int Corrections::targetOf(int row) const
{
    const int number = correctedNumber(cellView(m_log, row, RadioLogColumn::Type),
                                       cellView(m_log, row, RadioLogColumn::Text));
    return number >= 1 && number <= row ? number - 1 : -1;
}

void Corrections::appended(int first, int last)
{
    // Rows put anywhere but at the end move every row below them.
    if (last != m_log.count() - 1)
        return rebuild();
    reread(first, last);
}

void Corrections::reread(int first, int last)
{
    for (int row = first; row <= last; ++row)
        setTarget(row, targetOf(row));
}

void Corrections::setTarget(int row, int target)
{
    const int before = corrects(row);
    if (before == target)
        return;
    const int wasBy = correctedBy(row);
    if (target < 0)
        m_corrects.remove(row);
    else
        m_corrects.insert(row, target);

    if (before >= 0 && m_lastOf.value(before, -1) == row)
        recount(before);
    if (target >= 0 && m_lastOf.value(target, -1) < row) {
        m_lastOf.insert(target, row);
        told(target, row);
    }
    // The row itself, where a later correction of the row it now names follows it, or none.
    if (correctedBy(row) != wasBy)
        emit changed(row);
}

void Corrections::told(int target, int except)
{
    emit changed(target);
    const int count = m_log.count();
    for (auto it = m_corrects.cbegin(); it != m_corrects.cend(); ++it) {
        if (it.value() == target && it.key() != except && it.key() < count)
            emit changed(it.key());
    }
}

void Corrections::recount(int target)
{
    // The one before it is the last correction now, if any is left.
    int last = -1;
    for (auto it = m_corrects.cbegin(); it != m_corrects.cend(); ++it) {
        if (it.value() == target && it.key() > last)
            last = it.key();
    }
    if (last < 0)
        m_lastOf.remove(target);
    else
        m_lastOf.insert(target, last);
    told(target, -1);
}

void Corrections::removed(int first, int last)
{
    // Rows taken from anywhere but the end move every row below them.
    if (first != m_log.count())
        return rebuild();
    // From the end only the corrections those rows made go: a long log is not read again.
    for (int row = last; row >= first; --row) {
        m_lastOf.remove(row);
        const auto made = m_corrects.constFind(row);
        if (made == m_corrects.cend())
            continue;
        const int target = made.value();
        m_corrects.erase(made);
        if (target < first && m_lastOf.value(target, -1) == row)
            recount(target);
    }
}

void Corrections::rebuild()
{
    m_corrects.clear();
    m_lastOf.clear();
    const int count = m_log.count();
    for (int row = 0; row < count; ++row) {
        const int target = targetOf(row);
        if (target < 0)
            continue;
        m_corrects.insert(row, target);
        m_lastOf.insert(target, row);
    }
}

} // namespace journal
