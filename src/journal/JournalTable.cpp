// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/JournalTable.h"

#include "journal/Collation.h"

#include <algorithm>
#include <cstring>
#include <QMetaMethod>
#include <QVarLengthArray>
#include <stdexcept>
#include <utility>

namespace journal
{

namespace
{

// A number of the row's header takes two characters: a field may be longer than 65,535.
constexpr qsizetype kNumber = 2;

// A count is stored as two UTF-16 units, high half first: units 0x0001 and 0x0002 give 65538.
qsizetype numberAt(const QString& packed, qsizetype at)
{
    return qsizetype((quint32(packed.at(at).unicode()) << 16) | packed.at(at + 1).unicode());
}

// Splits the count into its high and low 16 bits, the inverse of numberAt.
void putNumber(QChar* out, qsizetype number)
{
    const auto n = static_cast<quint32>(number);
    out[0] = QChar(static_cast<char16_t>(n >> 16));
    out[1] = QChar(static_cast<char16_t>(n & 0xffff));
}

// An empty text is a row with no fields.
qsizetype fieldCountOf(const QString& packed)
{
    return packed.isEmpty() ? 0 : numberAt(packed, 0);
}

using Fields = QVarLengthArray<QStringView, 8>;

// Layout: the field count, then one length per field, then the field texts back to back. For "ab"
// and "c" that is 2, 2, 1 (two units each), then "abc": 9 units in all. The views point into
// `packed` and are valid only while it lives unchanged.
Fields fieldsOf(const QString& packed)
{
    const qsizetype n = fieldCountOf(packed);
    Fields fields;
    qsizetype start = kNumber * (1 + n);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype length = numberAt(packed, kNumber * (1 + i));
        fields.append(QStringView(packed).mid(start, length));
        start += length;
    }
    return fields;
}

// Computes the full size first, so the text is allocated once and filled without initialising.
// Empty fields are skipped in the copy because their data pointer may be null.
QString pack(const Fields& fields)
{
    const qsizetype n = fields.size();
    qsizetype size = kNumber * (1 + n);
    for (const QStringView f : fields)
        size += f.size();
    QString packed(size, Qt::Uninitialized);
    QChar* out = packed.data();
    putNumber(out, n);
    for (qsizetype i = 0; i < n; ++i)
        putNumber(out + kNumber * (1 + i), fields[i].size());
    out += kNumber * (1 + n);
    for (const QStringView f : fields) {
        if (!f.isEmpty())
            std::memcpy(static_cast<void*>(out), f.data(), std::size_t(f.size()) * sizeof(QChar));
        out += f.size();
    }
    return packed;
}

} // namespace

// A bare row's text is its only field, the caption, with no header.
qsizetype JournalTable::Stored::fieldCount() const
{
    return bare ? 1 : fieldCountOf(text);
}

QVarLengthArray<QStringView, 8> JournalTable::Stored::fields() const
{
    return bare ? Fields{QStringView(text)} : fieldsOf(text);
}

// Exactly one field is kept bare, so the common caption-only row carries no header. Any other
// number, including zero, is packed.
void JournalTable::Stored::setFields(const QVarLengthArray<QStringView, 8>& fields)
{
    if (fields.size() == 1) {
        text = fields[0].toString();
        bare = true;
    } else {
        text = pack(fields);
        bare = false;
    }
}

// Always gives the packed form, so records and transfers see one format whether or not the row is
// bare.
QString JournalTable::Stored::packed() const
{
    return bare ? pack(Fields{QStringView(text)}) : text;
}

JournalTable::JournalTable(QObject* parent) : QAbstractTableModel(parent)
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
}

