// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QProcessEnvironment;

namespace platform
{

// The regional settings the dates and times were asked for, when the system does not have them.
struct MissingLocale {
    QString name;     // empty: nothing missing
    QString variable; // LC_ALL, LC_TIME or LANG
};

// The C library takes the time format from LC_ALL, else LC_TIME, else LANG. A locale named there
// that was never generated falls back to C silently, and the stamps read 12/17/26 instead of
// 17.12.2026: this tells which one it was.
MissingLocale missingTimeLocale(const QProcessEnvironment& environment);

// What the operator is told about it, and what to run.
QString missingLocaleNotice(const MissingLocale& missing);

} // namespace platform
