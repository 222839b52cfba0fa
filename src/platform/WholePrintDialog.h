// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void takeOutChoices();
};

} // namespace platform
