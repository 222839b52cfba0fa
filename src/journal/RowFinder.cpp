// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/RowFinder.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace journal
{

namespace
{

constexpr std::array<char16_t, 128> kAsciiFolded = [] {
    std::array<char16_t, 128> table{};
    for (char16_t c = 0; c < 128; ++c)
        table[c] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    return table;
}();

// Unit by unit, so that a text never changes its length by folding: a surrogate stays as it is.
inline char16_t folded(char16_t c)
{
    if (c < 128)
        return kAsciiFolded[c];
    const char32_t f = QChar::toCaseFolded(char32_t(c));
    return f <= 0xffff ? char16_t(f) : c;
}

QString caseFolded(QStringView text)
{
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (const QChar c : text)
        *out++ = folded(c.unicode());
    return result;
}

// Not only the two cases: the Kelvin sign folds to k, the long s to s, the micro sign to mu.
QVarLengthArray<char16_t, 4> unitsFoldingTo(char16_t unit)
{
    QVarLengthArray<char16_t, 4> units;
    for (char32_t c = 0; c <= 0xffff; ++c) {
        if (folded(char16_t(c)) == unit)
            units.append(char16_t(c));
    }
    return units;
}

// One number of a packed row's header.
qsizetype numberAt(const QChar* at)
{
    return qsizetype((quint32(at[0].unicode()) << 16) | at[1].unicode());
}

// Whether `needle` (folded, not empty) lies within one field of `packed`, a row as
// JournalTable::packedRow() has it. The fields lie one after the other, so a row is one search:
// Qt's vectorised search for each unit that folds to the needle's first, then a look at the
// rest. Folding every unit of a long log on the way takes several times as long.
bool packedHolds(const QString& packed, QStringView needle,
                 const QVarLengthArray<char16_t, 4>& firstUnits)
{
    constexpr qsizetype kNumber = 2;
    if (packed.size() < kNumber)
        return false;
    const QChar* header = packed.constData();
    const qsizetype fields = numberAt(header);
    const qsizetype start = kNumber * (1 + fields);
    const QStringView text = QStringView(packed).sliced(start);
    const qsizetype m = needle.size();
    const qsizetype last = text.size() - m;
    const char16_t* n = needle.utf16();
    // Where the field that holds position `at` ends.
    const auto fieldEnd = [&](qsizetype at) {
        qsizetype end = 0;
        for (qsizetype i = 0; i < fields && end <= at; ++i)
            end += numberAt(header + kNumber * (1 + i));
        return end;
    };
    for (const char16_t first : firstUnits) {
        for (qsizetype at = text.indexOf(QChar(first)); at >= 0 && at <= last;
             at = text.indexOf(QChar(first), at + 1)) {
            const char16_t* h = text.utf16() + at;
            qsizetype k = 1;
            while (k < m && folded(h[k]) == n[k])
                ++k;
            if (k == m && at + m <= fieldEnd(at))
                return true;
        }
    }
    return false;
}

} // namespace

RowFinder::RowFinder(const JournalTable& table, QObject* parent) : QObject(parent), m_table(table)
{
    connect(&table, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(&table, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsRemoved(first, last); });
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                rowsChanged(topLeft.row(), bottomRight.row());
            });
    // Rows that moved, or a table that is new: rare enough to look again at every row.
    connect(&table, &QAbstractItemModel::rowsMoved, this, &RowFinder::rescan);
    connect(&table, &QAbstractItemModel::layoutChanged, this, &RowFinder::rescan);
    connect(&table, &QAbstractItemModel::modelReset, this, &RowFinder::rescan);
}

bool RowFinder::Level::holdsRow(const JournalTable& table, int row) const
{
    return packedHolds(table.packedRow(row), folded, firstUnits);
}

void RowFinder::Level::scan(const JournalTable& table)
{
    rows.clear();
    const int count = table.count();
    for (int row = 0; row < count; ++row) {
        if (holdsRow(table, row))
            rows.push_back(row);
    }
}

const std::vector<int>& RowFinder::rows() const
{
    static const std::vector<int> none;
    return m_levels.empty() ? none : m_levels.back().rows;
}

void RowFinder::find(const QString& text, int from)
{
    m_text = text;
    const QString folded = caseFolded(text);
    if (folded.isEmpty()) {
        // Nothing held while nothing is sought: a bar left open costs no memory.
        std::vector<Level>().swap(m_levels);
        m_current = -1;
        return;
    }
    // Every row that holds the new text holds each shorter text it holds itself: the longest
    // of those found before has all the rows there are to look at.
    std::size_t keep = m_levels.size();
    while (keep > 0 && !folded.contains(m_levels[keep - 1].folded))
        --keep;
    m_levels.erase(m_levels.begin() + static_cast<std::ptrdiff_t>(keep), m_levels.end());
    if (m_levels.empty() || m_levels.back().folded != folded) {
        Level level;
        level.folded = folded;
        const Level* wider = m_levels.empty() ? nullptr : &m_levels.back();
        level.firstUnits = wider && wider->folded.front() == folded.front()
                               ? wider->firstUnits
                               : unitsFoldingTo(folded.front().unicode());
        if (wider) {
            std::copy_if(wider->rows.begin(), wider->rows.end(), std::back_inserter(level.rows),
                         [&](int row) { return level.holdsRow(m_table, row); });
        } else {
            level.scan(m_table);
        }
        level.rows.shrink_to_fit();
        m_levels.push_back(std::move(level));
        trimHistory();
    }
    m_current = matchAtOrAfter(from);
}

