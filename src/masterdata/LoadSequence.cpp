// SPDX-License-Identifier: GPL-3.0-or-later
#include "masterdata/LoadSequence.h"

#include "masterdata/MasterDataFile.h"

#include <exception>

namespace masterdata
{

std::optional<LoadFailure> loadMasterData(const QDir& dir, MasterDataTarget& target)
{
    QString file;
    // Records the file name before reading it, so a throw from the read or from replaceEntries is
    // reported against that file. The list is replaced only after its read has succeeded.
    const auto replace = [&](PickList list, const QString& name) {
        file = name;
        target.replaceEntries(list, readMasterDataFile(dir, name));
    };
    try {
        replace(PickList::Keyword, QStringLiteral("stichworte.txt"));
        replace(PickList::Event, QStringLiteral("ereignisse.txt"));
        replace(PickList::Type, QStringLiteral("typen.txt"));
        // The banner rule runs on typen.txt as just loaded, so a failure in a later file does not
        // undo a hidden banner.
        if (target.firstEntry(PickList::Type) == kBannerOffEntry)
            target.hideBanner();
        replace(PickList::Channel, QStringLiteral("meldeweg.txt"));
        file = QStringLiteral("fahrzeuge.txt");
        target.addStations(readMasterDataFile(dir, file));
    } catch (const std::exception& error) {
        // Any std::exception, from reading or from the target, stops the sequence. Its text is
        // read as UTF-8 into the reason.
        return LoadFailure{file, QString::fromUtf8(error.what())};
    }
    return std::nullopt;
}

} // namespace masterdata
