// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/WholePrintDialog.h"

#include <algorithm>
#include <QChildEvent>
#include <QComboBox>
#include <QEvent>
#include <QPrinter>
#include <QPrinterInfo>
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

void WholePrintDialog::setStartPaper(const QPageSize& paper)
{
    m_startPaper = paper;
    if (const auto own = startPaperOfPrinter())
        printer()->setPageSize(*own);
}

std::optional<QPageSize> WholePrintDialog::startPaperOfPrinter() const
{
    if (!m_startPaper)
        return std::nullopt;
    if (printer()->outputFormat() != QPrinter::NativeFormat)
        return m_startPaper;
    // The queue's own name for the paper, so that the job asks it for paper it has.
    for (const QPageSize& size : QPrinterInfo(*printer()).supportedPageSizes()) {
        if (size.isEquivalentTo(*m_startPaper))
            return size;
    }
    return std::nullopt;
}

void WholePrintDialog::accept()
{
    QPrintDialog::accept();
    // Qt's dialog sets up the properties it was not asked for from the queue's defaults, its
    // paper among them; unseen, they must not undo the start paper.
    if (!m_propertiesShown) {
        if (const auto own = startPaperOfPrinter())
            printer()->setPageSize(*own);
    }
}

bool WholePrintDialog::event(QEvent* event)
{
    // The printer's properties are a dialog of their own, made when first needed.
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    return QPrintDialog::event(event);
}

void WholePrintDialog::choosePaperIn(QWidget* properties)
{
    const auto own = startPaperOfPrinter();
    auto* papers = properties->findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
    if (!own || !papers)
        return;
    for (int i = 0; i < papers->count(); ++i) {
        const QVariant data = papers->itemData(i);
        const bool same = data.canConvert<QPageSize>()
                              ? data.value<QPageSize>().isEquivalentTo(*own)
                              : papers->itemText(i) == own->name();
        if (same) {
            papers->setCurrentIndex(i);
            return;
        }
    }
}

bool WholePrintDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Sent at the end of an explicit show, when hiding again is safe.
    if (event->type() == QEvent::ShowToParent && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->inherits("QPrintPropertiesDialog")) {
            // About to show the queue's default paper the first time.
            if (!m_propertiesShown)
                choosePaperIn(widget);
            m_propertiesShown = true;
        } else if (std::any_of(std::begin(kChoices), std::end(kChoices),
                               [widget](const char* name) {
                                   return widget->objectName() == QLatin1String(name);
                               })) {
            widget->hide();
        }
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