void JournalTable::setColumns(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void JournalTable::setSorted(bool sorted)
{
    m_sorted = sorted;
    if (m_sorted)
        sortAll();
}

int JournalTable::append()
{
    const int index = count();
    beginInsertRows({}, index, index);
    m_rows.emplace_back();
    endInsertRows();
    emit appended();
    return index;
}

// A sorted table builds the row through setCaption and addSubItem, so it moves into place and
// every field's signals fire. An unsorted table stores all fields at once and announces them
// afterwards.
int JournalTable::appendRow(const QString& caption, const QStringList& subItems)
{
    if (m_sorted) {
        const int row = setCaption(append(), caption);
        for (const QString& text : subItems)
            addSubItem(row, text);
        return row;
    }
    Fields fields{QStringView(caption)};
    for (const QString& text : subItems)
        fields.append(QStringView(text));
    const int row = count();
    beginInsertRows({}, row, row);
    Stored stored;
    stored.setFields(fields);
    m_rows.push_back(std::move(stored));
    endInsertRows();
    announceNewRow(row);
    return row;
}

QString JournalTable::packedRow(int row) const
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::packedRow");
    return m_rows[static_cast<std::size_t>(row)].packed();
}

// Checks that the count n lies between 1 and size/2 - 1 and that the lengths add up to exactly
// what follows the header. For 9 units, n may be at most 3.
int JournalTable::appendPackedRow(QString packed)
{
    // An empty text is a row that has no caption yet.
    const qsizetype size = packed.size();
    const qsizetype n = size >= kNumber ? numberAt(packed, 0) : 0;
    if (size > 0 && (n < 1 || n > (size / kNumber) - 1))
        throw std::invalid_argument("not a packed row");
    qsizetype characters = 0;
    for (qsizetype i = 0; i < n; ++i)
        characters += numberAt(packed, kNumber * (1 + i));
    if (size > 0 && characters != size - kNumber * (1 + n))
        throw std::invalid_argument("not a packed row");
    if (m_sorted && size > 0) {
        const Fields fields = fieldsOf(packed);
        QStringList subItems;
        for (qsizetype i = 1; i < fields.size(); ++i)
            subItems.append(fields.at(i).toString());
        return appendRow(fields.at(0).toString(), subItems);
    }

    const int row = count();
    beginInsertRows({}, row, row);
    // A single field is stored bare by cutting off its 4-unit header of count and length.
    if (n == 1)
        m_rows.push_back(Stored{packed.sliced(kNumber * 2), true});
    else
        m_rows.push_back(Stored{std::move(packed), false});
    endInsertRows();
    announceNewRow(row);
    return row;
}

// A row with no fields gets only `appended`. For the others the caption is announced with an empty
// previous caption, then each sub-item in order.
void JournalTable::announceNewRow(int row)
{
    emit appended();
    if (stored(row).fieldCount() == 0)
        return;
    // Replaying a record, nobody listens: the texts are not copied out for nothing.
    if (isSignalConnected(QMetaMethod::fromSignal(&JournalTable::captionSet)))
        emit captionSet(row, caption(row), QString());
    if (isSignalConnected(QMetaMethod::fromSignal(&JournalTable::subItemAdded))) {
        for (int i = 0; i < subItemCount(row); ++i)
            emit subItemAdded(row, subItem(row, i));
    }
}

// Returns the row's index after any move. The previous caption is read before it is overwritten so
// `captionSet` can carry both.
int JournalTable::setCaption(int row, const QString& caption)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::setCaption");
    const QString previous = this->caption(row);
    setField(row, 0, caption);
    const int columnCountNow = std::max(1, columnCount());
    emit dataChanged(index(row, 0), index(row, columnCountNow - 1));
    emit captionSet(row, caption, previous);
    if (!m_sorted)
        return row;

    // Only this row may be out of place: move it instead of sorting everything.
    const bool othersInOrder =
        m_sortedCount == count() || (m_sortedCount == count() - 1 && row == count() - 1);
    if (!othersInOrder)
        return sortAll()[static_cast<std::size_t>(row)];

    // Where a stable sort of the whole table would put the row.
    auto rowIt = m_rows.begin() + row;
    int target = row;
    const auto captionOf = [](const Stored& r) { return r.fields().value(0); };
    // upper_bound among the earlier rows places the row after any equal captions, as a stable sort
    // keeps them.
    if (row > 0 && lessThan(caption, captionView(row - 1))) {
        auto upper = std::upper_bound(
            m_rows.begin(), rowIt, caption,
            [&](const QString& c, const Stored& r) { return lessThan(c, captionOf(r)); });
        target = static_cast<int>(upper - m_rows.begin());
    } else if (row + 1 < count() && lessThan(captionView(row + 1), caption)) {
        // lower_bound among the later rows, minus one because the row leaves its old place.
        // Captions X, C, D with row 0 set to "E": the bound is 3, so the target is 2, giving C, D,
        // E.
        auto lower = std::lower_bound(
            rowIt + 1, m_rows.end(), caption,
            [&](const Stored& r, const QString& c) { return lessThan(captionOf(r), c); });
        target = static_cast<int>(lower - m_rows.begin()) - 1;
    }

    if (target != row) {
        // Qt counts a move's destination before removal, so a move downwards names the index one
        // past the target.
        const int destination = target > row ? target + 1 : target;
        beginMoveRows({}, row, row, {}, destination);
        Stored moved = std::move(*rowIt);
        m_rows.erase(rowIt);
        m_rows.insert(m_rows.begin() + target, std::move(moved));
        endMoveRows();
    }
    // The whole table is in order now.
    m_sortedCount = count();
    return target;
}

