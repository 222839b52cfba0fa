// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <QPageSize>
#include <QPrintDialog>

namespace platform
{

// The print dialog of a document that is always printed whole: printer, its settings and
// copies, but no page range, page set, selection or current page, and no print to file. Qt's
// dialog shows its option groups again each time it is shown, so they are taken out whenever
// they would appear, also when "Einstellungen >>" expands the dialog.
class WholePrintDialog : public QPrintDialog
{
    Q_OBJECT

public:
    explicit WholePrintDialog(QPrinter* printer, QWidget* parent = nullptr);

    // The paper the dialog starts on where the printer has it (Qt's dialog would start on the
    // queue's default): the printer's, the properties' when they are opened, and the job's
    // unless the operator chose another there.
    void setStartPaper(const QPageSize& paper);

    void setVisible(bool visible) override;
    void accept() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeOutChoices();
    // The start paper as the printer of the moment names it, if it has it.
    std::optional<QPageSize> startPaperOfPrinter() const;
    void choosePaperIn(QWidget* properties);

    std::optional<QPageSize> m_startPaper;
    bool m_propertiesShown = false;
};

} // namespace platform
