// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QVBoxLayout;
class TListView;

namespace ui
{

// Where the window's notices appear (the record's warning, the shared operation's news): laid
// over the bottom of a list, in a band the list's rows leave free while a notice shows. Nothing
// the operator aims at moves when one comes or goes: no pane, no splitter, no row; the rows
// under the band scroll into view above it.
class NoticeBand : public QWidget
{
    Q_OBJECT

public:
    // The band of `list`, made at the first asking.
    static NoticeBand& of(TListView& list);

    // Takes `notice` (a widget that shows and hides itself) into the band, under those before it.
    void add(QWidget* notice);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit NoticeBand(TListView& list);
    // Sizes the band for the notices shown and the room the list has.
    void place();

    TListView& m_list;
    QVBoxLayout* m_column;
    bool m_placing = false;
};

} // namespace ui