void JournalTable::addSubItem(int row, const QString& text)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::addSubItem");
    // The next field after the last one holds the new sub-item. A row with no fields starts at
    // column 1, leaving field 0 as an empty caption. Columns without a header get no
    // `dataChanged`.
    const int column = std::max(1, static_cast<int>(stored(row).fieldCount()));
    setField(row, column, text);
    if (column < columnCount())
        emit dataChanged(index(row, column), index(row, column));
    emit subItemAdded(row, text);
}

QString JournalTable::caption(int index) const
{
    if (checkRow(index) && stored(index).bare)
        return stored(index).text;
    return captionView(index).toString();
}

QString JournalTable::subItem(int row, int index) const
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::subItem");
    return subItemView(row, index).toString();
}

// Only overwrites an existing sub-item. Field 0 is the caption, hence `index + 1`.
void JournalTable::setSubItem(int row, int index, const QString& text)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::setSubItem");
    if (index < 0 || index >= subItemCount(row))
        throw std::out_of_range("JournalTable::setSubItem");
    const int column = index + 1;
    setField(row, column, text);
    if (column < columnCount())
        emit dataChanged(this->index(row, column), this->index(row, column));
    emit subItemSet(row, index, text);
}

// The row is copied before erasing so `removed` can report its contents. The sorted count shrinks
// only when the row lay within the sorted prefix.
void JournalTable::remove(int row)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::remove");
    beginRemoveRows({}, row, row);
    const Row gone = this->row(row);
    m_rows.erase(m_rows.begin() + row);
    if (row < m_sortedCount)
        --m_sortedCount;
    endRemoveRows();
    emit removed(row, gone);
}

// Every caption becomes a bare row in one insertion, announced once.
void JournalTable::appendCaptions(const QStringList& captions)
{
    if (captions.isEmpty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(captions.size()) - 1);
    m_rows.reserve(m_rows.size() + static_cast<std::size_t>(captions.size()));
    // A row of a caption alone keeps the caption's own text: a long list is not copied.
    for (const QString& caption : captions)
        m_rows.push_back(Stored{caption, true});
    endInsertRows();
    emit captionsAppended(captions);
    // A stable sort of everything is what inserting the rows one by one gives. The new rows'
    // captions are at hand: a long list is not copied out of its rows again for the sort.
    if (m_sorted) {
        sortAll([&](int row) { return row < first ? caption(row) : captions.at(row - first); });
    }
}

// Moves all rows, leaving the other table empty and both models reset. Headers stay with each
// table. Rows are re-sorted only when this table sorts and the other did not.
void JournalTable::takeRowsFrom(JournalTable& other)
{
    if (&other == this)
        return;
    other.beginResetModel();
    beginResetModel();
    m_rows = std::exchange(other.m_rows, {});
    m_sortedCount = std::exchange(other.m_sortedCount, 0);
    endResetModel();
    other.endResetModel();
    // Rows sorted by another table's rule are put in this one's.
    if (m_sorted && !other.m_sorted)
        sortAll();
}

void JournalTable::replaceRowsWith(JournalTable& other)
{
    takeRowsFrom(other);
    emit replaced();
}

