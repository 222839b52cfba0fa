// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/RowFinder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xc0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(char(0xe0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    } else {
        out.push_back(char(0xf0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(char(0x80 | (c & 0x3f)));
    }
}

// Appends `text` folded unit by unit, as folded() does, in UTF-8; a lone surrogate takes the
// three bytes of its own number. Returns false for a text with a zero or a lone surrogate, whose
// bytes do not stand for its units one to one.
bool appendFolded(std::string& out, QStringView text)
{
    bool plain = true;
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Eight units at a time while they are ASCII without a zero.
    const __m128i above = _mm_set1_epi16(0x7f);
    const __m128i zero = _mm_setzero_si128();
    const __m128i beforeA = _mm_set1_epi8('A' - 1);
    const __m128i afterZ = _mm_set1_epi8('Z' + 1);
    const __m128i toLower = _mm_set1_epi8('a' - 'A');
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        // Signed comparisons: a unit from 0x8000 on is below zero.
        const __m128i odd =
            _mm_or_si128(_mm_cmpgt_epi16(units, above), _mm_cmplt_epi16(units, _mm_set1_epi16(1)));
        if (_mm_movemask_epi8(odd) != 0)
            break;
        const __m128i bytes = _mm_packus_epi16(units, zero);
        const __m128i upper =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeA), _mm_cmplt_epi8(bytes, afterZ));
        alignas(16) char lowered[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lowered),
                        _mm_add_epi8(bytes, _mm_and_si128(upper, toLower)));
        out.append(lowered, 8);
    }
#endif
    for (; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 128) {
            plain = plain && c != 0;
            out.push_back(char(kAsciiFolded[c]));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            appendUtf8(out, QChar::surrogateToUcs4(c, u[i + 1]));
            ++i;
        } else {
            plain = plain && !QChar::isSurrogate(c);
            appendUtf8(out, folded(c));
        }
    }
    return plain;
}

void appendFoldedRow(std::string& out, const JournalTable& table, int row)
{
    appendFolded(out, table.captionView(row));
    out.push_back('\0');
    const int subItems = table.subItemCount(row);
    for (int i = 0; i < subItems; ++i) {
        appendFolded(out, table.subItemView(row, i));
        out.push_back('\0');
    }
}

// The first place of `needle` (m > 0 bytes) in [from, to), or `to`: the places where its first
// and last bytes both stand, sixteen at a time, then a look at the rest.
const char* findBytes(const char* from, const char* to, const char* needle, std::size_t m)
{
    if (std::size_t(to - from) < m)
        return to;
    if (m == 1) {
        const void* at = std::memchr(from, needle[0], std::size_t(to - from));
        return at ? static_cast<const char*>(at) : to;
    }
    const char* lastStart = to - m;
    const char* p = from;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    for (; p + 15 <= lastStart; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(p + bit + 1, needle + 1, m - 2) == 0)
                return p + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; p <= lastStart; ++p) {
        if (p[0] == needle[0] && std::memcmp(p + 1, needle + 1, m - 1) == 0)
            return p;
    }
    return to;
}

} // namespace

std::size_t RowFinder::FoldedRows::end(int row) const
{
    const auto next = std::size_t(row) + 1;
    return next < starts.size() ? starts[next] : bytes.size();
}

void RowFinder::FoldedRows::rebuild(const JournalTable& table)
{
    bytes.clear();
    starts.clear();
    starts.reserve(std::size_t(table.count()));
    // Room for all of it at once: a long log grown by doubling is copied again and again.
    std::size_t units = 0;
    for (int row = 0; row < table.count(); ++row) {
        units += std::size_t(table.captionView(row).size()) + 1;
        for (int i = 0; i < table.subItemCount(row); ++i)
            units += std::size_t(table.subItemView(row, i).size()) + 1;
    }
    bytes.reserve(units + units / 16);
    for (int row = 0; row < table.count(); ++row) {
        starts.push_back(bytes.size());
        appendFoldedRow(bytes, table, row);
    }
}

void RowFinder::FoldedRows::inserted(const JournalTable& table, int first, int last)
{
    const auto at = std::size_t(first);
    if (at >= starts.size()) {
        // A log grows at its end: folded where it stands.
        for (int row = first; row <= last; ++row) {
            starts.push_back(bytes.size());
            appendFoldedRow(bytes, table, row);
        }
        return;
    }
    const std::size_t from = starts[at];
    std::string added;
    std::vector<std::size_t> addedStarts;
    for (int row = first; row <= last; ++row) {
        addedStarts.push_back(from + added.size());
        appendFoldedRow(added, table, row);
    }
    bytes.insert(from, added);
    for (auto it = starts.begin() + std::ptrdiff_t(at); it != starts.end(); ++it)
        *it += added.size();
    starts.insert(starts.begin() + std::ptrdiff_t(at), addedStarts.begin(), addedStarts.end());
}

void RowFinder::FoldedRows::removed(int first, int last)
{
    const std::size_t from = starts[std::size_t(first)];
    const std::size_t gone = end(last) - from;
    bytes.erase(from, gone);
    starts.erase(starts.begin() + first, starts.begin() + last + 1);
    for (auto it = starts.begin() + first; it != starts.end(); ++it)
        *it -= gone;
}

