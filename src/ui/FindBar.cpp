// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FindBar.h"

#include "platform/TFlatEdit.h"
#include "platform/TListView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QShortcut>
#include <QSplitter>

namespace ui
{

FindBar::FindBar(TListView& list)
    : m_list(list), m_finder(list.table(), this), m_field(new TFlatEdit(this)),
      m_count(new QLabel(this))
{
    setObjectName(QStringLiteral("FindBar"));
    auto* label = new QLabel(QStringLiteral("Suchen:"), this);
    label->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("FindField"));
    m_field->setAccessibleName(QStringLiteral("Suchen"));
    m_field->setFixedWidth(250);
    m_count->setObjectName(QStringLiteral("FindCount"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    row->addWidget(label);
    row->addWidget(m_field);
    row->addWidget(m_count);
    row->addStretch();

    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        // Typing goes on from the row found last, or from the one the operator chose.
        search(std::max(0, m_list.selectedRow()));
    });
    // A long log arriving from another seat comes a row at a time: counted once per pass of
    // the event loop, not once per row.
    connect(&m_finder, &journal::RowFinder::matchesChanged, this, [this] {
        if (isHidden())
            return;
        if (!m_countDue)
            QMetaObject::invokeMethod(this, &FindBar::showCount, Qt::QueuedConnection);
        m_countDue = true;
    });
    // A shortcut of a hidden widget is off: F3 is free while the bar is closed.
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this,
            &FindBar::findNext);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
            &FindBar::findPrevious);

    placeUnderList();
    hide();
}

void FindBar::placeUnderList()
{
    // The list and the bar share the list's place: what lies around it stays as it is, and the
    // open bar takes its height from the list alone.
    auto* holder = new QWidget;
    holder->setObjectName(m_list.objectName() + QStringLiteral("FindHolder"));
    // A splitter keeps a pane's stretch in its size policy.
    holder->setSizePolicy(m_list.sizePolicy());
    QWidget* parent = m_list.parentWidget();
    if (auto* splitter = qobject_cast<QSplitter*>(parent))
        splitter->replaceWidget(splitter->indexOf(&m_list), holder);
    else if (parent && parent->layout())
        delete parent->layout()->replaceWidget(&m_list, holder);
    else
        holder->setParent(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(&m_list);
    column->addWidget(this);
    // Taken out of its parent, the list was hidden.
    m_list.show();
}

void FindBar::open(const QString& text)
{
    const bool wasOpen = isVisible();
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != m_field && window()->isAncestorOf(focus))
        m_returnFocus = focus;
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    if (!text.isEmpty()) {
        m_field->setText(text);
        search(0);
    } else if (!wasOpen) {
        search(std::max(0, m_list.selectedRow()));
    }
    m_field->selectAll();
}

void FindBar::dismiss()
{
    if (!isVisible())
        return;
    // Back first: hiding the focused field would hand the focus on down the tab chain.
    QWidget* back = m_returnFocus;
    if (!back || !back->isVisible() || !back->isEnabled())
        back = &m_list;
    back->setFocus(Qt::OtherFocusReason);
    hide();
    // Opened again on the same text, the bar shows the matches kept at once.
    m_finder.keepLastOnly();
    showCount();
}

void FindBar::findNext()
{
    if (m_finder.text().isEmpty())
        return;
    const int selected = m_list.selectedRow();
    const int row = m_finder.next(selected >= 0 ? selected : m_finder.current());
    if (row >= 0)
        showMatch(row);
    showCount();
}

void FindBar::findPrevious()
{
    if (m_finder.text().isEmpty())
        return;
    const int selected = m_list.selectedRow();
    const int row = m_finder.previous(selected >= 0 ? selected : m_finder.current());
    if (row >= 0)
        showMatch(row);
    showCount();
}

void FindBar::search(int from)
{
    m_finder.find(m_field->text(), from);
    // No match, or nothing sought: the selection stays where the operator left it.
    if (m_finder.current() >= 0)
        showMatch(m_finder.current());
    showCount();
}

void FindBar::showMatch(int row)
{
    // A match out of sight comes to the middle, with the rows around it.
    const QRect band = m_list.rowRect(row);
    if (band.top() < 0 || band.bottom() >= m_list.viewport()->height())
        m_list.scrollTo(m_list.table().index(row, 0), QAbstractItemView::PositionAtCenter);
    m_list.selectRow(row);
}

void FindBar::showCount()
{
    m_countDue = false;
    QString count;
    if (m_finder.text().isEmpty() || isHidden()) {
        count = QString();
    } else if (m_finder.count() == 0) {
        count = QStringLiteral("Keine Treffer");
    } else {
        const QLocale german(QLocale::German);
        count = QStringLiteral("%1 von %2")
                    .arg(german.toString(m_finder.currentIndex() + 1),
                         german.toString(m_finder.count()));
    }
    m_count->setText(count);
    // The field's description, so that a screen reader tells it with the field and its text.
    if (m_field->accessibleDescription() != count)
        m_field->setAccessibleDescription(count);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        case Qt::Key_Escape:
            dismiss();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
