// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TListViewAccessible.h"

#include "platform/TListView.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QWindow>

namespace platform
{

namespace
{

// A cell, or with row -1 the header of its column. Its table keeps row and column up to date
// while rows come and go.
class ListCell : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    ListCell(TListView* view, int row, int column) : m_view(view), m_row(row), m_column(column) {}

    bool isValid() const override
    {
        // A cell turns invalid once the view is destroyed or its row or column no longer fits the
        // model, e.g. a cell for row 9 after the model shrinks to 9 rows; row -1 passes as long as
        // the column exists.
        return m_view && m_row >= -1 && m_column >= 0 && m_column < model()->columnCount() &&
               m_row < model()->rowCount();
    }
    QObject* object() const override { return nullptr; }
    // The cell has no QObject of its own, so it reports the window handle of the view's top-level
    // window.
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        // Looked up through QAccessible, so this is the table interface that the factory below
        // made for the view.
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        // What a row's looks say, a struck-out row for one, is said in words.
        if (t == QAccessible::Description && m_row >= 0)
            return model()->index(m_row, m_column).data(Qt::AccessibleDescriptionRole).toString();
        // What hovering shows (a row's day and desk), for those who do not hover.
        if (t == QAccessible::Help && m_row >= 0)
            return model()->index(m_row, m_column).data(Qt::ToolTipRole).toString();
        // Header cells answer only Name; data cells answer Name, Description and Help.
        if (t != QAccessible::Name)
            return {};
        if (m_row < 0)
            return model()->headerData(m_column, Qt::Horizontal).toString();
        return model()->index(m_row, m_column).data().toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Header sections are placed in the header's own coordinates and mapped from the header to
        // the screen; data cells come from the view's visualRect, which is in viewport
        // coordinates.
        if (m_row < 0) {
            QHeaderView* header = m_view->header();
            const QRect section(header->sectionViewportPosition(m_column), 0,
                                header->sectionSize(m_column), header->height());
            return QRect(header->mapToGlobal(section.topLeft()), section.size());
        }
        const QRect cell = m_view->visualRect(model()->index(m_row, m_column));
        return QRect(m_view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::Role role() const override
    {
        return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Header cells report no selection, focus or visibility flags.
        if (m_row < 0)
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        const QModelIndex current = m_view->currentIndex();
        // Focus follows the current row only, so every cell of the current row reports focused
        // while the view has focus.
        state.focused = m_view->hasFocus() && current.row() == m_row;
        const QRect cell = m_view->visualRect(model()->index(m_row, m_column));
        // A cell scrolled out of the viewport is marked both invisible and offscreen.
        if (!m_view->viewport()->rect().intersects(cell)) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only data rows expose the table cell interface; header cells answer as plain column
        // headers.
        if (type == QAccessible::TableCellInterface && m_row >= 0)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override
    {
        // The cell's state comes from its row's selection; the parent index is empty because the
        // model is a flat list.
        return isValid() && m_row >= 0 && m_view->selectionModel()->isRowSelected(m_row, {});
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Called only when the table rekeys its cache after rows are inserted or removed.
    void moveTo(int row) { m_row = row; }

private:
    const QAbstractItemModel* model() const { return m_view->model(); }

    // Turns null when the view is destroyed, which makes isValid false for any cell a reader still
    // holds.
    QPointer<TListView> m_view;
    int m_row;
    int m_column;
};

// Cells are made when a screen reader asks for them and kept until their row goes, so that a
// reader holding one sees the same object; nothing here runs per row of the list.
class ListTable : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    // Made by the factory for the view; cells are cached in m_cells by key, and QAccessible owns
    // them through their ids.
    explicit ListTable(TListView* view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~ListTable() override
    {
        // The cells are deleted first, then the context object, which drops every connection to
        // the model.
        forgetCells();
        delete m_context;
    }
    ListTable(const ListTable&) = delete;
    ListTable& operator=(const ListTable&) = delete;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override
    {
        const int columns = columnCount();
        // Children are the header row plus every data row, laid out row by row: with 3 columns and
        // 4 rows that is (4 + 1) * 3 = 15 children, the first 3 being headers.
        return columns == 0 ? 0 : (rowCount() + 1) * columns;
    }

    QAccessibleInterface* child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || index >= childCount())
            return nullptr;
        // Inverse of accessibleChildIndex: with 3 columns, index 7 gives row 7 / 3 - 1 = 1 and
        // column 7 % 3 = 1, while indexes 0 to 2 give header cells in row -1.
        return cell(index / columns - 1, index % columns);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* cell = dynamic_cast<const ListCell*>(child);
        // Rejects interfaces of other kinds, cells whose row or column is gone and cells of
        // another view.
        if (!cell || !cell->isValid() || cell->parent() != this)
            return -1;
        return accessibleChildIndex(view(), cell->rowIndex(), cell->columnIndex());
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint global(x, y);
        QHeaderView* header = view()->header();
        const QPoint inHeader = header->mapFromGlobal(global);
        // The header is tested first; the screen point is mapped into the header, and otherwise
        // into the viewport. logicalIndexAt gives -1 past the last section.
        if (header->rect().contains(inHeader)) {
            const int column = header->logicalIndexAt(inHeader.x());
            return column < 0 ? nullptr : cell(-1, column);
        }
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(global));
        return index.isValid() ? cell(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        // The current cell is the focus child only while the view holds focus; otherwise the
        // widget's own answer is used.
        if (view()->hasFocus() && current.isValid())
            return cell(current.row(), current.column());
        return QAccessibleWidget::focusChild();
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }

    QAccessibleInterface* cellAt(int row, int column) const override
    {
        // Header cells are reached through child() and childAt, not here, so row -1 returns null.
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
            return nullptr;
        return cell(row, column);
    }

    int selectedCellCount() const override
    {
        // Rows are selected whole, so the count is rows times columns, e.g. 1 row in 4 columns
        // gives 4.
        return static_cast<int>(selectedRows().size()) * columnCount();
    }

    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows())
            for (int column = 0; column < columnCount(); ++column)
                cells.append(cell(row, column));
        return cells;
    }

