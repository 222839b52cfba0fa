// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/NoticeBand.h"

#include "platform/TListView.h"

#include <algorithm>
#include <QEvent>
#include <QVBoxLayout>

namespace ui
{

NoticeBand& NoticeBand::of(TListView& list)
{
    if (auto* band = list.findChild<NoticeBand*>(QString(), Qt::FindDirectChildrenOnly))
        return *band;
    return *new NoticeBand(list);
}

NoticeBand::NoticeBand(TListView& list) : QWidget(&list), m_list(list), m_column(new QVBoxLayout)
{
    setObjectName(list.objectName() + QStringLiteral("Notices"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setLayout(m_column);
    // A child of the list, not of its rows' viewport, which scrolls what it holds. The rows'
    // width changes without the list's when its scroll bar comes.
    list.installEventFilter(this);
    list.viewport()->installEventFilter(this);
    hide();
}

void NoticeBand::add(QWidget* notice)
{
    notice->setParent(this);
    m_column->addWidget(notice);
    notice->installEventFilter(this);
    place();
}

bool NoticeBand::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A notice's new text may want another height.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return handled;
}

bool NoticeBand::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    // Sent when a notice shows or hides itself, also while the band is hidden.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Resize:
    case QEvent::FontChange:
        place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void NoticeBand::place()
{
    // Placing resizes the list's viewport, which is not watched; the guard is for the notices.
    if (m_placing)
        return;
    m_placing = true;
    const int width = m_list.viewport()->width();
    int wanted = 0;
    for (int i = 0; i < m_column->count(); ++i) {
        QWidget* notice = m_column->itemAt(i)->widget();
        if (!notice || notice->isHidden())
            continue;
        wanted += notice->hasHeightForWidth() ? notice->heightForWidth(width)
                                              : notice->sizeHint().height();
    }
    // One row of the list stays in sight, however much a notice has to say.
    const int room = m_list.viewport()->height() + m_list.reservedBottom() - m_list.rowHeight();
    const int height = std::clamp(wanted, 0, std::max(0, room));
    m_list.setReservedBottom(height);
    if (height > 0) {
        setGeometry(m_list.reservedRect());
        raise();
        show();
    } else {
        hide();
    }
    m_placing = false;
}

} // namespace ui
