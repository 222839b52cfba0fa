// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

namespace journal
{
class Operation;
}

namespace store
{
class Recording;
}

namespace ui
{

// Offers the record of an earlier run that never closed. "&Ja" carries that operation on in
// `operation`, recorded by `recording`; "&Nein" first writes its protocol beside the record and
// only then deletes it. Records that cannot be read are reported. Returns whether `operation`
// was restored; its header then holds the restored fields.
bool offerRecovery(QWidget* parent, store::Recording& recording, journal::Operation& operation,
                   const QString& stateFolder);

} // namespace ui
