// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WholePrintDialog.h"

#include <QEvent>
#include <QWidget>

namespace platform
{

namespace
{

// Qt's names for the choices that would print less than the whole document.
constexpr const char* kChoices[] = {"gbPrintRange", "printRange",     "pageSetCombo",
                                    "pageSetLabel", "printSelection", "printCurrentPage"};

} // namespace

WholePrintDialog::WholePrintDialog(QPrinter* printer, QWidget* parent)
    : QPrintDialog(printer, parent)
{
    setOptions(QAbstractPrintDialog::PrintShowPageSize);
    for (const char* name : kChoices) {
        if (auto* choice = findChild<QWidget*>(QLatin1String(name)))
            choice->installEventFilter(this);
    }
    takeOutChoices();
}

void WholePrintDialog::setVisible(bool visible)
{
    // Qt's dialog sets its groups visible again from its options while it is being shown.
    QPrintDialog::setVisible(visible);
    if (visible)
        takeOutChoices();
}

bool WholePrintDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Sent at the end of an explicit show, when hiding again is safe.
    if (event->type() == QEvent::ShowToParent) {
        if (auto* choice = qobject_cast<QWidget*>(watched))
            choice->hide();
    }
    return QPrintDialog::eventFilter(watched, event);
}

void WholePrintDialog::takeOutChoices()
{
    for (const char* name : kChoices) {
        if (auto* choice = findChild<QWidget*>(QLatin1String(name))) {
            choice->hide();
            choice->setEnabled(false);
        }
    }
}

} // namespace platform
