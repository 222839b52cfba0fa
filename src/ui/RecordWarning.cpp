// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RecordWarning.h"

#include "journal/Stamps.h"
#include "store/Recording.h"

#include <QDir>

namespace ui
{

namespace
{

// Folder names in German quotes, with the platform's own separators.
QString quoted(const QString& folder)
{
    return QStringLiteral("„%1“").arg(QDir::toNativeSeparators(folder));
}

// Advice by cause; None and Other both fall through to the general advice after the switch.
QString adviceFor(store::Recording::Trouble trouble, const QString& folder)
{
    using Trouble = store::Recording::Trouble;
    switch (trouble) {
    case Trouble::DiskFull:
        return QStringLiteral("Schaffen Sie Platz auf dem Datenträger mit dem Ordner %1 (Dateien "
                              "löschen oder verschieben).")
            .arg(quoted(folder));
    case Trouble::ReadOnly:
        return QStringLiteral("Der Datenträger mit dem Ordner %1 ist schreibgeschützt: Lassen Sie "
                              "ihn prüfen und wieder beschreibbar einhängen.")
            .arg(quoted(folder));
    case Trouble::FolderGone:
        return QStringLiteral("Der Ordner %1 fehlt und lässt sich nicht anlegen: Prüfen Sie den "
                              "Datenträger und die Rechte.")
            .arg(quoted(folder));
    case Trouble::None:
    case Trouble::Other:
        break;
    }
    return QStringLiteral("Prüfen Sie den Datenträger mit dem Ordner %1.").arg(quoted(folder));
}

// The background shows because the label fills it (setAutoFillBackground in the constructor); the
// text is always white.
void paint(QLabel* label, const QColor& background)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
}

} // namespace

// The clock gives the time texts that the messages print and that the all-clear compares.
RecordWarning::RecordWarning(store::Recording& recording, QWidget* parent)
    : QLabel(parent), m_recording(recording), m_clock(&journal::timeStamp)
{
    setObjectName(QStringLiteral("recordWarning"));
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    setMargin(6);
    hide();
    m_allClearTimer.setSingleShot(true);
    m_allClearTimer.setInterval(kAllClearMs);
    // Hides the all-clear only if no fault came in the meantime; a fault keeps the warning shown.
    connect(&m_allClearTimer, &QTimer::timeout, this, [this] {
        if (!m_warning)
            hide();
    });
    connect(&recording, &store::Recording::failed, this, &RecordWarning::showFault);
    connect(&recording, &store::Recording::recovered, this, &RecordWarning::showAllClear);
    // A failure that happened before this widget existed is shown at once instead of waiting for
    // the next signal.
    if (!recording.isActive() && !recording.failureReason().isEmpty())
        showFault(recording.failureReason());
}

void RecordWarning::showFault(const QString& reason)
{
    // The start time is kept across repeated faults: a second fault changes the reason and the
    // advice, not the time since when.
    if (!m_warning)
        m_since = m_clock();
    m_warning = true;
    m_reason = reason;
    // Written afresh already, in the same command: the all-clear that follows tells it all.
    if (m_recording.isActive())
        return;
    // A pending all-clear countdown is stopped while the warning is up.
    m_allClearTimer.stop();
    // With an earlier part on disk, only what came after the break is at risk; without one, the
    // whole operation.
    const QString risk =
        m_recording.keepsEarlierPart()
            ? QStringLiteral("Stürzt das Programm jetzt ab, geht verloren, was seit %1 eingetragen "
                             "wurde.")
                  .arg(m_since)
            : QStringLiteral("Stürzt das Programm jetzt ab, geht der ganze Einsatz verloren: Keine "
                             "Aufzeichnung auf dem Datenträger hält ihn.");
    // The label shows rich text, so the outside texts are escaped; a reason such as a<b would
    // otherwise start a tag.
    setText(QStringLiteral("<b>Achtung: Die Aufzeichnung für die Wiederherstellung nach einem "
                           "Absturz ist seit %1 unterbrochen.</b> %2<br>%3 %4 Sprechkladde "
                           "versucht es laufend weiter und meldet hier, sobald die Aufzeichnung "
                           "wieder vollständig ist. Sichern Sie bis dahin das Protokoll mit "
                           "„Datei – Speichern“ auf einem anderen Datenträger.")
                .arg(m_since, reason.toHtmlEscaped(), risk.toHtmlEscaped(),
                     adviceFor(m_recording.trouble(), m_recording.folder()).toHtmlEscaped()));
    setAccessibleName(QStringLiteral("Die Aufzeichnung ist unterbrochen"));
    paint(this, QColor(0xb0, 0x00, 0x20));
    show();
}

void RecordWarning::showAllClear()
{
    // Recovery is told only after a warning and while the recording really runs; a recovered
    // signal with no warning shown changes nothing.
    if (!m_warning || !m_recording.isActive())
        return;
    m_warning = false;
    const QString now = m_clock();
    // Noticed and put right in one command, it was only a moment.
    const QString when =
        now == m_since ? QStringLiteral("eben") : QStringLiteral("seit %1").arg(m_since);
    setText(QStringLiteral("<b>Die Aufzeichnung ist seit %1 wieder vollständig.</b> Sie war %2 "
                           "unterbrochen: %3 Alles, was im Fenster steht, ist wieder gesichert.")
                .arg(now, when, m_reason.toHtmlEscaped()));
    setAccessibleName(QStringLiteral("Die Aufzeichnung ist wieder vollständig"));
    paint(this, QColor(0x1e, 0x6b, 0x30));
    show();
    // The green notice goes after kAllClearMs unless a new fault turns it red again first.
    m_allClearTimer.start();
}

} // namespace ui
