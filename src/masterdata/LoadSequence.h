// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "masterdata/LoadFailure.h"
#include "masterdata/MasterDataTarget.h"

#include <optional>
#include <QDir>

namespace masterdata
{

// The typen.txt entry that, standing first, hides the banner. The blank is part of it.
inline const QString kBannerOffEntry = QStringLiteral("Alarmierung ");

// Loads the five master data files from `dir` into `target`: stichworte.txt, ereignisse.txt,
// typen.txt, then the banner rule, meldeweg.txt and fahrzeuge.txt. A list is replaced only
// once its file has been read, so a file that cannot be read leaves its list as it was. The
// first failure ends the sequence: what was loaded before stays, every later step is skipped,
// and the failure is returned.
std::optional<LoadFailure> loadMasterData(const QDir& dir, MasterDataTarget& target);

} // namespace masterdata
