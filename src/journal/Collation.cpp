// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Collation.h"

#include <algorithm>
#include <future>
#include <QCollatorSortKey>
#include <system_error>

namespace journal
{

namespace
{

// Below this, a second thread costs more than it saves.
constexpr int kParallelRows = 50000;

struct Part {
    int first = 0;
    std::vector<int> order;
    // A key per text once: comparing keys is much cheaper than collating two texts at every
    // step, which a long list would feel.
    std::vector<QCollatorSortKey> keys;
    std::vector<char> empty;

    const QCollatorSortKey& key(int i) const { return keys[static_cast<std::size_t>(i - first)]; }
    bool isEmpty(int i) const { return empty[static_cast<std::size_t>(i - first)] != 0; }
};

Part sortPart(int first, int last, const QCollator& collator,
              const std::function<QString(int)>& textAt, bool emptyFirst)
{
    Part part;
    part.first = first;
    const auto size = static_cast<std::size_t>(last - first);
    part.order.resize(size);
    part.keys.reserve(size);
    part.empty.reserve(size);
    for (int i = first; i < last; ++i) {
        part.order[static_cast<std::size_t>(i - first)] = i;
        const QString text = textAt(i);
        part.empty.push_back(emptyFirst && text.isEmpty());
        part.keys.push_back(collator.sortKey(text));
    }
    // Equal texts by their position: as stable as a stable sort, and cheaper.
    std::sort(part.order.begin(), part.order.end(), [&part](int a, int b) {
        if (part.isEmpty(a) || part.isEmpty(b)) {
            if (part.isEmpty(a) != part.isEmpty(b))
                return part.isEmpty(a);
            return a < b;
        }
        const int c = part.key(a).compare(part.key(b));
        return c != 0 ? c < 0 : a < b;
    });
    return part;
}

} // namespace

std::vector<int> collatedOrder(const QCollator& collator, int count,
                               const std::function<QString(int)>& textAt, bool emptyFirst)
{
    if (count < kParallelRows)
        return sortPart(0, count, collator, textAt, emptyFirst).order;

    const int half = count / 2;
    QCollator second(collator.locale());
    second.setCaseSensitivity(collator.caseSensitivity());
    second.setNumericMode(collator.numericMode());
    second.setIgnorePunctuation(collator.ignorePunctuation());
    std::future<Part> later;
    try {
        later = std::async(std::launch::async, sortPart, half, count, std::cref(second),
                           std::cref(textAt), emptyFirst);
    } catch (const std::system_error&) {
        return sortPart(0, count, collator, textAt, emptyFirst).order;
    }
    const Part a = sortPart(0, half, collator, textAt, emptyFirst);
    const Part b = later.get();
    const auto partOf = [&](int i) -> const Part& { return i < half ? a : b; };
    std::vector<int> order(static_cast<std::size_t>(count));
    // Taking from the first half on a tie keeps equal texts in their order.
    std::merge(a.order.cbegin(), a.order.cend(), b.order.cbegin(), b.order.cend(), order.begin(),
               [&](int x, int y) {
                   const Part& px = partOf(x);
                   const Part& py = partOf(y);
                   if (px.isEmpty(x) || py.isEmpty(y))
                       return px.isEmpty(x) && !py.isEmpty(y);
                   return px.key(x).compare(py.key(y)) < 0;
               });
    return order;
}

} // namespace journal
