#include "platform/TListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

TListView::TListView(QWidget* parent) : QTreeView(parent), m_table(this)
{
    setModel(&m_table);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    connect(&m_table, &QAbstractItemModel::modelReset, this, &TListView::applyWidths);
}

void TListView::setColumns(const QStringList& headers)
{
    m_table.setColumns(headers);
    applyWidths();
}

QString TListView::columnWidths() const
{
    QStringList parts;
    for (int width : m_widths)
        parts.append(QString::number(width));
    return parts.join(QLatin1Char(','));
}

void TListView::setColumnWidths(const QString& widths)
{
    m_widths.clear();
    for (const QString& part : widths.split(QLatin1Char(','), Qt::SkipEmptyParts))
        m_widths.append(part.trimmed().toInt());
    applyWidths();
}

void TListView::applyWidths()
{
    for (int i = 0; i < m_widths.size() && i < m_table.columnCount(); ++i)
        setColumnWidth(i, m_widths.at(i));
}

int TListView::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListView::selectRow(int row)
{
    const QModelIndex index = m_table.index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

void TListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_popup)
        return QTreeView::contextMenuEvent(event);
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect rect = visualRect(currentIndex());
        const QPoint local = rect.isValid() ? rect.bottomLeft() : QPoint(0, 0);
        at = viewport()->mapToGlobal(local);
    }
    m_popup->popup(at);
    event->accept();
}
