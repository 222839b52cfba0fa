// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <QCollator>
#include <QString>
#include <vector>

namespace journal
{

// The positions 0 … count - 1 in the order of their texts under `collator.compare`; equal texts
// keep their order. A long list is keyed in two halves at once.
std::vector<int> collatedOrder(const QCollator& collator, int count,
                               const std::function<QString(int)>& textAt);

} // namespace journal
