// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace masterdata
{

// Where the load sequence stopped, and why.
struct LoadFailure {
    QString file;
    QString reason;

    bool operator==(const LoadFailure&) const = default;
};

} // namespace masterdata