// Copies rows `first` to the end. A sorted table takes them one by one so each lands in place. An
// unsorted one copies the stored rows in one insertion: five rows from `first` 2 onto ten give
// `rowsAppended(10, 12)`.
void JournalTable::appendRowsOf(const JournalTable& other, int first)
{
    if (&other == this || first >= other.count())
        return;
    if (m_sorted) {
        for (int row = first; row < other.count(); ++row)
            appendPackedRow(other.packedRow(row));
        return;
    }
    const int from = count();
    const int to = from + other.count() - first - 1;
    beginInsertRows({}, from, to);
    m_rows.insert(m_rows.end(), other.m_rows.begin() + first, other.m_rows.end());
    endInsertRows();
    emit rowsAppended(from, to);
}

void JournalTable::clear()
{
    beginResetModel();
    m_rows.clear();
    m_sortedCount = 0;
    endResetModel();
    emit cleared();
}

int JournalTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

int JournalTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant JournalTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !checkRow(index.row()))
        return {};
    // The annotation is asked first for every role. An invalid answer falls through, and only the
    // display role gets the field's text.
    if (m_annotation) {
        QVariant annotated = m_annotation(index.row(), index.column(), role);
        if (annotated.isValid())
            return annotated;
    }
    if (role != Qt::DisplayRole)
        return {};
    return field(index.row(), index.column()).toString();
}

void JournalTable::setAnnotation(Annotation annotation)
{
    m_annotation = std::move(annotation);
}

// An annotation may depend on anything, so every cell is reported changed.
void JournalTable::annotationChanged()
{
    if (count() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

Row JournalTable::row(int index) const
{
    if (!checkRow(index))
        throw std::out_of_range("JournalTable::row");
    const Fields fields = stored(index).fields();
    Row r;
    r.caption = fields.value(0).toString();
    for (qsizetype i = 1; i < fields.size(); ++i)
        r.subItems.append(fields[i].toString());
    return r;
}

int JournalTable::subItemCount(int row) const
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::subItemCount");
    return std::max(0, static_cast<int>(stored(row).fieldCount()) - 1);
}

// Walks the lengths of the earlier fields to find where this one starts. A field past the row's
// count gives an empty view.
QStringView JournalTable::field(int row, int field) const
{
    if (!checkRow(row) || field < 0)
        return {};
    const Stored& s = stored(row);
    if (s.bare)
        return field == 0 ? QStringView(s.text) : QStringView();
    const QString& p = s.text;
    const qsizetype n = fieldCountOf(p);
    if (field >= n)
        return {};
    qsizetype start = kNumber * (1 + n);
    for (qsizetype i = 0; i < field; ++i)
        start += numberAt(p, kNumber * (1 + i));
    return QStringView(p).mid(start, numberAt(p, kNumber * (1 + field)));
}

void JournalTable::setField(int row, int field, QStringView text)
{
    Stored& s = m_rows[static_cast<std::size_t>(row)];
    Fields fields = s.fields();
    // Pads with empty fields up to `field`, so a field can be set beyond the row's current end.
    while (fields.size() <= field)
        fields.append(QStringView());
    fields[field] = text;
    s.setFields(fields);
}

QVariant JournalTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_headers.size())
        return {};
    return m_headers.at(section);
}

bool JournalTable::lessThan(QStringView a, QStringView b) const
{
    // The empty caption sorts before everything, whatever the collation says.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && !b.isEmpty();
    return m_collator.compare(a, b) < 0;
}

std::vector<int> JournalTable::sortAll()
{
    return sortAll([this](int row) { return caption(row); });
}

// order[i] is the old row now at position i, and newPosition is its inverse, indexed by old row.
// Captions B, A give order [1, 0] and newPosition [1, 0]. Persistent indexes are remapped through
// newPosition, and it is returned so callers can follow a row.
std::vector<int> JournalTable::sortAll(const std::function<QString(int)>& captionOf)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Empty captions first, as lessThan has them.
    const std::vector<int> order = collatedOrder(m_collator, count(), captionOf);
    std::vector<int> newPosition(order.size());
    std::vector<Stored> sorted;
    sorted.reserve(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        newPosition[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
        sorted.push_back(std::move(m_rows[static_cast<std::size_t>(order[i])]));
    }
    m_rows = std::move(sorted);
    m_sortedCount = count();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before)
        after.append(index(newPosition[static_cast<std::size_t>(idx.row())], idx.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return newPosition;
}

} // namespace journal
