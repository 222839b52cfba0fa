#include "journal/JournalTable.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace journal
{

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

int JournalTable::setCaption(int row, const QString& caption)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::setCaption");
    QString previous = std::exchange(m_rows[static_cast<std::size_t>(row)].caption, caption);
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
    if (row > 0 && lessThan(caption, m_rows[static_cast<std::size_t>(row - 1)].caption)) {
        auto upper = std::upper_bound(
            m_rows.begin(), rowIt, caption,
            [this](const QString& c, const Row& r) { return lessThan(c, r.caption); });
        target = static_cast<int>(upper - m_rows.begin());
    } else if (row + 1 < count() &&
               lessThan(m_rows[static_cast<std::size_t>(row + 1)].caption, caption)) {
        auto lower = std::lower_bound(
            rowIt + 1, m_rows.end(), caption,
            [this](const Row& r, const QString& c) { return lessThan(r.caption, c); });
        target = static_cast<int>(lower - m_rows.begin()) - 1;
    }

    if (target != row) {
        const int destination = target > row ? target + 1 : target;
        beginMoveRows({}, row, row, {}, destination);
        Row moved = std::move(*rowIt);
        m_rows.erase(rowIt);
        m_rows.insert(m_rows.begin() + target, std::move(moved));
        endMoveRows();
    }
    m_sortedCount = count();
    return target;
}

void JournalTable::addSubItem(int row, const QString& text)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::addSubItem");
    auto& items = m_rows[static_cast<std::size_t>(row)].subItems;
    items.append(text);
    const int column = static_cast<int>(items.size());
    if (column < columnCount())
        emit dataChanged(index(row, column), index(row, column));
    emit subItemAdded(row, text);
}

QString JournalTable::subItem(int row, int index) const
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::subItem");
    return m_rows[static_cast<std::size_t>(row)].subItems.value(index);
}

void JournalTable::setSubItem(int row, int index, const QString& text)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::setSubItem");
    auto& items = m_rows[static_cast<std::size_t>(row)].subItems;
    if (index < 0 || index >= items.size())
        throw std::out_of_range("JournalTable::setSubItem");
    items[index] = text;
    const int column = index + 1;
    if (column < columnCount())
        emit dataChanged(this->index(row, column), this->index(row, column));
    emit subItemSet(row, index, text);
}

void JournalTable::remove(int row)
{
    if (!checkRow(row))
        throw std::out_of_range("JournalTable::remove");
    beginRemoveRows({}, row, row);
    const Row gone = std::move(m_rows[static_cast<std::size_t>(row)]);
    m_rows.erase(m_rows.begin() + row);
    if (row < m_sortedCount)
        --m_sortedCount;
    endRemoveRows();
    emit removed(row, gone);
}

void JournalTable::appendCaptions(const QStringList& captions)
{
    if (captions.isEmpty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(captions.size()) - 1);
    m_rows.reserve(m_rows.size() + static_cast<std::size_t>(captions.size()));
    for (const QString& caption : captions)
        m_rows.push_back(Row{caption, {}});
    endInsertRows();
    emit captionsAppended(captions);
    // A stable sort of everything is what inserting the rows one by one gives.
    if (m_sorted)
        sortAll();
}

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
    if (!index.isValid() || !checkRow(index.row()) || role != Qt::DisplayRole)
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    if (index.column() == 0)
        return r.caption;
    return r.subItems.value(index.column() - 1);
}

QVariant JournalTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_headers.size())
        return {};
    return m_headers.at(section);
}

bool JournalTable::lessThan(const QString& a, const QString& b) const
{
    // The empty caption sorts before everything, whatever the collation says.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && !b.isEmpty();
    return m_collator.compare(a, b) < 0;
}

std::vector<int> JournalTable::sortAll()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> order(m_rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return lessThan(m_rows[static_cast<std::size_t>(a)].caption,
                        m_rows[static_cast<std::size_t>(b)].caption);
    });
    std::vector<int> newPosition(order.size());
    std::vector<Row> sorted;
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
