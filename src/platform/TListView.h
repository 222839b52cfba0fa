// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/JournalTable.h"

#include <QAbstractItemView>
#include <QHash>
#include <QStaticText>

class QHeaderView;
class QMenu;

// A report-style list view: a header, rows of one height selected whole and one at a time,
// read-only. It owns the rows it shows. Row positions are computed, not laid out, so appending
// to a log of any length costs the same.
class TListView : public QAbstractItemView
{
    Q_OBJECT
    Q_PROPERTY(QStringList columns READ columns WRITE setColumns)
    Q_PROPERTY(QString columnWidths READ columnWidths WRITE setColumnWidths)
    Q_PROPERTY(bool sorted READ isSorted WRITE setSorted)

public:
    explicit TListView(QWidget* parent = nullptr);

    journal::JournalTable& table() { return *m_table; }
    const journal::JournalTable& table() const { return *m_table; }
    // Shows `table` instead of the view's own rows; the table must outlive the view's use of it.
    // A table without column headers takes the view's.
    void setTable(journal::JournalTable& table);

    QStringList columns() const { return m_table->columns(); }
    void setColumns(const QStringList& headers);
    // Widths in pixels, separated by commas, e.g. "50,60,70".
    QString columnWidths() const;
    void setColumnWidths(const QString& widths);
    int columnWidth(int column) const;
    bool isSorted() const { return m_table->isSorted(); }
    void setSorted(bool sorted) { m_table->setSorted(sorted); }

    QHeaderView* header() const { return m_header; }
    int rowHeight() const { return m_rowHeight; }
    // The band of the row in viewport coordinates, across all columns.
    QRect rowRect(int row) const;

    // The selected row, or -1.
    int selectedRow() const;
    void selectRow(int row);

    // A band of `height` pixels across the bottom of the rows, above the horizontal scroll
    // bar, that the rows leave free for something laid over them; they stay where they are and
    // scroll into view above it.
    void setReservedBottom(int height);
    int reservedBottom() const { return m_reservedBottom; }
    // That band, in the view's own coordinates.
    QRect reservedRect() const;

    // Opened by the right mouse button, the keyboard's menu key and Shift+F10.
    void setPopupMenu(QMenu* menu) { m_popup = menu; }
    QMenu* popupMenu() const { return m_popup; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Tells assistive technology of a change of rows (a QAccessibleTableModelChangeEvent type).
    void announce(int change, int first, int last);
    void showTable(journal::JournalTable& table);
    void applyWidths();
    void updateRowHeight();
    int rowAt(int y) const;
    int visibleRows() const;
    // Through the first line of a cell's text, in the pen's colour.
    void strikeThrough(QPainter& painter, const QRect& line, const QStaticText& text,
                       const QFont& font) const;
    const QStaticText& cellText(int column, const QString& text, int width,
                                const QFont& font) const;

    journal::JournalTable m_ownTable;
    journal::JournalTable* m_table = &m_ownTable;
    QHeaderView* m_header;
    QList<int> m_widths;
    QMenu* m_popup = nullptr;
    int m_rowHeight = 16;
    int m_reservedBottom = 0;
    // Per font a cell asked for (the view's own first) and column: each text as it is drawn at
    // the column's width.
    struct Texts {
        QFont font;
        QList<QHash<QString, QStaticText>> columns;
    };
    mutable QList<Texts> m_texts;
};
