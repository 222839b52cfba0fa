// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TListView.h"

#include "platform/ListScrollBar.h"
#include "platform/TListViewAccessible.h"

#include <algorithm>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStaticText>

TListView::TListView(QWidget* parent)
    : QAbstractItemView(parent), m_ownTable(this), m_header(new QHeaderView(Qt::Horizontal, this))
{
    m_header->setSectionsClickable(false);
    m_header->setSectionsMovable(false);
    m_header->setStretchLastSection(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);
    auto* bar = new ListScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(bar);
    // The scroll area connects its new bar; the item view's own connections went with the old.
    connect(bar, &QScrollBar::actionTriggered, this, &TListView::verticalScrollbarAction);
    connect(bar, &QScrollBar::valueChanged, this, &TListView::verticalScrollbarValueChanged);
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column) {
        for (Texts& texts : m_texts) {
            if (column < texts.columns.size())
                texts.columns[column].clear();
        }
        updateGeometries();
        viewport()->update();
    });
    showTable(m_ownTable);
    updateRowHeight();
    platform::installListViewAccessibility();
}

void TListView::setTable(journal::JournalTable& table)
{
    if (table.columns().isEmpty())
        table.setColumns(m_table->columns());
    disconnect(m_table, nullptr, this, nullptr);
    showTable(table);
    applyWidths();
}

void TListView::showTable(journal::JournalTable& table)
{
    m_table = &table;
    setModel(m_table);
    m_header->setModel(m_table);
    connect(m_table, &QAbstractItemModel::modelReset, this, &TListView::applyWidths);
    // QAbstractItemView tells assistive technology nothing of its rows.
    connect(m_table, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                announce(QAccessibleTableModelChangeEvent::RowsRemoved, first, last);
            });
    // A sorted list moves rows: readers are best told to read it again.
    const auto reread = [this] { announce(QAccessibleTableModelChangeEvent::ModelReset, -1, -1); };
    connect(m_table, &QAbstractItemModel::modelReset, this, reread);
    connect(m_table, &QAbstractItemModel::rowsMoved, this, reread);
    connect(m_table, &QAbstractItemModel::layoutChanged, this, reread);
    // A row placed by its caption, or a sort, moves rows that an insertion alone leaves be.
    const auto repaint = [this] { viewport()->update(); };
    connect(m_table, &QAbstractItemModel::rowsMoved, this, repaint);
    connect(m_table, &QAbstractItemModel::layoutChanged, this, repaint);
}

void TListView::setColumns(const QStringList& headers)
{
    m_table->setColumns(headers);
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

int TListView::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

void TListView::applyWidths()
{
    for (int i = 0; i < m_widths.size() && i < m_table->columnCount(); ++i)
        m_header->resizeSection(i, m_widths.at(i));
    updateGeometries();
}

int TListView::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TListView::selectRow(int row)
{
    selectionModel()->setCurrentIndex(m_table->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
}

void TListView::updateRowHeight()
{
    m_rowHeight = std::max(fontMetrics().height() + 4, 16);
}

QRect TListView::rowRect(int row) const
{
    return QRect(-horizontalOffset(), row * m_rowHeight - verticalOffset(),
                 std::max(m_header->length(), viewport()->width()), m_rowHeight);
}

int TListView::rowAt(int y) const
{
    if (y < 0)
        return -1;
    const int row = (y + verticalOffset()) / m_rowHeight;
    return row < m_table->count() ? row : -1;
}

int TListView::visibleRows() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

QRect TListView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_table)
        return {};
    return QRect(m_header->sectionViewportPosition(index.column()),
                 index.row() * m_rowHeight - verticalOffset(),
                 m_header->sectionSize(index.column()), m_rowHeight);
}

void TListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int top = index.row() * m_rowHeight;
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(top);
        break;
    case PositionAtBottom:
        bar->setValue(top + m_rowHeight - height);
        break;
    case PositionAtCenter:
        bar->setValue(top - (height - m_rowHeight) / 2);
        break;
    case EnsureVisible:
        if (top < bar->value())
            bar->setValue(top);
        else if (top + m_rowHeight > bar->value() + height)
            bar->setValue(top + m_rowHeight - height);
        break;
    }
}

