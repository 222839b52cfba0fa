#include "platform/TFlatComboBox.h"

#include "platform/TypingLimit.h"

#include <algorithm>
#include <numeric>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <vector>

TFlatComboBox::TFlatComboBox(QWidget* parent)
    : QComboBox(parent), m_model(new QStringListModel(this))
{
    setModel(m_model);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setDuplicatesEnabled(true);
    setMaxVisibleItems(20);
    // All entries are one line high; measuring each of a long list would stall the popup.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    lineEdit()->setText(QString());
}

void TFlatComboBox::setEntries(const QStringList& entries)
{
    // Sort keys are made once per entry; comparing them is much cheaper than collating the
    // strings again at every comparison.
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<std::size_t>(entries.size()));
    for (const QString& entry : entries)
        keys.push_back(m_collator.sortKey(entry));
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]) < 0;
    });
    QStringList sorted;
    sorted.reserve(entries.size());
    for (const qsizetype i : order)
        sorted.append(entries.at(i));

    const QString shown = currentText();
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    m_model->setStringList(sorted);
    setCurrentIndex(-1);
    setEditText(shown);
    setUpdatesEnabled(updates);
}

QStringList TFlatComboBox::entries() const
{
    return m_model->stringList();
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
