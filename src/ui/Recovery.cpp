// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Recovery.h"

#include "journal/Operation.h"
#include "journal/RowFinder.h"
#include "platform/Dialogs.h"
#include "platform/ExceptionGuard.h"
#include "protocol/ProtocolBuilder.h"
#include "protocol/Saving.h"
#include "store/AbandonedRecord.h"
#include "store/CommandScope.h"
#include "store/Recording.h"
#include "ui/FindBar.h"

#include <chrono>
#include <future>
#include <QApplication>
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

// The finder of the window's radio log: the rows it needs folded are folded on the reading
// thread too, rather than on the window's after "&Ja".
journal::RowFinder* finderOf(QWidget* parent, const journal::JournalTable& log)
{
    if (parent) {
        for (FindBar* bar : parent->findChildren<FindBar*>()) {
            if (&bar->finder().table() == &log)
                return &bar->finder();
        }
    }
    return nullptr;
}

// The rows that were read while the question waited; a long record may still take a moment.
void waitFor(std::future<void>& reading)
{
    if (reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    reading.wait();
    QApplication::restoreOverrideCursor();
}

} // namespace

bool offerRecovery(QWidget* parent, store::Recording& recording, journal::Operation& operation,
                   const QString& stateFolder)
{
    QStringList problems;
    // The question needs no more than the header: the rows are read while it waits.
    auto records = store::AbandonedRecord::claimAll(stateFolder, &problems,
                                                    store::AbandonedRecord::Reading::HeaderOnly);
    bool restored = false;
    for (auto& old : records) {
        journal::RowFinder* finder = finderOf(parent, operation.radioLog());
        std::unique_ptr<journal::RowFinder::FoldedRows> folded;
        std::future<void> reading = std::async(std::launch::async, [&] {
            old.readRows([&](const QString& name, const journal::JournalTable& rows) {
                if (finder && operation.table(name) == &finder->table())
                    folded = journal::RowFinder::foldedRowsOf(rows);
            });
        });
        const bool restore = platform::askYesNo(
            parent, QStringLiteral("Bestätigen"),
            QStringLiteral("Die letzte Sitzung wurde nicht ordnungsgemäß beendet. Aufzeichnung "
                           "wiederherstellen?"));
        waitFor(reading);
        // Damage found in the rows sets the record aside, as one found before asking would.
        if (!old.settle(&problems))
            continue;
        if (!restore) {
            platform::guarded(parent, [&] { writeProtocolOf(parent, old); });
            continue;
        }
        store::CommandScope scope(recording);
        if (finder && folded)
            finder->expectRows(std::move(folded));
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