void RowFinder::trimHistory()
{
    // The texts before the last keep at most one match per row of the table.
    std::size_t kept = 0;
    for (const Level& level : m_levels)
        kept += level.rows.size();
    kept -= m_levels.back().rows.size();
    std::size_t drop = 0;
    while (drop + 1 < m_levels.size() && kept > std::size_t(m_table.count())) {
        kept -= m_levels[drop].rows.size();
        ++drop;
    }
    m_levels.erase(m_levels.begin(), m_levels.begin() + static_cast<std::ptrdiff_t>(drop));
}

int RowFinder::currentIndex() const
{
    const std::vector<int>& found = rows();
    const auto it = std::lower_bound(found.begin(), found.end(), m_current);
    return it != found.end() && *it == m_current ? static_cast<int>(it - found.begin()) : -1;
}

int RowFinder::matchAtOrAfter(int row) const
{
    const std::vector<int>& found = rows();
    if (found.empty())
        return -1;
    const auto it = std::lower_bound(found.begin(), found.end(), row);
    return it != found.end() ? *it : found.front();
}

int RowFinder::next(int from)
{
    const std::vector<int>& found = rows();
    if (found.empty())
        return m_current = -1;
    const auto it = std::upper_bound(found.begin(), found.end(), from);
    return m_current = it != found.end() ? *it : found.front();
}

int RowFinder::previous(int from)
{
    const std::vector<int>& found = rows();
    if (found.empty())
        return m_current = -1;
    if (from < 0)
        return m_current = found.back();
    const auto it = std::lower_bound(found.begin(), found.end(), from);
    return m_current = it != found.begin() ? *(it - 1) : found.back();
}

void RowFinder::rowsInserted(int first, int last)
{
    if (m_levels.empty())
        return;
    const int n = last - first + 1;
    for (Level& level : m_levels) {
        auto at = std::lower_bound(level.rows.begin(), level.rows.end(), first);
        // A log only grows at its end: usually there is nothing behind to move.
        for (auto it = at; it != level.rows.end(); ++it)
            *it += n;
        std::vector<int> found;
        for (int row = first; row <= last; ++row) {
            if (level.holdsRow(m_table, row))
                found.push_back(row);
        }
        level.rows.insert(at, found.begin(), found.end());
    }
    if (m_current >= first)
        m_current += n;
    else if (m_current < 0)
        m_current = matchAtOrAfter(first);
    emit matchesChanged();
}

void RowFinder::rowsRemoved(int first, int last)
{
    if (m_levels.empty())
        return;
    const int n = last - first + 1;
    for (Level& level : m_levels) {
        const auto from = std::lower_bound(level.rows.begin(), level.rows.end(), first);
        const auto to = std::upper_bound(from, level.rows.end(), last);
        for (auto it = to; it != level.rows.end(); ++it)
            *it -= n;
        level.rows.erase(from, to);
    }
    if (m_current > last)
        m_current -= n;
    else if (m_current >= first)
        m_current = matchAtOrAfter(first);
    emit matchesChanged();
}

void RowFinder::rowsChanged(int first, int last)
{
    if (m_levels.empty() || first < 0)
        return;
    bool changed = false;
    for (Level& level : m_levels) {
        for (int row = first; row <= last; ++row) {
            const auto it = std::lower_bound(level.rows.begin(), level.rows.end(), row);
            const bool listed = it != level.rows.end() && *it == row;
            const bool holds = level.holdsRow(m_table, row);
            if (holds == listed)
                continue;
            if (holds)
                level.rows.insert(it, row);
            else
                level.rows.erase(it);
            changed = changed || &level == &m_levels.back();
        }
    }
    if (!changed)
        return;
    if (m_current < 0 || currentIndex() < 0)
        m_current = matchAtOrAfter(std::max(m_current, first));
    emit matchesChanged();
}

void RowFinder::rescan()
{
    if (m_levels.empty())
        return;
    // Rows that moved, or a table that is new: only the text sought is searched again.
    m_levels.erase(m_levels.begin(), m_levels.end() - 1);
    m_levels.back().scan(m_table);
    m_current = matchAtOrAfter(std::max(m_current, 0));
    emit matchesChanged();
}

} // namespace journal
