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

// Offers the record of an earlier run that never closed. The question comes as soon as the
// record's files and header are checked; its rows are read meanwhile on a thread of their own,
// and nothing of them is shown before they are read whole. "&Ja" carries that operation on in
// `operation`, recorded by `recording`; "&Nein" first writes its protocol beside the record and
// only then deletes it. Records that cannot be read, also one whose rows turn out damaged after
// the question, are reported. Returns whether `operation` was restored; its header then holds
// the restored fields.
bool offerRecovery(QWidget* parent, store::Recording& recording, journal::Operation& operation,
                   const QString& stateFolder);

} // namespace ui
