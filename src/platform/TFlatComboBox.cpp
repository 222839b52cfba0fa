// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TFlatComboBox.h"

#include "journal/Collation.h"
#include "platform/LineEdit.h"
#include "platform/TypingLimit.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QStringListModel>
#include <vector>

// The model is created before the body runs so that setModel can install it. As a child of the
// box, it is deleted with the box.
TFlatComboBox::TFlatComboBox(QWidget* parent)
    : QComboBox(parent), m_model(new QStringListModel(this))
{
    setModel(m_model);
    setEditable(true);
    // An edit that stays quick with a long text (a pasted file).
    setLineEdit(new LineEdit(this));
    // With NoInsert and no completer, Enter leaves the list as it is and the typed text is never
    // completed.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    setMaxVisibleItems(20);
    // All entries are one line high; measuring each of a long list would stall the popup.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    lineEdit()->setText(QString());
    // Any change to the list drops the cached widest entry, so widestEntry measures again at the
    // next opening.
    const auto forget = [this] { m_widest = -1; };
    connect(m_model, &QAbstractItemModel::modelReset, this, forget);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(m_model, &QAbstractItemModel::dataChanged, this, forget);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, forget);
}

void TFlatComboBox::setEntries(const QStringList& entries)
{
    // collatedOrder gives the indices of the entries in collated order, and the sorted list is
    // copied through them.
    const std::vector<int> order = journal::collatedOrder(
        m_collator, static_cast<int>(entries.size()), [&entries](int i) { return entries.at(i); });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const int i : order)
        sorted.append(entries.at(i));

    // The typed text is saved before setStringList, which may change the current item and the
    // edit's text. setCurrentIndex(-1) then leaves no entry picked, and setTextOf puts the saved
    // text back. Updates stay off meanwhile, so no text in between is painted, and are then
    // restored to what they were.
    const QString shown = currentText();
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    m_model->setStringList(sorted);
    setCurrentIndex(-1);
    LineEdit::setTextOf(lineEdit(), shown);
    setUpdatesEnabled(updates);
}

QStringList TFlatComboBox::entries() const
{
    return m_model->stringList();
}

QString TFlatComboBox::entry(int index) const
{
    // A negative or too large index gives the empty text instead of failing.
    return index >= 0 && index < count() ? itemText(index) : QString();
}

void TFlatComboBox::setTypingLimit(int limit)
{
    platform::setTypingLimit(lineEdit(), limit);
}

int TFlatComboBox::typingLimit() const
{
    return platform::typingLimit(lineEdit());
}

int TFlatComboBox::widestEntry()
{
    const QFont font = view()->font();
    // The cached index is reused only if it is set, the font is the same and it still lies inside
    // the list. An empty list gives -1.
    if (m_widest >= 0 && font == m_widestFont && m_widest < count())
        return m_widest;
    const QFontMetrics metrics(font);
    const QStringList& all = m_model->stringList();
    int widest = -1;
    int widestWidth = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const int width = metrics.horizontalAdvance(all.at(i));
        // The strict comparison keeps the first of several equally wide entries.
        if (width > widestWidth) {
            widestWidth = width;
            widest = static_cast<int>(i);
        }
    }
    m_widest = widest;
    m_widestFont = font;
    return widest;
}

void TFlatComboBox::showPopup()
{
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    const int widest = widestEntry();
    // There is nothing to widen if the popup is no window of its own, is not shown, or the list is
    // empty.
    if (popup == window() || !popup->isVisible() || widest < 0)
        return;
    // The frame, margins and scroll bar around the entries stay; the entries get what they need.
    const int entryWidth = view()->sizeHintForIndex(m_model->index(widest)).width();
    // With a popup 200 wide around a viewport of 180, 20 pixels are frame; an entry needing 300
    // makes 320.
    const int needed = popup->width() - view()->viewport()->width() + entryWidth;
    // The popup is only ever widened, never narrowed.
    if (needed <= popup->width())
        return;
    const QRect screen = popup->screen()->availableGeometry();
    QRect geometry = popup->geometry();
    // The width is capped at the screen's width, then shifted left if the right edge spills over,
    // then right if the left edge does.
    geometry.setWidth(std::min(needed, screen.width()));
    if (geometry.right() > screen.right())
        geometry.moveRight(screen.right());
    if (geometry.left() < screen.left())
        geometry.moveLeft(screen.left());
    popup->setGeometry(geometry);
}
