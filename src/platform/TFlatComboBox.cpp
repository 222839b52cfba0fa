#include "platform/TFlatComboBox.h"

#include "platform/TypingLimit.h"

#include <algorithm>
#include <QLineEdit>

TFlatComboBox::TFlatComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    setMaxVisibleItems(20);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    lineEdit()->setText(QString());
}

void TFlatComboBox::setEntries(const QStringList& entries)
{
    QStringList sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [this](const QString& a, const QString& b) {
        return m_collator.compare(a, b) < 0;
    });
    const QString shown = currentText();
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    clear();
    addItems(sorted);
    setCurrentIndex(-1);
    setEditText(shown);
    setUpdatesEnabled(updates);
}

QStringList TFlatComboBox::entries() const
{
    QStringList list;
    list.reserve(count());
    for (int i = 0; i < count(); ++i)
        list.append(itemText(i));
    return list;
}

QString TFlatComboBox::entry(int index) const
{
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