    QString columnDescription(int column) const override
    {
        return model()->headerData(column, Qt::Horizontal).toString();
    }
    QString rowDescription(int row) const override
    {
        // A row's description is taken from its first column.
        return model()->index(row, 0).data(Qt::AccessibleDescriptionRole).toString();
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override { return model()->columnCount(); }
    int rowCount() const override { return model()->rowCount(); }
    QList<int> selectedColumns() const override { return {}; }

    QList<int> selectedRows() const override
    {
        QList<int> rows;
        for (const QModelIndex& index : view()->selectionModel()->selectedRows())
            rows.append(index.row());
        return rows;
    }

    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel()->isRowSelected(row, {});
    }

    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        // Goes through the view so that its own selection and current-row handling run.
        view()->selectRow(row);
        return true;
    }

    bool selectColumn(int) override { return false; }

    bool unselectRow(int row) override
    {
        if (!isRowSelected(row))
            return false;
        // Deselecting with the Rows flag clears every column of the row.
        view()->selectionModel()->select(model()->index(row, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }

    bool unselectColumn(int) override { return false; }

    // Only delivered while an assistive technology listens; the model's own signals keep the
    // cells right at all times.
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    TListView* view() const { return static_cast<TListView*>(widget()); }
    const QAbstractItemModel* model() const
    {
        // Every model query first checks whether the view has switched models, so the cache never
        // holds cells of an old model.
        watch();
        return view()->model();
    }

    static quint64 key(int row, int column)
    {
        // The row is offset by one so the header row -1 becomes 0 and fits an unsigned field; the
        // column fills the low 32 bits. Row -1, column 2 gives key 2; row 0, column 2 gives 2^32 +
        // 2.
        return (quint64(quint32(row + 1)) << 32) | quint32(column);
    }

    ListCell* cell(int row, int column) const
    {
        watch();
        // A cached cell comes back as the same object each time; a new one is registered with
        // QAccessible, which owns it from then on, and only its id is kept.
        const auto found = m_cells.constFind(key(row, column));
        if (found != m_cells.constEnd())
            return static_cast<ListCell*>(QAccessible::accessibleInterface(*found));
        auto* made = new ListCell(view(), row, column);
        m_cells.insert(key(row, column), QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Follows the view's model, also when it is given another one.
    void watch() const
    {
        const QAbstractItemModel* now = view()->model();
        if (now == m_model)
            return;
        // The old model's cells are deleted and the old context object is destroyed, which
        // disconnects every lambda tied to the old model.
        forgetCells();
        delete m_context;
        m_context = new QObject;
        m_model = now;
        if (!now)
            return;
        // The cache and connections are mutable state that the slots must change, so the const
        // method casts away its constness for them.
        auto* self = const_cast<ListTable*>(this);
        QObject::connect(now, &QAbstractItemModel::rowsInserted, m_context,
                         [self](const QModelIndex&, int first, int last) {
                             self->shiftRows(first, last - first + 1);
                         });
        QObject::connect(
            now, &QAbstractItemModel::rowsRemoved, m_context,
            [self](const QModelIndex&, int first, int last) { self->removeRows(first, last); });
        // Sorting, moves and new columns: readers ask again.
        const auto forget = [self] { self->forgetCells(); };
        QObject::connect(now, &QAbstractItemModel::modelReset, m_context, forget);
        QObject::connect(now, &QAbstractItemModel::layoutChanged, m_context, forget);
        QObject::connect(now, &QAbstractItemModel::rowsMoved, m_context, forget);
        QObject::connect(now, &QAbstractItemModel::columnsInserted, m_context, forget);
        QObject::connect(now, &QAbstractItemModel::columnsRemoved, m_context, forget);
    }

    // Rows inserted before cached cells push them down; an append touches nothing.
    void shiftRows(int first, int count)
    {
        // After count rows go in at first, first equal to rowCount() - count means they were
        // appended. With 10 rows, appending 2 at row 10 gives 10 >= 12 - 2, so nothing moves.
        if (m_cells.isEmpty() || first >= rowCount() - count)
            return;
        rekey([first, count](int row) { return row >= first ? row + count : row; });
    }

    void removeRows(int first, int last)
    {
        if (m_cells.isEmpty())
            return;
        const int count = last - first + 1;
        // Rows before the removed range stay, rows after it move up by count, and rows inside get
        // -2 to be deleted: removing 3 to 4 maps 5 to 3, 4 to -2 and 2 to 2.
        rekey([first, last, count](int row) {
            if (row < first)
                return row;
            return row > last ? row - count : -2;
        });
    }

    template <typename NewRow> void rekey(NewRow newRow)
    {
        QHash<quint64, QAccessible::Id> kept;
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
            auto* cell = static_cast<ListCell*>(QAccessible::accessibleInterface(it.value()));
            const int row = cell->rowIndex();
            // Header cells (row -1) never move; -2 marks a cell to delete because -1 already means
            // the header.
            const int moved = row < 0 ? row : newRow(row);
            if (moved == -2) {
                QAccessible::deleteAccessibleInterface(it.value());
                continue;
            }
            cell->moveTo(moved);
            // Keys are rebuilt from the new row, so later lookups by row find the same cell
            // object.
            kept.insert(key(moved, cell->columnIndex()), it.value());
        }
        m_cells = std::move(kept);
    }

    void forgetCells() const
    {
        // Deleting through QAccessible removes both the interface and its id from the registry.
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

    mutable QHash<quint64, QAccessible::Id> m_cells;
    // The model that the cache and connections belong to; null until the first watch.
    mutable const QAbstractItemModel* m_model = nullptr;
    // Receiver of the model connections; deleting it disconnects them all at once.
    mutable QObject* m_context = nullptr;
};

QList<QAccessibleInterface*> ListCell::columnHeaderCells() const
{
    if (!isValid() || m_row < 0)
        return {};
    QAccessibleInterface* table = parent();
    // child() maps indexes below the column count to the header row, so child(m_column) is this
    // column's header.
    return {table->child(m_column)};
}

QAccessibleInterface* listViewFactory(const QString& className, QObject* object)
{
    // The factory is asked with a class name; only widget objects under the name TListView get a
    // ListTable.
    if (className == QLatin1String("TListView") && object && object->isWidgetType())
        return new ListTable(static_cast<TListView*>(object));
    return nullptr;
}

} // namespace

void installListViewAccessibility()
{
    // The static local runs its initializer once, so repeated calls install the factory only once.
    static const bool installed = [] {
        QAccessible::installFactory(listViewFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

int accessibleChildIndex(const TListView* view, int row, int column)
{
    // The header row comes first: the child index is (row + 1) times the column count plus the
    // column, matching ListTable::child.
    return (row + 1) * view->model()->columnCount() + column;
}

} // namespace platform