void RowFinder::FoldedRows::changed(const JournalTable& table, int first, int last)
{
    const std::size_t from = starts[std::size_t(first)];
    const std::size_t to = end(last);
    std::string now;
    for (int row = first; row <= last; ++row) {
        starts[std::size_t(row)] = from + now.size();
        appendFoldedRow(now, table, row);
    }
    bytes.replace(from, to - from, now);
    if (now.size() != to - from) {
        for (auto it = starts.begin() + last + 1; it != starts.end(); ++it)
            *it = *it + now.size() - (to - from);
    }
}

void RowFinder::FoldedRows::search(const std::string& needle, int first, int last,
                                   std::vector<int>& found) const
{
    const char* base = bytes.data();
    const char* to = base + end(last);
    int row = first;
    for (const char* at = base + starts[std::size_t(first)];
         (at = findBytes(at, to, needle.data(), needle.size())) != to; at = base + end(row)) {
        // No needle holds a zero: a match lies within one cell, and so within one row.
        const auto place = std::size_t(at - base);
        while (end(row) <= place)
            ++row;
        found.push_back(row);
    }
}

RowFinder::RowFinder(const JournalTable& table, QObject* parent) : QObject(parent), m_table(table)
{
    m_folded.rebuild(table);
    connect(&table, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                m_expected.reset();
                m_folded.inserted(m_table, first, last);
                rowsInserted(first, last);
            });
    connect(&table, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                m_expected.reset();
                m_folded.removed(first, last);
                rowsRemoved(first, last);
            });
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                m_expected.reset();
                if (topLeft.isValid() && bottomRight.isValid())
                    m_folded.changed(m_table, topLeft.row(), bottomRight.row());
                rowsChanged(topLeft.row(), bottomRight.row());
            });
    // Rows that moved, or a table that is new: rare enough to look again at every row.
    const auto rearranged = [this] {
        m_expected.reset();
        rescan();
    };
    connect(&table, &QAbstractItemModel::rowsMoved, this, rearranged);
    connect(&table, &QAbstractItemModel::layoutChanged, this, rearranged);
    connect(&table, &QAbstractItemModel::modelReset, this, &RowFinder::rescan);
}

bool RowFinder::Level::holdsRow(const JournalTable& table, const FoldedRows& rowsFolded,
                                int row) const
{
    if (needle.empty())
        return packedHolds(table.packedRow(row), folded, firstUnits);
    const char* base = rowsFolded.bytes.data();
    const char* to = base + rowsFolded.end(row);
    return findBytes(base + rowsFolded.starts[std::size_t(row)], to, needle.data(),
                     needle.size()) != to;
}

void RowFinder::Level::scan(const JournalTable& table, const FoldedRows& rowsFolded)
{
    rows.clear();
    const int count = table.count();
    if (!needle.empty()) {
        if (count > 0)
            rowsFolded.search(needle, 0, count - 1, rows);
        return;
    }
    for (int row = 0; row < count; ++row) {
        if (holdsRow(table, rowsFolded, row))
            rows.push_back(row);
    }
}

void RowFinder::Level::narrow(const JournalTable& table, const FoldedRows& rowsFolded,
                              const Level& wider)
{
    if (needle.empty()) {
        std::copy_if(wider.rows.begin(), wider.rows.end(), std::back_inserter(rows),
                     [&](int row) { return holdsRow(table, rowsFolded, row); });
        return;
    }
    // Neighbouring matches lie side by side in the folded bytes: each run of them is one pass.
    for (auto first = wider.rows.begin(); first != wider.rows.end();) {
        auto last = first;
        while (last + 1 != wider.rows.end() && *(last + 1) == *last + 1)
            ++last;
        rowsFolded.search(needle, *first, *last, rows);
        first = last + 1;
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
        if (!appendFolded(level.needle, text))
            level.needle.clear();
        const Level* wider = m_levels.empty() ? nullptr : &m_levels.back();
        level.firstUnits = wider && wider->folded.front() == folded.front()
                               ? wider->firstUnits
                               : unitsFoldingTo(folded.front().unicode());
        if (wider)
            level.narrow(m_table, m_folded, *wider);
        else
            level.scan(m_table, m_folded);
        level.rows.shrink_to_fit();
        m_levels.push_back(std::move(level));
        trimHistory();
    }
    m_current = matchAtOrAfter(from);
}

void RowFinder::keepLastOnly()
{
    if (m_levels.size() > 1)
        m_levels.erase(m_levels.begin(), m_levels.end() - 1);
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
            if (level.holdsRow(m_table, m_folded, row))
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
            const bool holds = level.holdsRow(m_table, m_folded, row);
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

std::unique_ptr<RowFinder::FoldedRows> RowFinder::foldedRowsOf(const JournalTable& table)
{
    auto rows = std::make_unique<FoldedRows>();
    rows->rebuild(table);
    return rows;
}

void RowFinder::expectRows(std::unique_ptr<FoldedRows> rows)
{
    m_expected = std::move(rows);
}

void RowFinder::rescan()
{
    // Rows folded elsewhere for exactly this table, say while a record was read.
    if (m_expected && m_expected->starts.size() == std::size_t(m_table.count()))
        m_folded = std::move(*m_expected);
    else
        m_folded.rebuild(m_table);
    m_expected.reset();
    if (m_levels.empty())
        return;
    // Rows that moved, or a table that is new: only the text sought is searched again.
    m_levels.erase(m_levels.begin(), m_levels.end() - 1);
    m_levels.back().scan(m_table, m_folded);
    m_current = matchAtOrAfter(std::max(m_current, 0));
    emit matchesChanged();
}

} // namespace journal