QModelIndex TListView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    const int column = m_header->logicalIndexAt(point.x());
    if (row < 0 || column < 0)
        return {};
    return m_table->index(row, column);
}

void TListView::doItemsLayout()
{
    // Nothing to lay out: rows sit at multiples of the row height.
    updateGeometries();
    viewport()->update();
}

QModelIndex TListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = m_table->count();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : -1;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        row = row + 1;
        break;
    case MovePageUp:
        row = row < 0 ? 0 : row - visibleRows();
        break;
    case MovePageDown:
        row = row < 0 ? visibleRows() - 1 : row + visibleRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    case MoveLeft:
    case MoveRight: {
        QScrollBar* bar = horizontalScrollBar();
        const int step = cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep();
        bar->setValue(bar->value() + step);
        return current;
    }
    }
    return m_table->index(std::clamp(row, 0, count - 1), 0);
}

int TListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool TListView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void TListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect r = rect.normalized();
    int first = rowAt(r.top());
    int last = rowAt(r.bottom());
    if (first < 0 && last < 0) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    if (first < 0)
        first = 0;
    if (last < 0)
        last = m_table->count() - 1;
    const int lastColumn = std::max(0, m_table->columnCount() - 1);
    selectionModel()->select(QItemSelection(m_table->index(std::min(first, last), 0),
                                            m_table->index(std::max(first, last), lastColumn)),
                             command);
}

QRegion TListView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int firstVisible = verticalOffset() / m_rowHeight;
    const int lastVisible = firstVisible + visibleRows() + 1;
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), firstVisible);
        const int bottom = std::min(range.bottom(), lastVisible);
        if (top <= bottom)
            region += rowRect(top).united(rowRect(bottom));
    }
    return region;
}

void TListView::updateGeometries()
{
    const int headerHeight = m_header->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, m_reservedBottom);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);

    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(m_rowHeight);
    vertical->setPageStep(std::max(m_rowHeight, viewport()->height()));
    vertical->setRange(0, std::max(0, m_table->count() * m_rowHeight - viewport()->height()));
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setSingleStep(20);
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, m_header->length() - viewport()->width()));
    m_header->setOffset(horizontal->value());
    QAbstractItemView::updateGeometries();
}

void TListView::setReservedBottom(int height)
{
    height = std::max(0, height);
    if (height == m_reservedBottom)
        return;
    m_reservedBottom = height;
    updateGeometries();
}

QRect TListView::reservedRect() const
{
    const QRect rows = viewport()->geometry();
    return QRect(rows.left(), rows.bottom() + 1, rows.width(), m_reservedBottom);
}

void TListView::scrollContentsBy(int dx, int dy)
{
    m_header->setOffset(horizontalScrollBar()->value());
    viewport()->scroll(dx, dy);
}

void TListView::announce(int change, int first, int last)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(
        this, static_cast<QAccessibleTableModelChangeEvent::ModelChangeType>(change));
    event.setFirstRow(first);
    event.setLastRow(last);
    QAccessible::updateAccessibility(&event);
}

void TListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    announce(QAccessibleTableModelChangeEvent::RowsInserted, start, end);
    QScrollBar* vertical = verticalScrollBar();
    // Every change of range posts an event to the scroll area, which may have to show the bar:
    // a run of appends between two passes of the event loop would pile up one per row. While
    // the bar is needed already, there is nothing to show.
    const QSignalBlocker quiet(vertical->maximum() > 0 ? vertical : nullptr);
    vertical->setRange(0, std::max(0, m_table->count() * m_rowHeight - viewport()->height()));
    const int firstVisible = verticalOffset() / m_rowHeight;
    if (end >= firstVisible && start <= firstVisible + visibleRows()) {
        // The new rows and those below them; nothing above them moves.
        const int top = std::max(0, start * m_rowHeight - verticalOffset());
        const int bottom =
            std::min(viewport()->height(), m_table->count() * m_rowHeight - verticalOffset());
        viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
    }
}

void TListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // Qt would make a neighbour current and, with single selection, select it: the same
    // command again would then act on a row nobody chose.
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() >= start && current.row() <= end)
        selectionModel()->clearCurrentIndex();
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows below move up; the range shrinks once they are gone.
    QMetaObject::invokeMethod(this, &TListView::doItemsLayout, Qt::QueuedConnection);
}

void TListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int count = m_table->count();
    if (count == 0)
        return;
    const QRect dirty = event->rect();
    const int first = std::max(0, (dirty.top() + verticalOffset()) / m_rowHeight);
    const int last = std::min(count - 1, (dirty.bottom() + verticalOffset()) / m_rowHeight);
    const int columns = m_table->columnCount();
    const QFont viewFont = font();
    const QModelIndex current = currentIndex();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.state = QStyle::State_Enabled;
    if (isActiveWindow())
        option.state |= QStyle::State_Active;
    const QPalette::ColorGroup group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    // Where the style's item view puts the text: inset by its focus margin, one line high.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int lineHeight = fontMetrics().height();
    for (int row = first; row <= last; ++row) {
        const bool selected = selectionModel()->isRowSelected(row, {});
        option.state.setFlag(QStyle::State_Selected, selected);
        const QColor text =
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        for (int column = 0; column < columns; ++column) {
            const QModelIndex index = m_table->index(row, column);
            option.rect = visualRect(index);
            if (!option.rect.intersects(dirty))
                continue;
            style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter, this);
            // A marked row keeps the selection's colours while it is selected.
            const QVariant background = selected ? QVariant() : index.data(Qt::BackgroundRole);
            const QVariant foreground = selected ? QVariant() : index.data(Qt::ForegroundRole);
            if (background.isValid())
                painter.fillRect(option.rect, background.value<QBrush>());
            painter.setPen(foreground.isValid() ? foreground.value<QBrush>().color() : text);
            const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
            // What the model asks of the font (a corrected row: struck out) adds to the view's.
            const QVariant asked = index.data(Qt::FontRole);
            QFont cellFont =
                asked.isValid() ? qvariant_cast<QFont>(asked).resolve(viewFont) : viewFont;
            // At a scale factor above 1 a static text draws its strike-out away from its
            // letters (a row lower, or outside the cell): the line is drawn here, at the text.
            const bool struck = cellFont.strikeOut();
            cellFont.setStrikeOut(false);
            const QStaticText& text =
                cellText(column, index.data().toString(), textRect.width(), cellFont);
            if (text.text().isEmpty())
                continue;
            if (painter.font() != cellFont)
                painter.setFont(cellFont);
            const QRect line = QStyle::alignedRect(layoutDirection(), option.displayAlignment,
                                                   QSize(textRect.width(), lineHeight), textRect);
            // A text of several lines stays inside its cell.
            const bool lines = text.text().contains(QChar::LineSeparator);
            if (lines)
                painter.setClipRect(option.rect);
            painter.drawStaticText(line.topLeft(), text);
            if (struck)
                strikeThrough(painter, line, text, cellFont);
            if (lines)
                painter.setClipping(false);
        }
        if (current.isValid() && current.row() == row && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rowRect(row).intersected(
                QRect(0, rowRect(row).top(), m_header->length() - horizontalOffset(), m_rowHeight));
            focus.backgroundColor =
                palette().color(selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

void TListView::strikeThrough(QPainter& painter, const QRect& line, const QStaticText& text,
                              const QFont& font) const
{
    const QFontMetricsF metrics(font, viewport());
    const qreal y = line.top() + metrics.ascent() - metrics.strikeOutPos();
    const qreal width = std::min<qreal>(text.size().width(), line.width());
    painter.save();
    painter.setPen(QPen(painter.pen().color(), std::max<qreal>(1, metrics.lineWidth())));
    painter.drawLine(QPointF(line.left(), y), QPointF(line.left() + width, y));
    painter.restore();
}

const QStaticText& TListView::cellText(int column, const QString& text, int width,
                                       const QFont& font) const
{
    // Laying out a cell's text costs far more than drawing it: each text is laid out once for
    // its font and its column's width, and the cache is bounded by a few screens of cells.
    constexpr qsizetype kTextsPerColumn = 4096;
    constexpr qsizetype kFonts = 8;
    auto forFont = std::find_if(m_texts.begin(), m_texts.end(),
                                [&font](const Texts& texts) { return texts.font == font; });
    if (forFont == m_texts.end()) {
        if (m_texts.size() >= kFonts)
            m_texts.clear();
        m_texts.append(Texts{font, {}});
        forFont = m_texts.end() - 1;
    }
    if (forFont->columns.size() != m_table->columnCount())
        forFont->columns = QList<QHash<QString, QStaticText>>(m_table->columnCount());
    QHash<QString, QStaticText>& texts = forFont->columns[column];
    // A text far longer than any column is laid out from its start only (a pasted file would
    // take seconds, at every new width); what is left out is marked as an elided text is.
    constexpr qsizetype kLaidOut = 2000;
    QString shown = text;
    if (shown.size() > kLaidOut) {
        qsizetype cut = kLaidOut;
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    auto found = texts.constFind(shown);
    if (found != texts.cend())
        return *found;
    if (texts.size() >= kTextsPerColumn)
        texts.clear();
    const QString key = shown;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QStaticText laidOut(QFontMetrics(font).elidedText(shown, textElideMode(), width));
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), font);
    return *texts.insert(key, laidOut);
}

void TListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // The focus frame spans the whole row, Qt repaints only the cell of the index.
    if (previous.isValid())
        viewport()->update(rowRect(previous.row()));
    if (current.isValid())
        viewport()->update(rowRect(current.row()));
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(platform::accessibleChildIndex(this, current.row(), current.column()));
        QAccessible::updateAccessibility(&event);
    }
}

void TListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (QAccessible::isActive() && !selected.isEmpty()) {
        QAccessibleEvent event(this, QAccessible::Selection);
        event.setChild(platform::accessibleChildIndex(this, selected.first().top(), 0));
        QAccessible::updateAccessibility(&event);
    }
}

void TListView::mousePressEvent(QMouseEvent* event)
{
    QAbstractItemView::mousePressEvent(event);
    // Qt keeps the selection when the press hits no row; the list view this models drops it,
    // whichever button was pressed.
    if (!indexAt(event->position().toPoint()).isValid())
        clearSelection();
}

void TListView::keyPressEvent(QKeyEvent* event)
{
    // X11 turns the menu key into a context menu event before the key arrives here; Shift+F10
    // it leaves to the program.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (!menuKey && !shiftF10) {
        QAbstractItemView::keyPressEvent(event);
        // A navigation key selects the row it lands on, also the current row it could not
        // leave (Home on the first row after coming in by Tab).
        static constexpr int navigation[] = {Qt::Key_Up,  Qt::Key_Down,   Qt::Key_Home,
                                             Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown};
        const QModelIndex current = currentIndex();
        if (std::find(std::begin(navigation), std::end(navigation), event->key()) !=
                std::end(navigation) &&
            !(event->modifiers() & Qt::ControlModifier) && current.isValid() &&
            !selectionModel()->isRowSelected(current.row(), {}))
            selectionModel()->select(current, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        return;
    }
    const QRect rect = visualRect(currentIndex());
    const QPoint local = rect.isValid() ? rect.bottomLeft() : QPoint(0, 0);
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, local, viewport()->mapToGlobal(local),
                                event->modifiers());
    QCoreApplication::sendEvent(viewport(), &menuEvent);
    event->accept();
}

void TListView::focusInEvent(QFocusEvent* event)
{
    // Coming in by keyboard shows where the arrow keys start: the first row becomes current,
    // unselected, and the list stays where it is scrolled.
    if (event->reason() != Qt::MouseFocusReason && !currentIndex().isValid() &&
        m_table->count() > 0) {
        const bool autoScroll = hasAutoScroll();
        setAutoScroll(false);
        selectionModel()->setCurrentIndex(m_table->index(0, 0), QItemSelectionModel::NoUpdate);
        setAutoScroll(autoScroll);
    }
    QAbstractItemView::focusInEvent(event);
}

void TListView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_popup)
        return QAbstractItemView::contextMenuEvent(event);
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect rect = visualRect(currentIndex());
        const QPoint local = rect.isValid() ? rect.bottomLeft() : QPoint(0, 0);
        at = viewport()->mapToGlobal(local);
    }
    m_popup->popup(at);
    event->accept();
}

bool TListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        updateGeometries();
    return QAbstractItemView::viewportEvent(event);
}

void TListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_texts.clear();
    if (event->type() == QEvent::FontChange) {
        updateRowHeight();
        updateGeometries();
    }
    QAbstractItemView::changeEvent(event);
}
