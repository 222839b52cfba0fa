// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Recovery.h"

#include "journal/Operation.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionGuard.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "store/AbandonedRecord.h"
#include "store/CommandScope.h"
#include "store/Recording.h"

#include <QDir>

namespace ui
{

namespace
{

void writeProtocolOf(QWidget* parent, store::AbandonedRecord& old)
{
    // Nothing is thrown away without its protocol: the record stays when saving fails.
    protocol::saveRtf(protocol::buildProtocol(old.operation()), old.protocolPath());
    old.discard();
    platform::showMessage(parent, QStringLiteral("Das Protokoll der nicht beendeten Sitzung wurde "
                                                 "in der Datei %1 gespeichert.")
                                      .arg(QDir::toNativeSeparators(old.protocolPath())));
}

} // namespace

bool offerRecovery(QWidget* parent, store::Recording& recording, journal::Operation& operation,
                   const QString& stateFolder)
{
    QStringList problems;
    auto records = store::AbandonedRecord::claimAll(stateFolder, &problems);
    bool restored = false;
    for (auto& old : records) {
        const bool restore = platform::askYesNo(
            parent, QStringLiteral("Bestätigen"),
            QStringLiteral("Die letzte Sitzung wurde nicht ordnungsgemäß beendet. Aufzeichnung "
                           "wiederherstellen?"));
        if (!restore) {
            platform::guarded(parent, [&] { writeProtocolOf(parent, old); });
            continue;
        }
        store::CommandScope scope(recording);
        recording.resume(old, operation);
        restored = true;
        // One record can be carried on; older ones wait for a later start.
        break;
    }
    if (!problems.isEmpty())
        platform::showMessage(parent, problems.join(QLatin1Char('\n')));
    return restored;
}

} // namespace ui
