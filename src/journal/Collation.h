// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QCollator>
#include <QString>
#include <vector>

namespace journal
{

// The positions 0 … count - 1 in the order of their texts under `collator`; equal texts keep
// their order. With `emptyFirst`, empty texts come before all others. A long list is keyed and
// sorted in two halves at once (the collator is not shared between the threads).
std::vector<int> collatedOrder(const QCollator& collator, int count,
                               const std::function<QString(int)>& textAt, bool emptyFirst);

} // namespace journal
