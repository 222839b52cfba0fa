// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCollator>
#include <QComboBox>

class QStringListModel;

// An editable combo box whose pick list stays sorted (case-insensitive, locale-aware, stable
// for ties). What the user types is what the box holds: Enter does not add to the list and
// nothing completes the typed text.
class TFlatComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList entries READ entries WRITE setEntries)
    Q_PROPERTY(int typingLimit READ typingLimit WRITE setTypingLimit)

public:
    explicit TFlatComboBox(QWidget* parent = nullptr);

    // Replaces the pick list; the text in the edit part stays.
    void setEntries(const QStringList& entries);
    QStringList entries() const;
    // Entry `index` in list order, or the empty text when there is none.
    QString entry(int index) const;

    void setTypingLimit(int limit);
    int typingLimit() const;

    // The pick list opens as wide as its widest entry needs, never narrower than the box.
    void showPopup() override;

private:
    int widestEntry();

    QCollator m_collator;
    // Measuring every entry is done once per list and font, not at every opening.
    int m_widest = -1;
    QFont m_widestFont;
    // Lean storage: a pick list may hold a hundred thousand event texts.
    QStringListModel* m_model;
};
