// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "journal/RowFinder.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class TListView;

namespace ui
{

// A bar directly under a list that finds its rows as the operator types: the match is
// selected and scrolled into view, and the bar counts the matches. Enter and F3 go to the next
// match, with Shift to the previous one; Esc closes the bar. Hidden until opened, it takes no
// key at all.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    // Places itself, hidden, under `list`, whose table it finds in.
    explicit FindBar(TListView& list);

    // Shows the bar with the focus in the field and its text all selected. A text given
    // replaces the field's and is found from the first row on.
    void open(const QString& text = {});
    // Hides the bar and gives the focus back to where it was when the bar was opened.
    void dismiss();
    void findNext();
    void findPrevious();

    QLineEdit* field() const { return m_field; }
    journal::RowFinder& finder() { return m_finder; }
    QLabel* countLabel() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeUnderList();
    // Finds the field's text from row `from` on and shows what it found.
    void search(int from);
    void showMatch(int row);
    void showCount();

    TListView& m_list;
    journal::RowFinder m_finder;
    QLineEdit* m_field;
    QLabel* m_count;
    QPointer<QWidget> m_returnFocus;
    bool m_countDue = false;
};

} // namespace ui
