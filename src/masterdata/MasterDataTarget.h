// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace masterdata
{

// The four pick lists the master data fill.
enum class PickList {
    Keyword, // operation keyword ("stichworte.txt")
    Event,   // event texts ("ereignisse.txt")
    Type,    // message types ("typen.txt")
    Channel, // channels ("meldeweg.txt")
};

// What the load sequence fills: the window's controls, or a stand-in in the tests.
class MasterDataTarget
{
public:
    virtual ~MasterDataTarget() = default;

    // Replaces every entry of the list, built-in ones included; the list keeps its own order.
    virtual void replaceEntries(PickList list, const QStringList& entries) = 0;
    // Entry 0 in the list's own order, or the empty text for an empty list.
    virtual QString firstEntry(PickList list) const = 0;
    virtual void hideBanner() = 0;
    // Appends the vehicles to the station list in turn; the list sorts itself.
    virtual void addStations(const QStringList& callSigns) = 0;
};

} // namespace masterdata
